// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — platform layer for private files, Windows side. No planted links or foreign owners
// to guard against in the same way here: the access list of the user's own folders decides, and
// these calls only create, flush and replace.
#include "core/private_file.h"

#include <cerrno>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

FILE* open_private_file_for_writing (const char* name)
{
    return std::fopen (name, "w");
}

FILE* create_private_file (const char* name)
{
    const int fd = _open (name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);

    if (fd < 0)
        return nullptr;

    FILE* file = _fdopen (fd, "wb");

    if (file == nullptr)
    {
        _close (fd);
        _unlink (name);
    }

    return file;
}

int finish_private_file (FILE* file)
{
    const bool written = std::fflush (file) == 0 && _commit (_fileno (file)) == 0;
    return std::fclose (file) == 0 && written ? 0 : -1;
}

int make_file_private (const char* name)
{
    struct _stat info;
    return _stat (name, &info) == 0 && (info.st_mode & _S_IFREG) != 0 ? 0 : -1;
}

int make_folder_private (const char* name)
{
    if (_mkdir (name) == 0)
        return 0;

    struct _stat info;
    return errno == EEXIST && _stat (name, &info) == 0 && (info.st_mode & _S_IFDIR) != 0 ? 0 : -1;
}
