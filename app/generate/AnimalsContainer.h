// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/generate/Animal.h"
#include "app/events/Callback.h"
#include "app/widgets/TextButton.h"
#include "app/services/PasswordMap.h"
#include <memory>

//==============================================================================
/**
    The animal picker: twenty picture tiles under a heading. Choosing a tile
    copies its password and calls onChosen; the picker offers no other way out.

    The tiles take the passwords over from the map; they are wiped when the
    picker is destroyed.
*/
class qcmp_AnimalsContainer : public juce::Component
{
public:
    static constexpr int pickerWidth = 700;
    static constexpr int pickerHeight = 530;

    /** Scrambles when the setting "opt.scramble.animals" says so, seeded with the clock. */
    qcmp_AnimalsContainer (qobj_password_map& results, std::unique_ptr<QVCallback> onChosen);

    /** The same with the scramble decision and seed given (tests, two pickers in one millisecond). */
    qcmp_AnimalsContainer (qobj_password_map& results, std::unique_ptr<QVCallback> onChosen,
                           bool scramble, juce::int64 seed);

    ~qcmp_AnimalsContainer() override;

    /** Whether the setting's text asks for scrambling (leading integer not zero). */
    static bool scrambleSetting();

    int getNumTiles() const noexcept { return tiles.size(); }
    qcmp_Animal* getTile (int index) const noexcept { return tiles[index]; }
    juce::StringArray displayOrder() const;
    juce::Label& getHeading() noexcept { return heading; }

    void resized() override;
    void paint (juce::Graphics&) override;

    /** Arrow keys move among the tiles (four a row); Escape closes the picker without
        copying anything, as the close button does: onChosen then hears 2, not 0. */
    bool keyPressed (const juce::KeyPress&) override;

    juce::Button& getCloseButton() noexcept { return closeButton; }

    /** The tile that has the keyboard focus, or -1. */
    int focusedTile() const;

    static constexpr int closedWithoutChoice = 2;

    void visibilityChanged() override;

private:
    void closeWithoutChoice();
    void focusFirstTileSoon();

    std::unique_ptr<QVCallback> onChosen;
    juce::OwnedArray<qcmp_Animal> tiles;
    juce::Label heading;
    qcmp_TextButton closeButton { "Close", "Closes the picker without copying a password" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_AnimalsContainer)
};
