// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Keeps the windows' repaints flowing where the toolkit alone would hold them back.

    JUCE on Windows hands a window's pending repaints to the system only on a display's
    vertical blank, which it learns from DXGI. A session whose display has no DXGI output
    (a basic display driver, some remote and virtual desktops, Wine without a GPU) never
    sees one: the window keeps its first picture while the program runs on. Each
    platform's file (RepaintPump_<platform>.cpp) decides; null where nothing is needed. */
std::unique_ptr<juce::Timer> startRepaintPump();
