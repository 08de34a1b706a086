// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a shell in a console window: runs a program on its own console and reports the
// console's input mode before, whenever it changes while the program runs, and after it ended.
// console_host REPORT_FILE PROGRAM ARGUMENTS... The report goes to the file ("mode=1f7" lines),
// so that the console shows the program's output alone. Once a file REPORT_FILE.ctrl-c appears,
// the host raises Ctrl-C on the console, for every process on it, as a key press would.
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

    FILE* reportFile = nullptr;

    void report (const char* what, unsigned long value)
    {
        std::fprintf (reportFile, "%s=%lx\n", what, value);
        std::fflush (reportFile);
    }
}

int main (int argc, char** argv)
{
    HANDLE input = CreateFileA ("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;

    if (argc < 3 || (reportFile = std::fopen (argv[1], "w")) == nullptr)
        return 2;

    if (input == INVALID_HANDLE_VALUE || ! GetConsoleMode (input, &mode))
    {
        report ("no_console", GetLastError());
        return 2;
    }

    SetConsoleCtrlHandler (stay, TRUE);
    report ("mode", mode);

    std::string command;

    for (int i = 2; i < argc; ++i)
        command += std::string (i > 2 ? " " : "") + "\"" + argv[i] + "\"";

    STARTUPINFOA startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};

    if (! CreateProcessA (nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        report ("no_start", GetLastError());
        return 2;
    }

    DWORD last = mode;
    const std::string trigger = std::string (argv[1]) + ".ctrl-c";
    bool raised = false;

    while (WaitForSingleObject (process.hProcess, 10) == WAIT_TIMEOUT)
    {
        if (! raised && GetFileAttributesA (trigger.c_str()) != INVALID_FILE_ATTRIBUTES)
        {
            raised = true;
            report ("raised", GenerateConsoleCtrlEvent (CTRL_C_EVENT, 0) ? 1 : 0);
        }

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
