// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — platform layer for files that hold traces or the user's list of accounts: for the
// user alone, never through a link planted by someone else. One implementation per platform
// (private_file_posix.cpp, …) behind these calls.
#pragma once

#include <cstdio>

// Opens a file for writing that only the user can read. A new file is created with mode 0600;
// an existing one is reused (emptied, made 0600) only when it is a regular file of the user's
// own with a single name. A symbolic link, a file of another user, a hard link or anything that
// is not a regular file is refused: the result is none and errno says why.
FILE* open_private_file_for_writing (const char* name);

// Creates a new file that only the user can read (mode 0600, whatever the umask) and opens it
// for writing. Any existing name, a symbolic link included, is refused (EEXIST): meant for a
// temporary file that then replaces its target by renaming.
FILE* create_private_file (const char* name);

// Writes what is buffered through to the disk and closes the file, in every case. 0 when all
// of it got there, otherwise -1 with errno.
int finish_private_file (FILE* file);

// Takes group and other access away from an existing regular file of the user's own (through
// a symbolic link the user made). 0 on success; -1 with errno for a missing file, a file of
// another user or anything that is not a regular file, which are left as they are.
int make_file_private (const char* name);

// Creates a folder that only the user can enter (mode 0700), or takes group and other access
// away from an existing folder of the user's own. 0 on success, -1 with errno otherwise (the
// folder above must exist).
int make_folder_private (const char* name);
