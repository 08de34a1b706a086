// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time of the desktop application: from starting the `quorvel`
// process to the first paint of its main view (the banner's blue mark on
// screen), measured from outside through X11, on a private Xvfb.
//
// usage: startup_bench QUORVEL [RUNS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace
{
    // Starts Xvfb as a child and blocks until it has written its display number to the pipe, so
    // the caller can connect as soon as this returns. Gives the child's pid and sets display, or
    // gives -1 and leaves display alone. A failed fork ends in that same -1: no process holds the
    // write end, so the read finds end of file at once.
    pid_t startXvfb (std::string& display)
    {
        int fds[2];

        if (pipe (fds) != 0)
            return -1;

        auto pid = fork();

        if (pid == 0)
        {
            close (fds[0]);
            auto fd = std::to_string (fds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                    "-nolisten", "tcp", "-noreset", (char*) nullptr);
            // Reached when execlp fails. _exit skips the exit handlers and stdio buffers copied
            // from the parent, and closing the pipe this way lets the parent's read return.
            _exit (127);
        }

        // The parent must drop its own write end first. While it stayed open, the read below would
        // never see end of file if Xvfb died early, and the bench would hang.
        close (fds[1]);
        char buffer[16] = {};
        auto n = read (fds[0], buffer, sizeof (buffer) - 1);
        close (fds[0]);

        if (n <= 0)
            return -1;

        // Xvfb ends the number with a newline, so "99\n" becomes ":99". The zeroed buffer, read
        // one byte short, keeps the text terminated for strcspn.
        display = ":" + std::string (buffer, std::strcspn (buffer, "\n"));
        return pid;
    }

    // Searches the direct children of the root window and is true once one viewable window titled
    // "Quorvel" shows the blue mark. oneRun calls it over and over, so a failed query just counts
    // as not painted yet.
    bool isQuorvelPainted (Display* d)
    {
        Window root, parent, *children = nullptr;
        unsigned count = 0;

        if (! XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count))
            return false;

        bool painted = false;

        for (unsigned i = 0; i < count && ! painted; ++i)
        {
            XWindowAttributes attributes;
            char* name = nullptr;

            // XGetImage raises an error on a window that isn't viewable, so unmapped ones are
            // passed over here.
            if (! XGetWindowAttributes (d, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;

            // JUCE writes WM_NAME as UTF8_STRING, which XFetchName refuses.
            XTextProperty property {};

            if (XGetWMName (d, children[i], &property) && property.value != nullptr)
            {
                name = reinterpret_cast<char*> (property.value);

                // The width test keeps column 9 inside the window, as XGetImage needs.
                if (std::strcmp (name, "Quorvel") == 0 && attributes.width >= 20)
                {
                    // The banner's blue mark at (9, 15) appears with the first paint.
                    if (auto* image = XGetImage (d, children[i], 9, 15, 1, 1, AllPlanes, ZPixmap))
                    {
                        auto p = XGetPixel (image, 0, 0);
                        // The 24-bit screen packs red, green and blue from the high byte down:
                        // 0x48A8E9 gives 72, 168, 233. Each channel may be off by up to 29, so red
                        // passes from 43 to 101.
                        int r = (int) ((p >> 16) & 0xff), g = (int) ((p >> 8) & 0xff), b = (int) (p & 0xff);
                        painted = std::abs (r - 0x48) < 30 && std::abs (g - 0xA8) < 30 && std::abs (b - 0xE9) < 30;
                        XDestroyImage (image);
                    }
                }

                // name points into this buffer, so it is freed after the comparison.
                XFree (property.value);
            }
        }

        if (children != nullptr)
            XFree (children);

        return painted;
    }

    // Milliseconds from fork to first paint, or a negative value on failure.
    double oneRun (const char* quorvel, const std::string& home, Display* d)
    {
        // The clock starts before fork, so process creation, exec and library loading all count
        // towards the result.
        auto start = Clock::now();
        auto pid = fork();

        if (pid == 0)
        {
            // Set in the child alone; the bench's own HOME stays as it was. DISPLAY is inherited
            // from main.
            setenv ("HOME", home.c_str(), 1);
            execl (quorvel, quorvel, (char*) nullptr);
            _exit (127);
        }

        double result = -1.0;

        // A program that cannot be executed isn't noticed separately: it runs into the 20 s limit
        // and gives -1.
        while (Clock::now() - start < std::chrono::seconds (20))
        {
            // Errors from windows that vanish between query and read are harmless.
            if (isQuorvelPainted (d))
            {
                result = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
                break;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        kill (pid, SIGINT);
        int status = 0;
        // Waiting for the exit means the second run on the same home starts after the first
        // process has gone.
        waitpid (pid, &status, 0);
        return result;
    }

    // Xlib's default handler ends the process on an error such as BadWindow. With this one the
    // failing call returns and polling goes on.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

    // Sorts its own copy, which must not be empty; main ensures at least one run. With 10 values
    // the median is v[5], the upper of the two middle ones.
    void report (const char* what, std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        std::printf ("%-34s runs %2zu  min %7.1f ms  median %7.1f ms  max %7.1f ms\n",
                     what, v.size(), v.front(), v[v.size() / 2], v.back());
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s QUORVEL [RUNS]\n", argv[0]);
        return 2;
    }

    // atoi gives 0 for text that isn't a number, which max raises to one run.
    int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 10;
    std::string display;
    auto xvfb = startXvfb (display);

    if (xvfb <= 0)
        return 3;

    // Must come before XOpenDisplay (nullptr), which reads it, and before oneRun, whose children
    // inherit it.
    setenv ("DISPLAY", display.c_str(), 1);
    XSetErrorHandler (ignoreXErrors);
    auto* d = XOpenDisplay (nullptr);

    if (d == nullptr)
        return 3;

    for (auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS" })
        XInternAtom (d, atom, False);

    std::vector<double> fresh, existing;

    for (int i = 0; i < runs; ++i)
    {
        char pattern[] = "/tmp/quorvel-startup-XXXXXX";
        // mkdtemp fills in the X's in place, so each pass needs a new pattern. Both runs of a pass
        // share this home: the first finds it empty, the second finds what the first left.
        std::string home = mkdtemp (pattern);

        auto first = oneRun (argv[1], home, d);   // creates database and settings
        auto again = oneRun (argv[1], home, d);   // opens them

        if (first < 0 || again < 0)
        {
            std::fprintf (stderr, "run %d: no paint within 20 s\n", i);
            XCloseDisplay (d);
            kill (xvfb, SIGTERM);
            waitpid (xvfb, nullptr, 0);
            return 1;
        }

        fresh.push_back (first);
        existing.push_back (again);
        std::string cleanup = "rm -rf '" + home + "'";
        std::system (cleanup.c_str());
    }

    report ("start to first paint, first start", fresh);
    report ("start to first paint, later start", existing);

    // Closed while the server still runs: XCloseDisplay talks to it, and Xlib ends the process
    // when the connection is lost.
    XCloseDisplay (d);
    kill (xvfb, SIGTERM);
    waitpid (xvfb, nullptr, 0);
    return 0;
}
