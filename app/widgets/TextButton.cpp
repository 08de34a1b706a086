// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/TextButton.h"

// Sets text and tooltip once, then turns Space into an asynchronous click while enabled; other
// keys go to the base class.
qcmp_TextButton::qcmp_TextButton (const juce::String& buttonText, const juce::String& tooltip)
    : juce::TextButton (buttonText)
{
    setTooltip (tooltip);
}

bool qcmp_TextButton::keyPressed (const juce::KeyPress& key)
{
    if (isEnabled() && key == juce::KeyPress::spaceKey)
    {
        triggerClick();
        return true;
    }

    return juce::TextButton::keyPressed (key);
}
