// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — platform layer for private files, Windows side. A file or folder made here carries
// an access list of its own with one entry, the user's, and inherits nothing from the folder
// above: nobody else (administrators by access list included) is let in. Names are in the
// program's code page, UTF-8 by its manifest.
#include "core/private_file.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>
#include <sddl.h>

namespace
{
/** The user this process runs as, as a SID string; empty when it cannot be told. */
std::string current_user_sid()
{
    HANDLE token = nullptr;

    if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};

    DWORD size = 0;
    GetTokenInformation (token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer (size);
    char* text = nullptr;
    const bool known = size > 0 && GetTokenInformation (token, TokenUser, buffer.data(), size, &size)
                    && ConvertSidToStringSidA (reinterpret_cast<TOKEN_USER*> (buffer.data())->User.Sid, &text);
    CloseHandle (token);

    if (! known)
        return {};

    std::string sid (text);
    LocalFree (text);
    return sid;
}

/** A descriptor whose protected access list has the user alone, with full access; for a
        folder the entry passes on to what is made inside. Null on failure (LocalFree it). */
PSECURITY_DESCRIPTOR owner_only_descriptor (bool folder)
{
    const auto sid = current_user_sid();

    if (sid.empty())
        return nullptr;

    const std::string sddl = "D:P(A;" + std::string (folder ? "OICI" : "") + ";FA;;;" + sid + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    if (! ConvertStringSecurityDescriptorToSecurityDescriptorA (sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;

    return descriptor;
}

/** A reparse point (symbolic link, junction) is not followed into. */
bool is_plain (DWORD attributes, bool folder)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
        && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

int error_number (DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
}

/** Puts the owner-only access list on an existing file or folder, through a handle to the
    object itself: a reparse point is not followed, and nothing can be swapped in between the
    check and the change. A file with more than one name is refused, as on POSIX. */
int restrict_to_owner (const char* name, bool folder)
{
    HANDLE handle = CreateFileA (name, READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
    {
        errno = error_number (GetLastError());
        return -1;
    }

    BY_HANDLE_FILE_INFORMATION info {};

    if (! GetFileInformationByHandle (handle, &info) || ! is_plain (info.dwFileAttributes, folder)
        || (! folder && info.nNumberOfLinks != 1))
    {
        CloseHandle (handle);
        errno = folder ? ENOTDIR : EACCES;
        return -1;
    }

    // The protected flag keeps entries of the folder above from being inherited.
    auto descriptor = owner_only_descriptor (folder);
    const bool done = descriptor != nullptr
                   && SetKernelObjectSecurity (handle, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, descriptor);
    LocalFree (descriptor);
    CloseHandle (handle);

    if (! done)
    {
        errno = EACCES;
        return -1;
    }

    return 0;
}

// text: the trace, written with Windows' line ends as any text file; otherwise bytes as given.
FILE* open_with (const char* name, DWORD disposition, bool text)
{
    auto descriptor = owner_only_descriptor (false);

    if (descriptor == nullptr)
    {
        errno = EACCES;
        return nullptr;
    }

    SECURITY_ATTRIBUTES attributes { sizeof (attributes), descriptor, FALSE };
    // Others may read while it is being written (the user following a trace); the list above
    // already keeps everyone else out.
    HANDLE handle = CreateFileA (name, GENERIC_WRITE, FILE_SHARE_READ, &attributes, disposition,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD error = GetLastError();
    LocalFree (descriptor);

    if (handle == INVALID_HANDLE_VALUE)
    {
        errno = error == ERROR_FILE_EXISTS ? EEXIST : error == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                                    : EACCES;
        return nullptr;
    }

    const int fd = _open_osfhandle (reinterpret_cast<intptr_t> (handle), _O_WRONLY | (text ? _O_TEXT : _O_BINARY));

    if (fd < 0)
    {
        CloseHandle (handle);
        return nullptr;
    }

    FILE* file = _fdopen (fd, text ? "w" : "wb");

    if (file == nullptr)
        _close (fd);

    return file;
}
}

FILE* open_private_file_for_writing (const char* name)
{
    const DWORD attributes = GetFileAttributesA (name);

    if (attributes != INVALID_FILE_ATTRIBUTES)
    {
        // An existing file is reused only as a plain file, and given the owner-only list first.
        if (! is_plain (attributes, false))
        {
            errno = EACCES;
            return nullptr;
        }

        if (restrict_to_owner (name, false) != 0)
            return nullptr;

        return open_with (name, TRUNCATE_EXISTING, true);
    }

    return open_with (name, CREATE_NEW, true);
}

FILE* create_private_file (const char* name)
{
    FILE* file = open_with (name, CREATE_NEW, false);

    if (file == nullptr && errno != EEXIST && GetFileAttributesA (name) != INVALID_FILE_ATTRIBUTES)
        errno = EEXIST;

    return file;
}

int finish_private_file (FILE* file)
{
    const bool written = std::fflush (file) == 0 && _commit (_fileno (file)) == 0;
    return std::fclose (file) == 0 && written ? 0 : -1;
}

int make_file_private (const char* name)
{
    if (! is_plain (GetFileAttributesA (name), false))
    {
        errno = GetFileAttributesA (name) == INVALID_FILE_ATTRIBUTES ? ENOENT : EACCES;
        return -1;
    }

    return restrict_to_owner (name, false);
}

int make_folder_private (const char* name)
{
    auto descriptor = owner_only_descriptor (true);

    if (descriptor == nullptr)
    {
        errno = EACCES;
        return -1;
    }

    SECURITY_ATTRIBUTES attributes { sizeof (attributes), descriptor, FALSE };
    const bool made = CreateDirectoryA (name, &attributes) != 0;
    const DWORD error = GetLastError();
    LocalFree (descriptor);

    if (made)
        return 0;

    if (error != ERROR_ALREADY_EXISTS)
    {
        errno = error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return -1;
    }

    if (! is_plain (GetFileAttributesA (name), true))
    {
        errno = ENOTDIR;
        return -1;
    }

    return restrict_to_owner (name, true);
}
