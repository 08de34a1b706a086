#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** A text button whose look-and-feel drawing follows its style number:
    0 red, 1 blue, 2 yellow, anything else (the default 3) grey. */
class qcmp_TextButton : public juce::TextButton
{
public:
    qcmp_TextButton (const juce::String& buttonText, const juce::String& tooltip);

    int style = 3;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_TextButton)
};
