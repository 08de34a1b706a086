// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/generate/AnimalsContainer.h"
#include "app/style/LookAndFeel.h"
#include "app/services/SettingNumber.h"
#include "store/SettingsStore.h"

qcmp_AnimalsContainer::qcmp_AnimalsContainer (qobj_password_map& results, std::unique_ptr<QVCallback> chosen)
    : qcmp_AnimalsContainer (results, std::move (chosen), scrambleSetting(), juce::Time::currentTimeMillis())
{
}

qcmp_AnimalsContainer::qcmp_AnimalsContainer (qobj_password_map& results, std::unique_ptr<QVCallback> chosen,
                                              bool scramble, juce::int64 seed)
    : onChosen (std::move (chosen))
{
    juce::Random random (seed);

    for (auto* e : results.inOrder())
    {
        auto* entry = const_cast<qobj_password_map::entry*> (e);
        auto* tile = tiles.add (new qcmp_Animal (entry->name, std::move (entry->password), onChosen.get()));
        addAndMakeVisible (tile);

        // One draw per append from the third tile on: the last tile may swap with any.
        if (scramble && tiles.size() >= 3)
        {
            auto j = random.nextInt (tiles.size());

            if (j != tiles.size() - 1)
                tiles.swap (j, tiles.size() - 1);
        }
    }

    // The tiles own the passwords now.
    results.clear();

    heading.setText ("Please choose your favourite animal:", juce::dontSendNotification);
    heading.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (heading);
}

qcmp_AnimalsContainer::~qcmp_AnimalsContainer()
{
    tiles.clear();
}

bool qcmp_AnimalsContainer::scrambleSetting()
{
    return leadingInteger (readSetting (setting_keys::scrambleAnimals)) != 0;
}

juce::StringArray qcmp_AnimalsContainer::displayOrder() const
{
    juce::StringArray names;

    for (auto* tile : tiles)
        names.add (tile->getAnimalName());

    return names;
}

void qcmp_AnimalsContainer::resized()
{
    auto area = getLocalBounds().reduced (10);
    heading.setBounds (area.getX(), area.getY(), area.getWidth(), 27);
    area.removeFromTop (32);

    auto columns = tiles.size() / 5;

    if (columns <= 0)
        return;

    auto cellWidth = area.getWidth() / columns;
    auto cellHeight = area.getHeight() / 5;

    for (int i = 0; i < tiles.size(); ++i)
        tiles[i]->setBounds (area.getX() + cellWidth * (i % columns), area.getY() + cellHeight * (i / columns),
                             cellWidth, cellHeight);
}

void qcmp_AnimalsContainer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
}
