// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel.exe: what Explorer, the Start menu and the log-in entry start. The program itself
// is quorvel.com beside it, a console program (shells wait for its commands); started from
// here it gets no console window, and this starter ends at once.
#include <windows.h>

#include <string>

namespace
{
    // The command line after the program's own name, as typed.
    const wchar_t* argumentsOf (const wchar_t* commandLine)
    {
        if (*commandLine == L'"')
        {
            ++commandLine;

            while (*commandLine != L'\0' && *commandLine != L'"')
                ++commandLine;

            if (*commandLine == L'"')
                ++commandLine;
        }
        else
        {
            while (*commandLine != L'\0' && *commandLine != L' ' && *commandLine != L'\t')
                ++commandLine;
        }

        return commandLine;
    }
}

int WINAPI wWinMain (HINSTANCE, HINSTANCE, PWSTR, int)
{
    std::wstring program (32768, L'\0');
    const DWORD length = GetModuleFileNameW (nullptr, program.data(), (DWORD) program.size());

    if (length == 0 || length >= program.size() || length < 4)
        return 1;

    program.resize (length);
    program.replace (program.size() - 4, 4, L".com");

    std::wstring commandLine = L"\"" + program + L"\"" + argumentsOf (GetCommandLineW());
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};

    if (! CreateProcessW (program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &process))
    {
        const std::wstring message = L"Quorvel could not start " + program + L".";
        MessageBoxW (nullptr, message.c_str(), L"Quorvel", MB_OK | MB_ICONERROR);
        return 1;
    }

    // The desktop's window may come to the front, as this starter's would have.
    AllowSetForegroundWindow (process.dwProcessId);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    return 0;
}
