// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — platform layer for files that hold traces: for the user alone, never through a link.
#pragma once

#include <cstdio>

// Opens a file for writing that only the user can read. A new file is created with mode 0600;
// an existing one is reused (emptied, made 0600) only when it is a regular file of the user's
// own with a single name. A symbolic link, a file of another user, a hard link or anything that
// is not a regular file is refused: the result is none and errno says why.
FILE* open_private_file_for_writing (const char* name);
