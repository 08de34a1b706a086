// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/style/ButtonStyle.h"

//==============================================================================
/** A text button whose look-and-feel drawing follows its style. */
class qcmp_TextButton : public juce::TextButton,
                        public quorvel_styled_button
{
public:
    using Style = quorvel_button_style;

    qcmp_TextButton (const juce::String& buttonText, const juce::String& tooltip);

    Style style = Style::grey;

    quorvel_button_style getButtonStyle() const noexcept override { return style; }

    /** Space clicks the button that has the keyboard, as Return does. */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_TextButton)
};
