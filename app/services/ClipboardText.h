// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the system clipboard without leaving another program's paste unanswered.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The system clipboard's text, as juce::SystemClipboard gives it.

    Reading the clipboard may wait on the window system, and whatever it does meanwhile
    must not keep another program's request to this one waiting: each platform's file
    (ClipboardText_<platform>.cpp) reads it in its own way. */
juce::String readClipboardText();
