// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the system clipboard without leaving another program's paste unanswered.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The system clipboard's text, as juce::SystemClipboard gives it.

    Under X11 the toolkit asks the display who owns the clipboard and waits for the
    reply; events that arrive meanwhile (another program asking this one for the
    clipboard's text, say) are read off the connection into a queue the event loop
    does not look at until more data arrives. A program that is otherwise idle would
    leave such a paste waiting, so queued events are handed to the event loop here. */
juce::String readClipboardText();
