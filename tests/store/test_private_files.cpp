// SPDX-License-Identifier: GPL-3.0-or-later
// The files that list the user's accounts are the user's alone: the database with its
// journal, the settings and the exports are created 0600 in 0700 folders whatever the
// umask, and files an older version left open to others are closed at the next access.
#include "tests/store/store_test_support.h"
#include "store/Database.h"
#include "store/DatabaseLocation.h"
#include "store/ExportFile.h"
#include "store/SettingsStore.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Uses lstat, so a symbolic link is reported itself and not the file it points to. The mask
    // drops the file type and keeps the permission bits; -1, for a path that cannot be examined,
    // equals no mode.
    int modeOf (const juce::File& file)
    {
        struct stat info
        {};

        if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return -1;

        return (int) (info.st_mode & 07777);
    }

    // chmod sets exactly these bits, whereas the mode given when a file is created is reduced by
    // the umask.
    void setMode (const juce::File& file, int mode)
    {
        ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode), 0) << file.getFullPathName();
    }

    /** The umask of a careless session: everything readable by everyone. */
    struct OpenUmask
    {
        OpenUmask() : previous (umask (0)) {}
        ~OpenUmask() { umask (previous); }
        mode_t previous;
    };
}

TEST (PrivateFiles, ANewDatabaseAndItsFolderAreTheUsersAlone)
{
    ScopedHome home;
    OpenUmask everyone;

    const auto file = databaseFile();
    qobj_db store;
    ASSERT_TRUE (store.open (file).wasOk());

    EXPECT_EQ (modeOf (file.getParentDirectory()), 0700);
    EXPECT_EQ (modeOf (file), 0600);

    // Whatever journal SQLite writes beside the file follows the file's mode.
    ASSERT_TRUE (store.execute ("PRAGMA journal_mode = WAL"));
    // A write is needed for the journal to have content. The store stays open during the checks,
    // because SQLite normally removes both companion files when the last connection closes.
    ASSERT_TRUE (store.execute ("INSERT INTO CGROUP (TITLE, ICON_ID) VALUES ('Work', 'e8d162bc4')"));

    for (auto* suffix : { "-wal", "-shm" })
    {
        const auto companion = file.getSiblingFile (file.getFileName() + suffix);
        ASSERT_TRUE (companion.existsAsFile()) << suffix;
        EXPECT_EQ (modeOf (companion), 0600) << suffix;
    }
}

TEST (PrivateFiles, AnOpenDatabaseFromEarlierIsClosedToOthersAtOpen)
{
    ScopedHome home;
    const auto file = databaseFile();
    {
        // Creates a proper database first and closes it, so that only the modes are changed
        // afterwards and the six default groups can be counted again.
        qobj_db store;
        ASSERT_TRUE (store.open (file).wasOk());
    }

    // As an older version left them, with a journal a crash left behind.
    const auto journal = file.getSiblingFile (file.getFileName() + "-journal");
    ASSERT_TRUE (journal.create().wasOk());
    setMode (file.getParentDirectory(), 0755);
    setMode (file, 0644);
    setMode (journal, 0664);

    qobj_db store;
    ASSERT_TRUE (store.open (databaseFile()).wasOk());
    EXPECT_EQ (store.countGroups(), 6) << "the data is untouched";
    EXPECT_EQ (modeOf (file.getParentDirectory()), 0700);
    EXPECT_EQ (modeOf (file), 0600);

    // The journal is empty and SQLite may remove it on opening, so its mode is checked only if it
    // is still there.
    if (journal.existsAsFile())
    {
        EXPECT_EQ (modeOf (journal), 0600);
    }
}

TEST (PrivateFiles, ADatabaseOpenedElsewhereKeepsItsFolderButNotItsOpenMode)
{
    TempFolder temp;
    OpenUmask everyone;
    setMode (temp.folder, 0755);

    const auto file = temp.folder.getChildFile ("elsewhere.quorvel");
    {
        qobj_db store;
        ASSERT_TRUE (store.open (file).wasOk());
    }
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (modeOf (temp.folder), 0755) << "a folder the user chose is the user's business";

    // Only group and other bits go: an owner's read-only file stays read-only.
    setMode (file, 0444);
    qobj_db store;
    // Whether a read-only file can be opened is not the question here; only the mode it is left
    // with counts.
    juce::ignoreUnused (store.open (file));
    EXPECT_EQ (modeOf (file), 0400);
}

