// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — terminal and descriptor access for POSIX systems and Windows.
#include "cli/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

// Gives the command line direct access to terminal descriptors, once through the Windows C runtime
// and once through POSIX calls. openControllingTerminal yields a channel with both descriptors or
// with -1 in both, closeTerminal accepts either kind, and writeText sends text to a descriptor
// without buffering. Windows opens input and output separately, while POSIX uses one descriptor
// for both.
TerminalChannel openControllingTerminal()
{
    TerminalChannel terminal;
    terminal.input = _open ("CONIN$", _O_RDONLY | _O_BINARY);
    terminal.output = _open ("CONOUT$", _O_WRONLY | _O_BINARY);

    // When only one side opened, it is closed here, so a caller never holds half a channel.
    if (! terminal.isOpen())
        closeTerminal (terminal);

    return terminal;
}

void closeTerminal (TerminalChannel& terminal)
{
    if (terminal.input >= 0) _close (terminal.input);
    if (terminal.output >= 0) _close (terminal.output);
    terminal = {};
}

bool writeText (int fd, const char* text)
{
    auto remaining = (unsigned) std::strlen (text);

    while (remaining > 0)
    {
        const int written = _write (fd, text, remaining);

        if (written <= 0)
            return false;

        text += written;
        remaining -= (unsigned) written;
    }

    return true;
}

bool isTerminal (int fd) { return _isatty (fd) != 0; }
bool isOpenDescriptor (int fd) { return fd >= 0 && _get_osfhandle (fd) != -1; }
int standardErrorDescriptor() { return _fileno (stderr); }

#else

TerminalChannel openControllingTerminal()
{
    TerminalChannel terminal;

    // Opening /dev/tty fails exactly when the process has no controlling terminal.
    const int fd = open ("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (fd >= 0)
        terminal.input = terminal.output = fd;

    return terminal;
}

void closeTerminal (TerminalChannel& terminal)
{
    if (terminal.input >= 0)
        close (terminal.input);

    // Both members usually name the same descriptor here; a second close could hit one that
    // another thread has just opened.
    if (terminal.output >= 0 && terminal.output != terminal.input)
        close (terminal.output);

    // Back to -1, so that closing the channel again does nothing.
    terminal = {};
}

bool writeText (int fd, const char* text)
{
    auto remaining = std::strlen (text);

    while (remaining > 0)
    {
        const auto written = write (fd, text, remaining);

        // A signal came before any byte was written, so the same text is tried again.
        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        text += written;
        remaining -= (size_t) written;
    }

    return true;
}

bool isTerminal (int fd) { return isatty (fd) != 0; }
bool isOpenDescriptor (int fd) { return fd >= 0 && fcntl (fd, F_GETFD) != -1; }
int standardErrorDescriptor() { return STDERR_FILENO; }

#endif
