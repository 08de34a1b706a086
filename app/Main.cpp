// Quorvel — the one executable: the console tool with --console, otherwise the desktop.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core_main.h"

#include <cstdio>

namespace
{
int start_desktop (int, char**)
{
    std::fprintf (stderr, "The desktop application is not available in this build; use --console.\n");
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    return program_entry (argc, argv, start_desktop);
}
