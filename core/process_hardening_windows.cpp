// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — platform layer for a process that holds secrets, Windows side. A crash must not take
// the process's memory (a master key, passwords) into a report or a dump file: the process ends
// on the spot on an exception nobody handled, before Windows' own crash handling is reached
// (Windows Error Reporting, which may write a dump under LocalDumps or send one, and a
// just-in-time debugger set up under AeDebug).
#include "core/process_hardening.h"

#include <csignal>
#include <cstdlib>
#include <malloc.h>
#include <windows.h>

namespace
{
LONG WINAPI end_without_report (EXCEPTION_POINTERS* exception)
{
    const DWORD code = exception != nullptr && exception->ExceptionRecord != nullptr
                         ? exception->ExceptionRecord->ExceptionCode
                         : (DWORD) EXCEPTION_NONCONTINUABLE_EXCEPTION;
    TerminateProcess (GetCurrentProcess(), (UINT) code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort() would otherwise go on to the C library's fault report, which hands the process to
// Windows Error Reporting as a crash does.
void end_on_abort (int)
{
    _exit (3);
}
} // namespace

void disable_core_dumps()
{
    // No error box either: it keeps the crashed process, memory and all, for reporting.
    SetErrorMode (GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter (end_without_report);
    std::signal (SIGABRT, end_on_abort);
}

size_t heap_block_size (void* block)
{
    return block != nullptr ? _msize (block) : 0;
}
