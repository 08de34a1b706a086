// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer for private files on Windows: what is made or reused carries a protected
// access list with the user alone on it, read back from the file system.
#include "core/private_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace
{
// Well-known groups that must never be on a private file's list.
const char* const everyone = "S-1-1-0";
const char* const users = "S-1-5-32-545";
const char* const authenticated_users = "S-1-5-11";

std::string sid_text (PSID sid)
{
    char* text = nullptr;

    if (! ConvertSidToStringSidA (sid, &text))
        return "?";

    std::string result (text);
    LocalFree (text);
    return result;
}

// Wine keeps no access list of its own on a file: it derives one from the Unix mode, which
// always names SYSTEM besides the owner, and never the protected flag (the reasons are
// listed in tests/windows/not_on_windows.cmake). What it does show is whether anyone else
// was let in.
bool under_wine()
{
    return GetProcAddress (GetModuleHandleA ("ntdll.dll"), "wine_get_version") != nullptr;
}

const char* const local_system = "S-1-5-18";

// Read from the process token here, independently of the code under test.
std::string this_user()
{
    HANDLE token = nullptr;

    if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
        return "";

    DWORD size = 0;
    GetTokenInformation (token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer (size);
    std::string result;

    if (size > 0 && GetTokenInformation (token, TokenUser, buffer.data(), size, &size))
        result = sid_text (reinterpret_cast<TOKEN_USER*> (buffer.data())->User.Sid);

    CloseHandle (token);
    return result;
}

struct Entry
{
    BYTE type, flags;
    ACCESS_MASK mask;
    std::string sid;
};

struct AccessList
{
    bool read = false, is_protected = false;
    std::vector<Entry> entries;
};

AccessList access_list_of (const std::string& name)
{
    AccessList list;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    if (GetNamedSecurityInfoA (name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return list;

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    list.read = acl != nullptr && GetSecurityDescriptorControl (descriptor, &control, &revision);
    list.is_protected = (control & SE_DACL_PROTECTED) != 0;

    for (DWORD i = 0; list.read && i < acl->AceCount; ++i)
    {
        void* ace = nullptr;

        if (! GetAce (acl, i, &ace))
            continue;

        const auto* header = static_cast<ACE_HEADER*> (ace);
        Entry entry { header->AceType, header->AceFlags, 0, "" };

        // Allowed and denied entries share one layout.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE)
        {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*> (ace);
            entry.mask = allowed->Mask;
            entry.sid = sid_text (&allowed->SidStart);
        }

        list.entries.push_back (entry);
    }

    LocalFree (descriptor);
    return list;
}

// The list holds one entry: full access for this user, inherited by what is made inside
// when it is a folder's, and nothing comes in from the folder above.
void expect_user_alone (const std::string& name, bool folder)
{
    SCOPED_TRACE (name);
    const auto list = access_list_of (name);
    ASSERT_TRUE (list.read) << "no access list could be read";

    if (! under_wine())
    {
        EXPECT_TRUE (list.is_protected) << "the list takes entries from the folder above";
    }

    int users_entries = 0;

    for (const auto& entry : list.entries)
    {
        SCOPED_TRACE (entry.sid);

        for (const auto* group : { everyone, users, authenticated_users })
            EXPECT_NE (entry.sid, group);

        if (under_wine() && entry.sid == local_system)
            continue;

        EXPECT_EQ (entry.sid, this_user()) << "nobody but the user";
        EXPECT_EQ (entry.type, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ (entry.mask & FILE_ALL_ACCESS, (ACCESS_MASK) FILE_ALL_ACCESS);
        const BYTE inheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        EXPECT_EQ (entry.flags & (inheritance | INHERIT_ONLY_ACE), folder ? inheritance : 0);
        ++users_entries;
    }

    EXPECT_EQ (users_entries, 1);
}

/** The entries other than the user's own (and, under Wine, SYSTEM). */
size_t others_on (const std::string& name)
{
    size_t others = 0;

    for (const auto& entry : access_list_of (name).entries)
        if (entry.sid != this_user() && ! (under_wine() && entry.sid == local_system))
            ++others;

    return others;
}

// Everyone and Users may read and write: the state a file or folder has when others may look.
void open_to_everyone (const std::string& name)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE (ConvertStringSecurityDescriptorToSecurityDescriptorA (
        ("D:P(A;OICI;FA;;;" + this_user() + ")(A;OICI;FRFW;;;WD)(A;OICI;FRFW;;;BU)").c_str(),
        SDDL_REVISION_1, &descriptor, nullptr));
    HANDLE handle = CreateFileA (name.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE (handle, INVALID_HANDLE_VALUE);
    const bool set = SetKernelObjectSecurity (handle, DACL_SECURITY_INFORMATION, descriptor);
    CloseHandle (handle);
    LocalFree (descriptor);
    ASSERT_TRUE (set);

    ASSERT_GT (others_on (name), 0u) << "the file system kept no access list";
}

struct Folder
{
    Folder()
    {
        char temp[MAX_PATH + 1] = {};
        GetTempPathA (sizeof (temp), temp);
        path = std::string (temp) + "quorvel_private_file_" + std::to_string (GetCurrentProcessId()) + "_" + std::to_string (GetTickCount64());
        EXPECT_TRUE (CreateDirectoryA (path.c_str(), nullptr));
    }

    ~Folder()
    {
        // The names the tests make, then the folder.
        for (const char* name : { "file", "second", "new", "reused", "sub\\inside", "sub", "made\\inside", "made" })
        {
            const auto full = at (name);
            DeleteFileA (full.c_str());
            RemoveDirectoryA (full.c_str());
        }

        RemoveDirectoryA (path.c_str());
    }

    std::string at (const char* name) const { return path + "\\" + name; }

    std::string path;
};

void write_text (const std::string& name, const char* text)
{
    FILE* file = std::fopen (name.c_str(), "wb");
    ASSERT_NE (file, nullptr);
    std::fputs (text, file);
    std::fclose (file);
}

std::string content_of (const std::string& name)
{
    std::string text;

    if (FILE* file = std::fopen (name.c_str(), "rb"))
    {
        for (int c = std::fgetc (file); c != EOF; c = std::fgetc (file))
            text += (char) c;

        std::fclose (file);
    }

    return text;
}
}

TEST (PrivateFileWindows, ANewFileHasTheUserAloneOnItsAccessList)
{
    Folder folder;
    const auto name = folder.at ("new");

    FILE* file = create_private_file (name.c_str());
    ASSERT_NE (file, nullptr);
    std::fputs ("written\n", file);
    EXPECT_EQ (finish_private_file (file), 0);

    expect_user_alone (name, false);
    EXPECT_EQ (content_of (name), "written\n") << "written in binary mode";

    errno = 0;
    EXPECT_EQ (create_private_file (name.c_str()), nullptr);
    EXPECT_EQ (errno, EEXIST);
}

TEST (PrivateFileWindows, AFileReusedForWritingLosesEveryoneElseAndItsOldContent)
{
    Folder folder;
    const auto name = folder.at ("reused");
    write_text (name, "old and longer");
    open_to_everyone (name);

    FILE* file = open_private_file_for_writing (name.c_str());
    ASSERT_NE (file, nullptr);
    std::fputs ("new", file);
    EXPECT_EQ (finish_private_file (file), 0);

    expect_user_alone (name, false);
    EXPECT_EQ (content_of (name), "new");
}

TEST (PrivateFileWindows, ExistingFilesAndFoldersAreClosedToEveryoneElse)
{
    Folder folder;
    const auto file = folder.at ("file");
    write_text (file, "data");
    open_to_everyone (file);
    EXPECT_EQ (make_file_private (file.c_str()), 0);
    expect_user_alone (file, false);
    EXPECT_EQ (content_of (file), "data");

    const auto sub = folder.at ("sub");
    ASSERT_TRUE (CreateDirectoryA (sub.c_str(), nullptr));
    open_to_everyone (sub);
    EXPECT_EQ (make_folder_private (sub.c_str()), 0);
    expect_user_alone (sub, true);
}

TEST (PrivateFileWindows, ANewFolderIsTheUsersAloneAndPassesThatOnToWhatIsMadeInside)
{
    Folder folder;
    const auto made = folder.at ("made");
    EXPECT_EQ (make_folder_private (made.c_str()), 0);
    expect_user_alone (made, true);

    // An ordinary file made inside inherits the one entry, and nothing else. Wine gives a new
    // file the access its umask allows instead (the folder's own list still keeps others out).
    const auto inside = folder.at ("made\\inside");
    write_text (inside, "x");

    if (! under_wine())
    {
        EXPECT_EQ (others_on (inside), 0u);
        EXPECT_FALSE (access_list_of (inside).entries.empty());
    }
}

TEST (PrivateFileWindows, WhatIsMissingOrOfTheWrongKindIsRefusedAndLeftAlone)
{
    Folder folder;
    const auto sub = folder.at ("sub");
    ASSERT_TRUE (CreateDirectoryA (sub.c_str(), nullptr));
    open_to_everyone (sub);
    const auto file = folder.at ("file");
    write_text (file, "data");
    open_to_everyone (file);

    const struct
    {
        const char* what;
        int (*call) (const char*);
        std::string name;
        int error;
    } cases[] = {
        { "a folder as a file", make_file_private, sub, EACCES },
        { "a file as a folder", make_folder_private, file, ENOTDIR },
        { "a missing file", make_file_private, folder.at ("missing"), ENOENT },
        { "a folder in a missing folder", make_folder_private, folder.at ("missing\\sub"), ENOENT },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        errno = 0;
        EXPECT_EQ (c.call (c.name.c_str()), -1);
        EXPECT_EQ (errno, c.error);
    }

    errno = 0;
    EXPECT_EQ (open_private_file_for_writing (sub.c_str()), nullptr);
    EXPECT_EQ (errno, EACCES);

    // A second name for a file: one of them could sit where others can reach it.
    const auto second = folder.at ("second");
    ASSERT_TRUE (CreateHardLinkA (second.c_str(), file.c_str(), nullptr));
    errno = 0;
    EXPECT_EQ (make_file_private (file.c_str()), -1);
    EXPECT_EQ (errno, EACCES);
    errno = 0;
    EXPECT_EQ (open_private_file_for_writing (second.c_str()), nullptr);

    EXPECT_GT (others_on (sub), 0u);
    EXPECT_GT (others_on (file), 0u);
    EXPECT_EQ (content_of (file), "data");
}
