// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/** False when the desktop has no display to open (on Linux: no reachable X
    server), in which case JUCE would run on without any window. */
bool displayAvailable();
