// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/ConsoleFace.h"

#include <windows.h>

#include <shellapi.h>

#include <iterator>

namespace
{
    std::string toUtf8 (const wchar_t* text)
    {
        const int size = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);

        if (size <= 1)
            return {};

        std::string result ((size_t) size - 1, '\0');
        WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
        return result;
    }
}

ProgramArguments::ProgramArguments (int argc, char** argv)
{
    int wideCount = 0;

    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &wideCount))
    {
        for (int i = 0; i < wideCount; ++i)
            texts.push_back (toUtf8 (wide[i]));

        LocalFree (wide);
    }
    else
    {
        texts.assign (argv, argv + argc);
    }

    for (auto& text : texts)
        pointers.push_back (text.data());

    pointers.push_back (nullptr);
}

bool desktopStartedElsewhere()
{
    DWORD processes[2] = {};
    const DWORD sharing = GetConsoleProcessList (processes, 2);

    if (sharing <= 1)
    {
        // The console is this process's own: the hidden one quorvel.exe asked for, or the
        // window that opened when quorvel.com itself was double-clicked. Nobody reads it.
        if (auto* window = GetConsoleWindow(); window != nullptr && IsWindowVisible (window))
            FreeConsole();

        return false;
    }

    // A shell's console: the shell would wait until the desktop closes. The same program
    // goes on without a console; this one returns to the shell at once.
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW (nullptr, path, (DWORD) std::size (path));

    if (length == 0 || length >= std::size (path))
        return false;

    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};

    if (! CreateProcessW (path, commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process))
        return false;

    AllowSetForegroundWindow (process.dwProcessId);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    return true;
}
