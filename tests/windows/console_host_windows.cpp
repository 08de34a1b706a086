// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a shell in a console window: runs a program on its own console and reports the
// console's input mode before, whenever it changes while the program runs, and after it ended.
// console_host PROGRAM ARGUMENTS... Lines without spaces ("host_mode=1f7"): Wine draws a space
// on a terminal as a cursor movement.
#include <cstdio>
#include <string>
#include <windows.h>

namespace
{
    // Ctrl-C is the program's to handle; the host stays to report.
    BOOL WINAPI stay (DWORD)
    {
        return TRUE;
    }

    void report (const char* what, unsigned long value)
    {
        std::printf ("host_%s=%lx\n", what, value);
        std::fflush (stdout);
    }
}

int main (int argc, char** argv)
{
    HANDLE input = CreateFileA ("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;

    if (argc < 2 || input == INVALID_HANDLE_VALUE || ! GetConsoleMode (input, &mode))
    {
        std::printf ("host_no_console\n");
        return 2;
    }

    SetConsoleCtrlHandler (stay, TRUE);
    report ("mode", mode);

    std::string command;

    for (int i = 1; i < argc; ++i)
        command += std::string (i > 1 ? " " : "") + "\"" + argv[i] + "\"";

    STARTUPINFOA startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};

    if (! CreateProcessA (nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        std::printf ("host_no_start=%lu\n", GetLastError());
        return 2;
    }

    DWORD last = mode;

    while (WaitForSingleObject (process.hProcess, 10) == WAIT_TIMEOUT)
    {
        DWORD now = 0;

        if (GetConsoleMode (input, &now) && now != last)
            report ("mode", last = now);
    }

    DWORD status = 0;
    GetExitCodeProcess (process.hProcess, &status);
    report ("ended", status);
    GetConsoleMode (input, &mode);
    report ("after", mode);
    return 0;
}
