// SPDX-License-Identifier: GPL-3.0-or-later
// Small X11 helper for the real-window test, which runs Xvfb without a window
// manager:
//   xprobe atoms         creates the window-manager atoms a desktop always has
//                        (JUCE looks them up only if they exist when it starts;
//                        run Xvfb with -noreset so they survive this client)
//   xprobe close WINDOW  asks a window to close the way a window manager's
//                        close button does (WM_DELETE_WINDOW)
//   xprobe xsettings     succeeds once an XSETTINGS manager serves screen 0
//                        (it owns the selection _XSETTINGS_S0)
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int main (int argc, char** argv)
{
    bool atoms = argc == 2 && std::strcmp (argv[1], "atoms") == 0;
    bool close = argc == 3 && std::strcmp (argv[1], "close") == 0;
    bool xsettings = argc == 2 && std::strcmp (argv[1], "xsettings") == 0;

    if (! atoms && ! close && ! xsettings)
    {
        std::fprintf (stderr, "usage: %s atoms | close WINDOW-ID | xsettings\n", argv[0]);
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return 3;

    if (atoms)
    {
        // Atoms outlive the client that made them.
        for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE" })
            XInternAtom (display, name, False);

        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    if (xsettings)
    {
        auto owner = XGetSelectionOwner (display, XInternAtom (display, "_XSETTINGS_S0", False));
        XCloseDisplay (display);
        return owner != None ? 0 : 1;
    }

    auto window = (Window) std::strtoul (argv[2], nullptr, 0);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}
