// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/** False when the desktop has no display to open (on Linux: no reachable X
    server), in which case JUCE would run on without any window. Each platform's
    file (DisplayCheck_<platform>.cpp) asks its window system. */
bool displayAvailable();
