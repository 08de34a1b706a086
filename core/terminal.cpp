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
 #include <csignal>
 #include <termios.h>
 #include <unistd.h>
#endif

#if defined(_WIN32)

namespace { bool raw_console = false; }

void terminal_begin_secret_input() { raw_console = _isatty (_fileno (stdin)) != 0; }
void terminal_restore() { raw_console = false; }

int terminal_read_byte()
{
    if (raw_console)
    {
        const int c = _getch();
        return c == 26 ? -1 : c;  // Ctrl-Z ends input on the Windows console
    }
    return std::getc (stdin);
}

#else

namespace
{
struct termios saved_mode;
volatile sig_atomic_t mode_changed = 0;
bool hooks_installed = false;

void restore_from_signal (int signal_number)
{
    if (mode_changed)
    {
        tcsetattr (STDIN_FILENO, TCSANOW, &saved_mode);
        mode_changed = 0;
    }
    const char line_feed = '\n';
    (void) ! write (STDOUT_FILENO, &line_feed, 1);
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
    if (mode_changed || ! isatty (STDIN_FILENO) || tcgetattr (STDIN_FILENO, &saved_mode) != 0)
        return;

    install_hooks();

    struct termios raw = saved_mode;
    raw.c_lflag &= (tcflag_t) ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    // Set the flag first: a signal between the two lines still restores.
    mode_changed = 1;
    if (tcsetattr (STDIN_FILENO, TCSANOW, &raw) != 0)
        mode_changed = 0;
}

void terminal_restore()
{
    if (mode_changed)
    {
        tcsetattr (STDIN_FILENO, TCSANOW, &saved_mode);
        mode_changed = 0;
    }
}

int terminal_read_byte()
{
    const int c = std::getc (stdin);

    // In non-canonical mode Ctrl-D arrives as a byte, not as end of input.
    if (mode_changed && c == 4)
        return -1;

    return c == EOF ? -1 : c;
}

#endif
