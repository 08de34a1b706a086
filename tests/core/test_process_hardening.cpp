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
