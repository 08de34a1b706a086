// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: JUCE's X11 peers repaint on their own timer.
#include "app/shell/RepaintPump.h"

std::unique_ptr<juce::Timer> startRepaintPump()
{
    return nullptr;
}
