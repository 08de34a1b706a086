// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — platform layer for private files, POSIX side: modes, owners and links.
#include "core/private_file.h"

#include <cerrno>
#include <cstdio>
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

FILE* create_private_file (const char* name)
{
    // O_EXCL refuses every existing name, a dangling symbolic link included.
    const int fd = open (name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);

    if (fd < 0)
        return nullptr;

    // The umask can only take bits away from 0600; nothing to widen.
    FILE* file = fdopen (fd, "w");

    if (file == nullptr)
    {
        const int error = errno;
        unlink (name);
        fail_with (fd, error);
    }

    return file;
}

int finish_private_file (FILE* file)
{
    bool written = std::fflush (file) == 0;
    int error = written ? 0 : errno;

    if (written && fsync (fileno (file)) != 0)
    {
        written = false;
        error = errno;
    }

    if (std::fclose (file) != 0 && written)
    {
        written = false;
        error = errno;
    }

    if (written)
        return 0;

    errno = error;
    return -1;
}

namespace
{
// Group and other bits off, the owner's as they are. The descriptor, not the name, so the
// object checked is the one changed.
int tighten (int fd, bool want_folder)
{
    struct stat info;

    if (fstat (fd, &info) != 0)
        return fail_with (fd, errno);

    if (want_folder ? ! S_ISDIR (info.st_mode) : ! S_ISREG (info.st_mode))
        return fail_with (fd, want_folder ? ENOTDIR : EINVAL);

    if (info.st_uid != geteuid())
        return fail_with (fd, EPERM);

    const mode_t others = S_IRWXG | S_IRWXO;

    if ((info.st_mode & others) != 0 && fchmod (fd, info.st_mode & 07777 & ~others) != 0)
        return fail_with (fd, errno);

    close (fd);
    return 0;
}
} // namespace

int make_file_private (const char* name)
{
    // Non-blocking, so that a FIFO at the name cannot stop the caller.
    const int fd = open (name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? -1 : tighten (fd, false);
}

int make_folder_private (const char* name)
{
    // 0700 from the start: no moment in which others could look in.
    if (mkdir (name, S_IRWXU) == 0)
        return 0;

    if (errno != EEXIST)
        return -1;

    const int fd = open (name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? -1 : tighten (fd, true);
}
