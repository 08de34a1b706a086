// SPDX-License-Identifier: GPL-3.0-or-later
// Crashes on purpose, for the test of what a crash of a hardened process leaves:
// crash_child [hardened] (fault|abort). Prints its error mode first.
#include "core/process_hardening.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

int main (int argc, char** argv)
{
    const bool hardened = argc > 2 && std::strcmp (argv[1], "hardened") == 0;
    const char* how = argv[argc - 1];

    if (hardened)
        disable_core_dumps();

    std::printf ("error mode %u\n", GetErrorMode());
    std::fflush (stdout);

    if (std::strcmp (how, "abort") == 0)
        std::abort();

    // Through a pointer the compiler cannot see is null.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
