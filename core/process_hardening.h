// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — platform layer for a process that holds secrets: no core files, and the size of heap blocks for wiping them.
#pragma once

#include <cstddef>

// Keeps a crash from writing the process's memory (a master key, passwords) into a core
// file: the core file limit goes to 0, soft and hard, and on Linux the process becomes
// non-dumpable, which also keeps other processes of the same user from attaching a debugger
// or reading its memory through /proc. On Windows a crash or an abort ends the process at once,
// before Windows Error Reporting or a just-in-time debugger gets it, with no error box. Call it
// first thing in main. Does nothing where the platform has no such switches.
void disable_core_dumps();

// The usable size of a block from malloc (at least what was asked for), or 0 where the
// platform cannot tell.
size_t heap_block_size (void* block);
