// Quorvel — console platform layer.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/terminal.h"
#include "core/common.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
 #include <conio.h>
 #include <io.h>
#else
 #include <cerrno>
 #include <csignal>
 #include <termios.h>
 #include <unistd.h>
#endif

#if defined(_WIN32)

namespace { bool raw_console = false; int own_input = -1; }

void terminal_begin_secret_input() { raw_console = _isatty (own_input >= 0 ? own_input : _fileno (stdin)) != 0; }
void terminal_restore() { raw_console = false; }
void terminal_use_input (int fd, bool) { own_input = fd; }

int terminal_read_byte()
{
    if (raw_console)
    {
        const int c = _getch();
        return c == 26 ? -1 : c;  // Ctrl-Z ends input on the Windows console
    }
    if (own_input >= 0)
    {
        unsigned char c = 0;
        return _read (own_input, &c, 1) == 1 ? c : -1;
    }
    return std::getc (stdin);
}

#else

namespace
{
struct termios saved_mode;
volatile sig_atomic_t mode_changed = 0;
bool hooks_installed = false;

// Standard input and output unless terminal_use_input named another descriptor.
int input_fd = STDIN_FILENO;
int feedback_fd = STDOUT_FILENO;
bool own_input = false;
bool editable_lines = false;

void restore_from_signal (int signal_number)
{
    if (mode_changed)
    {
        tcsetattr (input_fd, TCSANOW, &saved_mode);
        mode_changed = 0;
    }
    const char line_feed = '\n';
    (void) ! write (feedback_fd, &line_feed, 1);
    (void) signal_number;
    _exit (1);
}

void install_hooks()
{
    if (hooks_installed)
        return;

    hooks_installed = true;
    std::atexit (terminal_restore);
    set_fatal_hook (terminal_restore);

    struct sigaction action {};
    action.sa_handler = restore_from_signal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}
} // namespace

void terminal_begin_secret_input()
{
    if (mode_changed || ! isatty (input_fd) || tcgetattr (input_fd, &saved_mode) != 0)
        return;

    install_hooks();

    struct termios raw = saved_mode;
    raw.c_lflag &= (tcflag_t) ~(editable_lines ? ECHO : (ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    // Set the flag first: a signal between the two lines still restores.
    mode_changed = 1;
    if (tcsetattr (input_fd, TCSANOW, &raw) != 0)
        mode_changed = 0;
}

void terminal_restore()
{
    if (mode_changed)
    {
        tcsetattr (input_fd, TCSANOW, &saved_mode);
        mode_changed = 0;
    }
}

int terminal_read_byte()
{
    int c = EOF;

    if (own_input)
    {
        // One byte a time and no stdio buffer: no copy of the secret stays behind,
        // and whatever follows the line is left for its owner.
        unsigned char byte = 0;
        ssize_t got;

        while ((got = read (input_fd, &byte, 1)) < 0 && errno == EINTR) {}

        c = got == 1 ? byte : EOF;
    }
    else
    {
        c = std::getc (stdin);
    }

    // In non-canonical mode Ctrl-D arrives as a byte, not as end of input.
    if (mode_changed && ! editable_lines && c == 4)
        return -1;

    return c == EOF ? -1 : c;
}

void terminal_use_input (int fd, bool editable)
{
    terminal_restore();
    input_fd = fd;
    feedback_fd = fd;
    own_input = true;
    editable_lines = editable;
}

#endif
