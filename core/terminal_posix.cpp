// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — console platform layer, POSIX side: termios, with the terminal given back on every
// way out (signals, job control, exit, fatal report).
#include "core/terminal.h"
#include "core/common.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace
{
struct termios saved_mode;
struct termios secret_mode;
// mode_changed: the terminal is in secret_mode now. secret_wanted: a master key is being
// read, so the mode goes back on when a stopped job resumes.
volatile sig_atomic_t mode_changed = 0;
volatile sig_atomic_t secret_wanted = 0;
bool hooks_installed = false;

// Standard input and output unless terminal_use_input named another descriptor.
int input_fd = STDIN_FILENO;
int feedback_fd = STDOUT_FILENO;
bool own_input = false;
bool editable_lines = false;

// No echo; keystroke at a time unless the caller keeps the terminal's line editing.
struct termios without_echo (const struct termios& mode)
{
    struct termios secret = mode;
    secret.c_lflag &= (tcflag_t) ~(editable_lines ? ECHO : (ICANON | ECHO));
    secret.c_cc[VMIN] = 1;
    secret.c_cc[VTIME] = 0;
    return secret;
}

void put_back_saved_mode()
{
    if (mode_changed)
    {
        tcsetattr (input_fd, TCSANOW, &saved_mode);
        mode_changed = 0;
    }
}

void restore_from_signal (int)
{
    put_back_saved_mode();
    const char line_feed = '\n';
    (void) ! write (feedback_fd, &line_feed, 1);
    _exit (1);
}

void install (int signal_number, void (*handler) (int))
{
    struct sigaction action
    {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    // A signal the caller chose to ignore (nohup, a shell without job control) stays ignored.
    struct sigaction previous
    {};
    if (sigaction (signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
        return;

    sigaction (signal_number, &action, nullptr);
}

// Ctrl-Z: hand the shell a sane terminal, then stop as the default action would.
void stop_from_signal (int signal_number)
{
    const int saved_errno = errno;
    put_back_saved_mode();

    struct sigaction stop
    {
    }, mine {};
    stop.sa_handler = SIG_DFL;
    sigemptyset (&stop.sa_mask);
    sigaction (signal_number, &stop, &mine);

    sigset_t only {};
    sigemptyset (&only);
    sigaddset (&only, signal_number);
    sigprocmask (SIG_UNBLOCK, &only, nullptr);
    raise (signal_number);

    // Running again: SIGCONT has already put the secret mode back.
    sigaction (signal_number, &mine, nullptr);
    errno = saved_errno;
}

// The job resumes (fg): keystrokes of the master key must not echo from here on. The shell
// may have changed the terminal meanwhile, so its current state is what gets restored later.
// In the background the terminal is not ours to change; the next SIGCONT (fg) does it.
void resume_from_signal (int)
{
    const int saved_errno = errno;

    if (secret_wanted && tcgetpgrp (input_fd) == getpgrp())
    {
        struct termios current
        {};

        if (tcgetattr (input_fd, &current) == 0)
        {
            if (! mode_changed)
                saved_mode = current;

            secret_mode = without_echo (saved_mode);
            mode_changed = 1;

            if (tcsetattr (input_fd, TCSANOW, &secret_mode) != 0)
                mode_changed = 0;
        }
    }

    errno = saved_errno;
}

void install_hooks()
{
    if (hooks_installed)
        return;

    hooks_installed = true;
    std::atexit (terminal_restore);
    set_fatal_hook (terminal_restore);

    for (int signal_number : { SIGINT, SIGTERM, SIGQUIT, SIGHUP })
        install (signal_number, restore_from_signal);

    install (SIGTSTP, stop_from_signal);
    install (SIGCONT, resume_from_signal);
}
} // namespace

void terminal_begin_secret_input()
{
    if (mode_changed || ! isatty (input_fd) || tcgetattr (input_fd, &saved_mode) != 0)
        return;

    install_hooks();

    secret_mode = without_echo (saved_mode);

    // Set the flags first: a signal between these lines still restores.
    secret_wanted = 1;
    mode_changed = 1;
    if (tcsetattr (input_fd, TCSANOW, &secret_mode) != 0)
        mode_changed = 0;
}

void terminal_restore()
{
    secret_wanted = 0;
    put_back_saved_mode();
}

int terminal_read_byte()
{
    // One byte a time and no stdio buffer: no copy of the secret stays behind in a
    // buffer nobody wipes, and whatever follows the line is left for its owner.
    unsigned char byte = 0;
    ssize_t got;

    while ((got = read (input_fd, &byte, 1)) < 0 && errno == EINTR)
    {}

    const int c = got == 1 ? byte : EOF;

    // In non-canonical mode Ctrl-D arrives as a byte, not as end of input.
    if (mode_changed && ! editable_lines && c == 4)
        return -1;

    return c == EOF ? -1 : c;
}

void terminal_discard_line()
{
    if (! isatty (input_fd))
        return;

    for (int c = terminal_read_byte(); c >= 0 && c != '\r' && c != '\n'; c = terminal_read_byte())
    {}
}

void terminal_use_input (int fd, bool editable)
{
    terminal_restore();
    input_fd = fd;
    feedback_fd = fd;
    own_input = true;
    editable_lines = editable;
}
