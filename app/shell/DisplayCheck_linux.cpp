// SPDX-License-Identifier: GPL-3.0-or-later
// Under X11 the desktop needs a display that XOpenDisplay can reach.
#include "app/shell/DisplayCheck.h"

#include <X11/Xlib.h>

bool displayAvailable()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    XCloseDisplay (display);
    return true;
}
