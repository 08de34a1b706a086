// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/DisplayCheck.h"

#if defined(__linux__)
#include <X11/Xlib.h>
#endif

bool displayAvailable()
{
#if defined(__linux__)
    // The null name makes Xlib use DISPLAY; the connection is only a probe, closed at once.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    XCloseDisplay (display);
#endif
    return true;
}
