// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: reading the clipboard does not hold up other programs' requests to this one.
#include "app/services/ClipboardText.h"

juce::String readClipboardText()
{
    return juce::SystemClipboard::getTextFromClipboard();
}
