// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the question asked before anything is deleted.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A "Warning" alert with "Ok" (result 1) and "Cancel" (result 0), centred on
// the window that holds owner: centred on a narrow pane it would hang past the
// window's edge.
inline juce::MessageBoxOptions deleteConfirmation (const juce::String& message, juce::Component* owner)
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle ("Warning")
        .withMessage (message)
        .withButton ("Ok")
        .withButton ("Cancel")
        .withAssociatedComponent (owner != nullptr ? owner->getTopLevelComponent() : nullptr);
}