TEST (PrivateFiles, SettingsAreTheUsersAloneWhoeverWritesThemFirst)
{
    ScopedHome home;
    OpenUmask everyone;

    const auto file = settingsFile();
    EXPECT_EQ (readSetting (setting_keys::enterpriseServer), juce::String());
    EXPECT_FALSE (file.getParentDirectory().exists()) << "reading alone creates nothing";

    writeSetting (setting_keys::enterpriseServer, "sync.example.org");
    EXPECT_EQ (modeOf (file.getParentDirectory()), 0700);
    EXPECT_EQ (modeOf (file), 0600);

    // Every save replaces the file with a new one: that one is private too.
    {
        // The block ends the group before the mode and the stored value are checked.
        SettingsGroup group;
        group.write (setting_keys::defaultPasswordLength, 20);
    }
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (readSetting (setting_keys::defaultPasswordLength), "20");
}

TEST (PrivateFiles, OpenSettingsFromEarlierAreClosedToOthersAtTheNextAccess)
{
    ScopedHome home;
    writeSetting (setting_keys::enterpriseServer, "sync.example.org");

    const auto file = settingsFile();
    setMode (file.getParentDirectory(), 0755);
    setMode (file, 0644);

    // A read is enough to close both the folder and the file; nothing is written between setting
    // the open modes and checking them.
    EXPECT_EQ (readSetting (setting_keys::enterpriseServer), "sync.example.org");
    EXPECT_EQ (modeOf (file.getParentDirectory()), 0700);
    EXPECT_EQ (modeOf (file), 0600);
}

TEST (PrivateFiles, ExportsAreTheUsersAloneAlsoWhenTheyReplaceAnOpenFile)
{
    TempFolder temp;
    OpenUmask everyone;
    setMode (temp.folder, 0755);

    qobj_db store;
    ASSERT_TRUE (store.open (temp.folder.getChildFile ("source.quorvel")).wasOk());

    const struct
    {
        const char* what;
        int earlierMode;   // -1: no earlier file
    } cases[] = {
        { "new file", -1 },
        { "replacing an open file", 0644 },
        { "replacing a private file", 0600 },
        { "replacing a file open to everyone", 0666 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = temp.folder.getChildFile ("backup.quorvel_export");
        // Clears the previous round's result, so the case without an earlier file really starts
        // with none.
        target.deleteFile();

        if (c.earlierMode >= 0)
        {
            ASSERT_TRUE (target.replaceWithText ("earlier"));
            // Set after writing, so the earlier file has exactly this mode whatever it was created
            // with. The export must end at 0600 in every case and not take over the mode of the
            // file it replaces.
            setMode (target, c.earlierMode);
        }

        ASSERT_TRUE (exportAllToFile (store, target));
        EXPECT_EQ (modeOf (target), 0600);
        EXPECT_NE (target.loadFileAsString(), "earlier");
        // The pattern also matches names that merely start with "backup", so a temporary file
        // named after the target would raise the count above one.
        EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "backup*").size(), 1) << "no temporary left";
    }
}

TEST (PrivateFiles, AnExportReplacesALinkAtTheTargetInsteadOfWritingThroughIt)
{
    TempFolder temp;
    qobj_db store;
    ASSERT_TRUE (store.open (temp.folder.getChildFile ("source.quorvel")).wasOk());

    const auto elsewhere = temp.folder.getChildFile ("someone-elses-file");
    ASSERT_TRUE (elsewhere.replaceWithText ("not yours"));
    setMode (elsewhere, 0644);

    const auto target = temp.folder.getChildFile ("backup.quorvel_export");
    // The target is now only a name for the other file. Opening it for writing would overwrite
    // that file, so the export has to put a new file in the link's place.
    ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (exportAllToFile (store, target));
    EXPECT_EQ (elsewhere.loadFileAsString(), "not yours");
    EXPECT_EQ (modeOf (elsewhere), 0644);
    EXPECT_FALSE (target.isSymbolicLink());
    // As modeOf does not follow links, this is the mode of the new file itself.
    EXPECT_EQ (modeOf (target), 0600);
}
