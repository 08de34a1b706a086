// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — platform layer for files that hold traces: for the user alone, never through a link.
#include "core/private_file.h"

#if defined(_WIN32)

// No planted links or foreign owners to guard against in the same way here: the folder's
// access list decides.
FILE* open_private_file_for_writing (const char* name)
{
    return std::fopen (name, "w");
}

#else

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int fail_with (int fd, int error)
{
    if (fd >= 0)
        close (fd);

    errno = error;
    return -1;
}

// The file is named in a folder others may write to (the working folder): every step works on
// the descriptor, never on the name again.
int open_private (const char* name)
{
    // Non-blocking so that a planted FIFO without a reader cannot stop the session.
    const int flags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

    int fd = open (name, flags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

    if (fd >= 0 || errno != EEXIST)
        return fd;

    // A symbolic link fails here with ELOOP.
    fd = open (name, flags);

    if (fd < 0)
        return -1;

    struct stat info;

    if (fstat (fd, &info) != 0)
        return fail_with (fd, errno);

    if (! S_ISREG (info.st_mode))
        return fail_with (fd, EINVAL);

    if (info.st_uid != geteuid())
        return fail_with (fd, EPERM);

    // Emptying a second name of some other file would destroy that file.
    if (info.st_nlink != 1)
        return fail_with (fd, EMLINK);

    if (fchmod (fd, S_IRUSR | S_IWUSR) != 0 || ftruncate (fd, 0) != 0)
        return fail_with (fd, errno);

    return fd;
}
} // namespace

FILE* open_private_file_for_writing (const char* name)
{
    const int fd = open_private (name);

    if (fd < 0)
        return nullptr;

    const int status = fcntl (fd, F_GETFL);

    if (status == -1 || fcntl (fd, F_SETFL, status & ~O_NONBLOCK) == -1)
    {
        fail_with (fd, errno);
        return nullptr;
    }

    FILE* file = fdopen (fd, "w");

    if (file == nullptr)
        fail_with (fd, errno);

    return file;
}

#endif
