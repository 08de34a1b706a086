// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/generate/AnimalsContainer.h"
#include "app/style/LookAndFeel.h"
#include "app/services/SettingNumber.h"
#include "store/SettingsStore.h"

// Turns a map of generated passwords into a grid of tiles, each holding one password, and empties
// the map. The order of the tile array, scrambled or not, decides the grid position, the Tab order
// and the arrow key moves. A tile reports a choice straight to the shared callback with 0, while
// Escape and the close button report closedWithoutChoice through the same callback. Focus is
// requested asynchronously after visibility or size changes, because a tile can take it only once
// the picker is on screen.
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
        // The map hands out const entries, but the password must be moved, not copied, so that the
        // tile becomes its holder. The entries stay in place until the loop ends, as the list
        // points into the map.
        auto* entry = const_cast<qobj_password_map::entry*> (e);
        auto* tile = tiles.add (new qcmp_Animal (entry->name, std::move (entry->password), onChosen.get()));
        addAndMakeVisible (tile);

        // One draw per append from the third tile on: the last tile may swap with any.
        if (scramble && tiles.size() >= 3)
        {
            // The draw runs from 0 to size - 1; drawing the last index leaves the new tile where
            // it is. With three tiles, a draw of 0 exchanges the third with the first.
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

    // The keyboard starts on the first tile; the close button comes after the tiles.
    for (int i = 0; i < tiles.size(); ++i)
        tiles[i]->setExplicitFocusOrder (i + 1);

    // Swapping changed only the array, not the order in which the children were added, so Tab
    // needs these explicit numbers to follow the grid.
    closeButton.setExplicitFocusOrder (tiles.size() + 1);
    closeButton.onClick = [this] { closeWithoutChoice(); };
    addAndMakeVisible (closeButton);
}

int qcmp_AnimalsContainer::focusedTile() const
{
    for (int i = 0; i < tiles.size(); ++i)
        if (tiles[i]->hasKeyboardFocus (false))
            return i;

    return -1;
}

void qcmp_AnimalsContainer::focusFirstTileSoon()
{
    // The overlay hands the keyboard over while the picker is still rolling down; once it
    // is on screen the first tile takes it, unless something in the picker already has it.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<qcmp_AnimalsContainer> (this)] {
        // The picker may be gone or hidden by the time this message runs. The check with true also
        // covers child components, so a focused close button or tile keeps the keyboard.
        if (safe != nullptr && safe->isShowing() && ! safe->hasKeyboardFocus (true) && ! safe->tiles.isEmpty())
            safe->tiles[0]->grabKeyboardFocus();
    });
}

void qcmp_AnimalsContainer::visibilityChanged()
{
    focusFirstTileSoon();
}

void qcmp_AnimalsContainer::closeWithoutChoice()
{
    if (onChosen != nullptr)
        onChosen->modalStateFinished (closedWithoutChoice);
}

bool qcmp_AnimalsContainer::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        closeWithoutChoice();
        return true;
    }

    // Twenty tiles give 4 columns. The lower bound of 1 keeps Up and Down moving by one tile when
    // there are fewer than five.
    const auto columns = juce::jmax (1, tiles.size() / 5);
    int step = 0;

    if (key == juce::KeyPress::leftKey) step = -1;
    else if (key == juce::KeyPress::rightKey) step = 1;
    else if (key == juce::KeyPress::upKey) step = -columns;
    else if (key == juce::KeyPress::downKey) step = columns;
    else return false;

    const auto current = focusedTile();
    // Without a focused tile an arrow goes to the first one. Right from tile 3 goes to 4, the
    // start of the next row; Down from 18 gives 22, which is out of range with twenty tiles, so
    // the focus stays but the key still counts as handled.
    const auto next = current < 0 ? 0 : current + step;

    if (juce::isPositiveAndBelow (next, tiles.size()))
        tiles[next]->grabKeyboardFocus();

    return true;
}

qcmp_AnimalsContainer::~qcmp_AnimalsContainer()
{
    // The tiles hold a plain pointer to onChosen, so they go while the callback still exists.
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
    closeButton.setBounds (area.getRight() - 60, area.getY(), 60, 27);

    if (! hasKeyboardFocus (true))
        focusFirstTileSoon();
    area.removeFromTop (32);

    auto columns = tiles.size() / 5;

    // Fewer than five tiles give no columns; returning here avoids a division by zero and leaves
    // the tiles without bounds.
    if (columns <= 0)
        return;

    // At 700 by 530 the remaining area is 680 by 478, so cells are 170 by 95 and the 3 left over
    // stay empty at the bottom.
    auto cellWidth = area.getWidth() / columns;
    auto cellHeight = area.getHeight() / 5;

    // Fills row by row: with 4 columns, tile 6 lands in column 2 of row 1, at x 10 + 340 = 350 and
    // y 42 + 95 = 137.
    for (int i = 0; i < tiles.size(); ++i)
        tiles[i]->setBounds (area.getX() + cellWidth * (i % columns), area.getY() + cellHeight * (i / columns),
                             cellWidth, cellHeight);
}

void qcmp_AnimalsContainer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
}
