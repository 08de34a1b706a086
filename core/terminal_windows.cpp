// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — console platform layer, Windows side. A key is read from the console with echo off
// as UTF-16 and handed on as UTF-8, the same bytes as on Linux whatever the console's code page.
// While it is read, Ctrl-C, Ctrl-Break and closing the console put the console's mode back (the
// console may be a shell's, which would otherwise go on without echo) and end the program with
// nothing of the key on screen.
#include "core/terminal.h"
#include "core/common.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <windows.h>

namespace
{
HANDLE console = INVALID_HANDLE_VALUE; // the console input whose mode was changed
DWORD saved_mode = 0;
// 1 while the console is in the secret mode; taken back by whoever restores it first, the
// reading thread or the console's event handler.
volatile LONG mode_changed = 0;
// Set by the console's event handler, which ends the program.
volatile LONG interrupted = 0;
bool hooks_installed = false;

// Standard input unless terminal_use_input named another descriptor.
int own_input = -1;
bool editable_lines = false;

// The UTF-8 bytes of the character read last that are still to be handed out.
unsigned char pending[4] = {};
int pending_count = 0, pending_next = 0;
wchar_t high_surrogate = 0;

int input_fd()
{
    return own_input >= 0 ? own_input : _fileno (stdin);
}

void put_back_saved_mode()
{
    if (InterlockedExchange (&mode_changed, 0) != 0)
        SetConsoleMode (console, saved_mode);
}

// Runs on a thread of its own, which Windows starts for the event.
BOOL WINAPI restore_on_console_event (DWORD)
{
    if (mode_changed == 0)
        return FALSE; // not reading a key: the next handler, or Windows' default

    InterlockedExchange (&interrupted, 1);
    put_back_saved_mode();

    // The prompt's line ends, as after Enter.
    DWORD written = 0;
    WriteFile (GetStdHandle (STD_OUTPUT_HANDLE), "\r\n", 2, &written, nullptr);
    _exit (1);
}

void install_hooks()
{
    if (hooks_installed)
        return;

    hooks_installed = true;
    std::atexit (terminal_restore);
    set_fatal_hook (terminal_restore);
    SetConsoleCtrlHandler (restore_on_console_event, TRUE);
}

void forget_pending()
{
    secure_wipe (pending, sizeof (pending));
    pending_count = pending_next = 0;
    high_surrogate = 0;
}

// One character from the console as UTF-8 into pending; false at the end of input.
bool read_console_character()
{
    for (;;)
    {
        wchar_t unit = 0;
        DWORD got = 0;

        if (! ReadConsoleW (console, &unit, 1, &got, nullptr) || got == 0)
        {
            // A read cut short by Ctrl-C or Ctrl-Break: the handler, on its own thread, gives
            // the console back and ends the program; that is not an end of input to report.
            for (int wait = 0; wait < 50 && interrupted == 0; ++wait)
                Sleep (10);

            if (interrupted != 0)
                Sleep (INFINITE);

            return false;
        }

        // Ctrl-Z ends input on the Windows console, as Ctrl-D does on a terminal.
        if (unit == 26)
            return false;

        // With line editing Enter gives "\r\n": the line feed alone ends the line, as on Linux.
        if (unit == L'\r' && editable_lines)
            continue;

        std::uint32_t code = unit;

        if (unit >= 0xd800 && unit < 0xdc00)
        {
            high_surrogate = unit;
            continue;
        }

        if (unit >= 0xdc00 && unit < 0xe000)
        {
            if (high_surrogate == 0)
                continue;

            code = 0x10000 + (((std::uint32_t) high_surrogate - 0xd800) << 10) + ((std::uint32_t) unit - 0xdc00);
        }

        high_surrogate = 0;
        unit = 0;

        if (code < 0x80)
        {
            pending[0] = (unsigned char) code;
            pending_count = 1;
        }
        else if (code < 0x800)
        {
            pending[0] = (unsigned char) (0xc0 | (code >> 6));
            pending[1] = (unsigned char) (0x80 | (code & 0x3f));
            pending_count = 2;
        }
        else if (code < 0x10000)
        {
            pending[0] = (unsigned char) (0xe0 | (code >> 12));
            pending[1] = (unsigned char) (0x80 | ((code >> 6) & 0x3f));
            pending[2] = (unsigned char) (0x80 | (code & 0x3f));
            pending_count = 3;
        }
        else
        {
            pending[0] = (unsigned char) (0xf0 | (code >> 18));
            pending[1] = (unsigned char) (0x80 | ((code >> 12) & 0x3f));
            pending[2] = (unsigned char) (0x80 | ((code >> 6) & 0x3f));
            pending[3] = (unsigned char) (0x80 | (code & 0x3f));
            pending_count = 4;
        }

        code = 0;
        pending_next = 0;
        return true;
    }
}
} // namespace

void terminal_begin_secret_input()
{
    if (mode_changed != 0)
        return;

    const auto handle = reinterpret_cast<HANDLE> (_get_osfhandle (input_fd()));
    DWORD mode = 0;

    if (handle == INVALID_HANDLE_VALUE || ! GetConsoleMode (handle, &mode))
        return;

    install_hooks();
    console = handle;
    saved_mode = mode;

    // No echo; keystroke at a time unless the caller keeps the console's line editing. Ctrl-C
    // stays a signal to the handler above instead of becoming a byte of the key.
    DWORD secret = mode & ~(DWORD) ENABLE_ECHO_INPUT;

    if (! editable_lines)
        secret &= ~(DWORD) ENABLE_LINE_INPUT;

    secret |= ENABLE_PROCESSED_INPUT;

    // The flag first: an event between these lines still restores.
    mode_changed = 1;

    if (! SetConsoleMode (console, secret))
        mode_changed = 0;
}

void terminal_restore()
{
    put_back_saved_mode();
    forget_pending();
}

int terminal_read_byte()
{
    if (mode_changed != 0)
    {
        if (pending_next >= pending_count && ! read_console_character())
            return -1;

        const int c = pending[pending_next++];

        if (pending_next >= pending_count)
            forget_pending();

        return c;
    }

    // Never through stdio: its buffer would keep the key after the line is read.
    unsigned char c = 0;
    return _read (input_fd(), &c, 1) == 1 ? c : -1;
}

void terminal_discard_line()
{
    if (mode_changed == 0)
        return;

    for (int c = terminal_read_byte(); c >= 0 && c != '\r' && c != '\n'; c = terminal_read_byte())
    {}
}

void terminal_use_input (int fd, bool editable)
{
    terminal_restore();
    own_input = fd;
    editable_lines = editable;
}
