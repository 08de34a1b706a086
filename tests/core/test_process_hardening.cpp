// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the platform layer for a process that holds secrets: core dumps off, heap block sizes.
#include "core/process_hardening.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <string>
#include <windows.h>
#endif

#if defined(__linux__)
// In a child, so this test process keeps its own limits: the exit status carries the findings.
TEST (DisableCoreDumps, LimitsBothCoreSizesToZeroAndMakesTheProcessNonDumpable)
{
    const pid_t child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // Start from the most permissive state this process may set.
        struct rlimit before
        {};
        getrlimit (RLIMIT_CORE, &before);
        before.rlim_cur = before.rlim_max;
        setrlimit (RLIMIT_CORE, &before);
        prctl (PR_SET_DUMPABLE, 1, 0, 0, 0);

        disable_core_dumps();

        struct rlimit after
        {};
        int findings = 0;

        if (getrlimit (RLIMIT_CORE, &after) != 0 || after.rlim_cur != 0) findings |= 1;
        if (after.rlim_max != 0) findings |= 2;
        if (prctl (PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) findings |= 4;

        _exit (findings);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));

    const int findings = WEXITSTATUS (status);
    EXPECT_EQ (findings & 1, 0) << "the soft core limit is not 0";
    EXPECT_EQ (findings & 2, 0) << "the hard core limit is not 0";
    EXPECT_EQ (findings & 4, 0) << "the process is still dumpable";
}
#endif

#if defined(_WIN32)
namespace
{
struct ChildRun
{
    DWORD exit_code = 0;
    std::string output; // standard output and error together
};

// Runs crash_child (built beside this program) with its output on a pipe.
ChildRun run_crash_child (const std::string& arguments)
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA (nullptr, self, MAX_PATH);
    std::string program (self);
    program = program.substr (0, program.find_last_of ('\\') + 1) + "crash_child.exe";
    std::string command = "\"" + program + "\" " + arguments;

    SECURITY_ATTRIBUTES inherit { sizeof (inherit), nullptr, TRUE };
    HANDLE read_end = nullptr, write_end = nullptr;
    EXPECT_TRUE (CreatePipe (&read_end, &write_end, &inherit, 0));
    SetHandleInformation (read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle (STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process {};
    ChildRun run;

    const bool started = CreateProcessA (program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle (write_end);
    EXPECT_TRUE (started) << program;

    if (started)
    {
        char buffer[512];
        DWORD got = 0;

        while (ReadFile (read_end, buffer, sizeof (buffer), &got, nullptr) && got > 0)
            run.output.append (buffer, got);

        WaitForSingleObject (process.hProcess, INFINITE);
        GetExitCodeProcess (process.hProcess, &run.exit_code);
        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);
    }

    CloseHandle (read_end);
    return run;
}

// What Wine's crash debugger writes on the crashed program's error output.
const char* const crash_report_mark = "Unhandled exception";

unsigned error_mode_of (const std::string& output)
{
    const auto at = output.find ("error mode ");
    return at == std::string::npos ? ~0u : (unsigned) std::strtoul (output.c_str() + at + 11, nullptr, 10);
}
} // namespace

TEST (DisableCoreDumps, ACrashEndsTheProcessBeforeTheSystemsCrashHandlingSeesIt)
{
    // Without the hardening the crash goes on to the system's handling: under Wine its
    // debugger reports the fault, on Windows Windows Error Reporting takes the process.
    const auto plain = run_crash_child ("fault");
    EXPECT_EQ (plain.exit_code, (DWORD) EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ (error_mode_of (plain.output) & SEM_NOGPFAULTERRORBOX, 0u);
    EXPECT_NE (plain.output.find (crash_report_mark), std::string::npos) << "the control run showed no crash handling:\n"
                                                                         << plain.output;

    const auto hardened = run_crash_child ("hardened fault");
    EXPECT_EQ (hardened.exit_code, (DWORD) EXCEPTION_ACCESS_VIOLATION) << "the exit status still names the fault";
    EXPECT_NE (error_mode_of (hardened.output) & SEM_NOGPFAULTERRORBOX, 0u) << "no error box";
    EXPECT_NE (error_mode_of (hardened.output) & SEM_FAILCRITICALERRORS, 0u);
    EXPECT_EQ (hardened.output.find (crash_report_mark), std::string::npos) << hardened.output;
}

TEST (DisableCoreDumps, AnAbortEndsTheProcessWithoutAFaultReport)
{
    const auto hardened = run_crash_child ("hardened abort");
    EXPECT_EQ (hardened.exit_code, 3u);
    EXPECT_EQ (hardened.output.find (crash_report_mark), std::string::npos) << hardened.output;
}
#endif

TEST (HeapBlockSize, CoversWhatWasAskedFor)
{
    EXPECT_EQ (heap_block_size (nullptr), 0u);

    for (size_t size : { 1u, 24u, 25u, 100u, 4096u, 300000u })
    {
        void* block = std::malloc (size);
        ASSERT_NE (block, nullptr);

#if defined(__GLIBC__) || defined(__APPLE__) || defined(_WIN32)
        EXPECT_GE (heap_block_size (block), size) << size;
        // Never wildly more: a wipe of that many bytes must stay inside the block.
        EXPECT_LT (heap_block_size (block), size + 4096) << size;
#endif
        std::free (block);
    }
}
