// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel tests — reads back what a window shows on the X display.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace screen_capture
{
    /** The pixels the display holds for a component that is a window of its own,
        after its pending repaints have reached the server; an invalid image where
        there is no X display to ask. */
    juce::Image windowPixels (juce::Component& window);

    /** How many pixels of two images of one size differ by more than the
        tolerance in any channel; -1 when the sizes differ. */
    int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance);
}
