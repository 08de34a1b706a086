// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer for private files: exclusive creation that no planted name can
// redirect, and closing files and folders of the user's own to others.
#include "core/private_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A scratch folder for one test, removed with its contents when the test ends, also after a failed
// assertion.
struct Folder
{
    Folder()
    {
        std::string pattern = "/tmp/quorvel_private_file_XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
        // afterwards.
        path = mkdtemp (pattern.data()) != nullptr ? pattern : "";
        EXPECT_FALSE (path.empty());
    }

    ~Folder()
    {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::string at (const char* name) const { return path + "/" + name; }

    std::string path;
};

// lstat looks at the name itself and does not follow a link, so a dangling link still has a mode
// and -1 means that nothing could be found there. The mask drops the file type and keeps the
// permission bits.
int modeOf (const std::string& path)
{
    struct stat info
    {};
    return lstat (path.c_str(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

std::string contentOf (const std::string& path)
{
    std::ifstream in (path);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

void writeText (const std::string& path, const char* text, mode_t mode)
{
    // The temporary stream is closed at the end of this statement, so the text is written before
    // the mode changes. chmod then sets the exact mode, which the umask cannot reduce.
    std::ofstream (path) << text;
    ASSERT_EQ (chmod (path.c_str(), mode), 0);
}

// Clears the umask so that it cannot hide a mode that is too wide: under 077 even a file requested
// as 0666 would end up as 0600. The umask belongs to the whole process, so the destructor puts the
// old one back.
struct OpenUmask
{
    OpenUmask() : previous (umask (0)) {}
    ~OpenUmask() { umask (previous); }
    mode_t previous;
};
}

TEST (PrivateFile, ANewFileIsCreatedForTheUserAloneWhateverTheUmask)
{
    Folder folder;
    OpenUmask everyone;
    const auto name = folder.at ("new");

    FILE* file = create_private_file (name.c_str());
    ASSERT_NE (file, nullptr);
    std::fputs ("written", file);
    // The content is read back after this call, since text sent to a FILE may wait in its buffer
    // until then.
    EXPECT_EQ (finish_private_file (file), 0);

    EXPECT_EQ (modeOf (name), 0600);
    EXPECT_EQ (contentOf (name), "written");
}

TEST (PrivateFile, CreatingRefusesEveryNameThatIsAlreadyThere)
{
    Folder folder;
    const auto victim = folder.at ("victim");
    writeText (victim, "keep me", 0644);

    const struct
    {
        const char* what;
        const char* name;
        // std::function, because two of the lambdas capture the victim's path and so cannot become
        // plain function pointers.
        std::function<void (const std::string&)> plant;
    } cases[] = {
        { "a file", "file", [] (const std::string& n) { writeText (n, "keep me", 0644); } },
        { "a link to a file", "link", [&] (const std::string& n) { ASSERT_EQ (symlink (victim.c_str(), n.c_str()), 0); } },
        { "a dangling link", "dangling", [&] (const std::string& n) { ASSERT_EQ (symlink ((victim + "-none").c_str(), n.c_str()), 0); } },
        { "a folder", "folder", [] (const std::string& n) { ASSERT_EQ (mkdir (n.c_str(), 0755), 0); } },
        { "a FIFO", "fifo", [] (const std::string& n) { ASSERT_EQ (mkfifo (n.c_str(), 0644), 0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto name = folder.at (c.name);
        c.plant (name);

        // Cleared first, so that an EEXIST left over from an earlier case cannot satisfy the
        // check.
        errno = 0;
        EXPECT_EQ (create_private_file (name.c_str()), nullptr);
        EXPECT_EQ (errno, EEXIST);
    }

    // Refusing is not enough: the file behind the link must also keep its text and its mode.
    EXPECT_EQ (contentOf (victim), "keep me");
    EXPECT_EQ (modeOf (victim), 0644);
    EXPECT_EQ (modeOf (victim + "-none"), -1) << "a dangling link must not create its target";
}

TEST (PrivateFile, OwnFilesAndFoldersLoseOnlyTheirGroupAndOtherAccess)
{
    Folder folder;

    const struct
    {
        // The bits in 077 go and the owner's stay as they were: 0755 becomes 0700, and 0440
        // becomes 0400 without gaining write access.
        int before, after;
    } modes[] = { { 0644, 0600 }, { 0666, 0600 }, { 0755, 0700 }, { 0440, 0400 }, { 0600, 0600 }, { 0604, 0600 } };

    for (const auto& m : modes)
    {
        // Printed in decimal, so a failure for 0644 is traced as 420.
        SCOPED_TRACE (std::to_string (m.before));
        const auto file = folder.at ("file");
        writeText (file, "data", (mode_t) m.before);
        EXPECT_EQ (make_file_private (file.c_str()), 0);
        EXPECT_EQ (modeOf (file), m.after);
        EXPECT_EQ (contentOf (file), "data");

        const auto sub = folder.at ("sub");
        ASSERT_EQ (mkdir (sub.c_str(), 0700), 0);
        // The owner's execute bit is added because a folder needs it to be entered: 0644 is tested
        // as 0744 and must become 0700.
        ASSERT_EQ (chmod (sub.c_str(), (mode_t) (m.before | 0100)), 0);
        EXPECT_EQ (make_folder_private (sub.c_str()), 0);
        EXPECT_EQ (modeOf (sub), m.after | 0100);
        // Removed so that mkdir succeeds for the next row.
        rmdir (sub.c_str());
    }
}

TEST (PrivateFile, ANewFolderIsTheUsersAloneFromTheStart)
{
    Folder folder;
    OpenUmask everyone;
    const auto sub = folder.at ("new");
    // A missing folder is created, unlike a missing file, for which make_file_private() fails with
    // ENOENT.
    EXPECT_EQ (make_folder_private (sub.c_str()), 0);
    EXPECT_EQ (modeOf (sub), 0700);
}

TEST (PrivateFile, WhatIsNotTheUsersOwnOrNotAFileIsLeftAlone)
{
    Folder folder;
    const auto fifo = folder.at ("fifo");
    ASSERT_EQ (mkfifo (fifo.c_str(), 0644), 0);
    // mkfifo's mode is reduced by the umask, so it is set again to make the later comparison
    // exact.
    ASSERT_EQ (chmod (fifo.c_str(), 0644), 0);
    EXPECT_EQ (make_file_private (fifo.c_str()), -1) << "and it does not wait for a writer";
    EXPECT_EQ (modeOf (fifo), 0644);

    const auto sub = folder.at ("sub");
    ASSERT_EQ (mkdir (sub.c_str(), 0755), 0);
    ASSERT_EQ (chmod (sub.c_str(), 0755), 0);
    EXPECT_EQ (make_file_private (sub.c_str()), -1);
    EXPECT_EQ (modeOf (sub), 0755);

    const auto file = folder.at ("file");
    writeText (file, "data", 0644);
    EXPECT_EQ (make_folder_private (file.c_str()), -1);
    EXPECT_EQ (modeOf (file), 0644);

    EXPECT_EQ (make_file_private (folder.at ("missing").c_str()), -1);
    EXPECT_EQ (errno, ENOENT);

    // Giving a file to another user takes root's rights, so this part is skipped for ordinary
    // users.
    if (geteuid() == 0)
    {
        // Another user's file: as root nothing else would stop the change.
        ASSERT_EQ (chown (file.c_str(), 65534, 65534), 0);
        EXPECT_EQ (make_file_private (file.c_str()), -1);
        EXPECT_EQ (errno, EPERM);
        EXPECT_EQ (modeOf (file), 0644);
    }
}
