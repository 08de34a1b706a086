// SPDX-License-Identifier: GPL-3.0-or-later
// A combo box that offers a few numbers by name and keeps any other stored number.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

//==============================================================================
/**
    A combo box over a short list of numbers, each shown with its own text
    ("Never", "20 seconds"). A value that is not in the list (one written into
    the settings file by hand) is added as an extra item, so saving the dialog
    unchanged writes it back unchanged.
*/
class qcmp_NumberChoiceBox : public juce::ComboBox
{
public:
    struct choice
    {
        int value;
        juce::String text;
    };

    /** describe names a value that is not among the choices. */
    qcmp_NumberChoiceBox (std::vector<choice> choices, std::function<juce::String (int)> describe);

    /** Selects the value, adding it first when it is not offered. */
    void setValue (int value);
    int getValue() const;

    /** The values offered, in their order (extra ones included). */
    const std::vector<int>& getValues() const noexcept { return values; }

private:
    void add (int value, const juce::String& text);

    std::function<juce::String (int)> describe;
    std::vector<int> values;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_NumberChoiceBox)
};
