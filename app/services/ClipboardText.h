// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's clipboard calls: a password put there, the text read back.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Puts a password on the system clipboard, marked where the platform allows so that
    clipboard history, cloud clipboard and clipboard monitors leave it alone. */
void copySecretToClipboard (const juce::String& password);

/** The system clipboard's text, as juce::SystemClipboard gives it.

    Reading the clipboard may wait on the window system, and whatever it does meanwhile
    must not keep another program's request to this one waiting: each platform's file
    (ClipboardText_<platform>.cpp) reads it in its own way. */
juce::String readClipboardText();
