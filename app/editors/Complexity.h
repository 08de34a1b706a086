// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The three-state complexity switch: each click moves the thumb one step,
    Normal -> Intermediate -> Advanced -> Normal. */
class qcmp_Complexity : public juce::Button,
                        private juce::Button::Listener
{
public:
    qcmp_Complexity();
    ~qcmp_Complexity() override;

    int getLevel() const noexcept { return level; }
    void setLevel (int newLevel);

    /** "Normal", "Intermediate", "Advanced", or "?" for any other level. */
    static juce::String levelText (int level);

    /** Colour of the thumb for a level: darker as the level rises. */
    static juce::Colour levelColour (int level);

    /** Left edge of the thumb inside a button of the given width. */
    static int thumbX (int level, int width);

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

private:
    void buttonClicked (juce::Button*) override;

    int level = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_Complexity)
};
