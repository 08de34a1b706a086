// SPDX-License-Identifier: GPL-3.0-or-later
// Windows, for now: no start at log-in yet (the per-user Run key comes with the Windows
// platform work); isSupported() is false, so the settings dialog keeps its box disabled.
#include "app/services/Autostart.h"

qobj_autostart qobj_autostart::forCurrentUser()
{
    return { {}, juce::File::getSpecialLocation (juce::File::currentExecutableFile) };
}

bool qobj_autostart::isSupported()
{
    return false;
}

bool qobj_autostart::isEnabled() const
{
    return false;
}

bool qobj_autostart::enable() const
{
    return false;
}

bool qobj_autostart::disable() const
{
    return true;
}
