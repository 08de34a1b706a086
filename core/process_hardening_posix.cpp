// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — platform layer for a process that holds secrets, POSIX side.
#include "core/process_hardening.h"

#if defined(__linux__)
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#elif defined(__APPLE__)
#include <malloc/malloc.h>
#include <sys/resource.h>
#endif

void disable_core_dumps()
{
#if defined(__linux__) || defined(__APPLE__)
    const struct rlimit none
    {};
    setrlimit (RLIMIT_CORE, &none);
#endif

#if defined(__linux__)
    // A core limit of 0 does not stop a pipe in core_pattern (systemd-coredump) from taking
    // the dump; a non-dumpable process is skipped by every kind of core handler.
    prctl (PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

size_t heap_block_size (void* block)
{
    if (block == nullptr)
        return 0;

#if defined(__GLIBC__)
    return malloc_usable_size (block);
#elif defined(__APPLE__)
    return malloc_size (block);
#else
    return 0;
#endif
}
