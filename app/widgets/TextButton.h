// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** A text button whose look-and-feel drawing follows its style. */
class qcmp_TextButton : public juce::TextButton
{
public:
    /** The colour sets of the look-and-feel; a value outside them draws grey. */
    enum class Style
    {
        red,
        blue,
        yellow,
        grey
    };

    qcmp_TextButton (const juce::String& buttonText, const juce::String& tooltip);

    Style style = Style::grey;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_TextButton)
};
