// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Reads a number setting the way the forms do: leading decimal digits, with
    blanks and a sign allowed before them; 0 when there are none. Values beyond
    an int's range stop at its limits. */
int leadingInteger (const juce::String& text);
