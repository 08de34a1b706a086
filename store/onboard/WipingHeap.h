// Quorvel — malloc, realloc and free for C parsers that hold an import file's text: every block is wiped before it goes.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

/** Each block keeps its size in front of it, so that it can be wiped whole when it is
    released or moved, whatever the platform's allocator tells.
*/
void* wipingMalloc (size_t size);
void* wipingRealloc (void* block, size_t size);
void wipingFree (void* block);
