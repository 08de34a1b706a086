// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_test_support.h"
#include "store/Database.h"
#include "store/DatabaseLocation.h"
#include "store/DbScope.h"
#include "store/StoreStartup.h"

namespace
{
    // sqlite_master as SQLite records the three CREATE TABLE statements (it keeps the
    // text without the final semicolon), plus the AUTOINCREMENT bookkeeping table, then
    // the identity side tables with their indexes (schema version 1), the sync tables
    // (schema version 2), the triggers noting written rows (schema version 3) and where
    // a date stands among its credential's dates (schema version 4).
    const std::vector<std::vector<std::string>> expectedSchema = {
        { "table", "CGROUP", "CREATE TABLE CGROUP ( GID INTEGER PRIMARY KEY AUTOINCREMENT, P_GID INTEGER, TITLE TEXT, NOTES TEXT, ICON_ID TEXT )" },
        { "table", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)" },
        { "table", "CREDENTIAL", "CREATE TABLE CREDENTIAL ( CID INTEGER PRIMARY KEY AUTOINCREMENT, GID INTEGER, HOST TEXT, ACCOUNT TEXT, COMPLEXITY INTEGER, PLENGTH INTEGER )" },
        { "table", "RENEWAL_HISTORY", "CREATE TABLE RENEWAL_HISTORY ( RDHID INTEGER PRIMARY KEY AUTOINCREMENT, CID INTEGER, RDATE TEXT )" },
        { "table", "GROUP_IDENTITY", "CREATE TABLE GROUP_IDENTITY ( GID INTEGER PRIMARY KEY, UUID TEXT NOT NULL UNIQUE, RECORDED INTEGER NOT NULL, CHANGED INTEGER NOT NULL, TITLE TEXT NOT NULL, NOTES TEXT NOT NULL, ICON_ID TEXT NOT NULL )" },
        { "index", "sqlite_autoindex_GROUP_IDENTITY_1", "<NULL>" },
        { "index", "GROUP_IDENTITY_TITLE", "CREATE INDEX GROUP_IDENTITY_TITLE ON GROUP_IDENTITY ( TITLE )" },
        { "table", "CREDENTIAL_IDENTITY", "CREATE TABLE CREDENTIAL_IDENTITY ( CID INTEGER PRIMARY KEY, UUID TEXT NOT NULL UNIQUE, RECORDED INTEGER NOT NULL, CHANGED INTEGER NOT NULL, GID INTEGER NOT NULL, HOST TEXT NOT NULL, ACCOUNT TEXT NOT NULL, COMPLEXITY INTEGER NOT NULL, PLENGTH INTEGER NOT NULL )" },
        { "index", "sqlite_autoindex_CREDENTIAL_IDENTITY_1", "<NULL>" },
        { "index", "CREDENTIAL_IDENTITY_KEY", "CREATE INDEX CREDENTIAL_IDENTITY_KEY ON CREDENTIAL_IDENTITY ( GID, HOST, ACCOUNT, COMPLEXITY, PLENGTH )" },
        { "table", "RENEWAL_IDENTITY", "CREATE TABLE RENEWAL_IDENTITY ( RDHID INTEGER PRIMARY KEY, UUID TEXT NOT NULL UNIQUE, RECORDED INTEGER NOT NULL, CID INTEGER NOT NULL, RDATE TEXT NOT NULL , PLACED INTEGER NOT NULL DEFAULT 0)" },
        { "index", "sqlite_autoindex_RENEWAL_IDENTITY_1", "<NULL>" },
        { "index", "RENEWAL_IDENTITY_DATE", "CREATE INDEX RENEWAL_IDENTITY_DATE ON RENEWAL_IDENTITY ( CID, RDATE )" },
        { "table", "SYNC_STATE", "CREATE TABLE SYNC_STATE ( SERVER_KEY TEXT PRIMARY KEY, LAST_SEQ INTEGER NOT NULL )" },
        { "index", "sqlite_autoindex_SYNC_STATE_1", "<NULL>" },
        { "table", "SYNC_WRITTEN", "CREATE TABLE SYNC_WRITTEN ( KIND INTEGER NOT NULL, ID INTEGER NOT NULL, PRIMARY KEY ( KIND, ID ) ) WITHOUT ROWID" },
        { "trigger", "GROUP_IDENTITY_ADDED", "CREATE TRIGGER GROUP_IDENTITY_ADDED AFTER INSERT ON GROUP_IDENTITY WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 0, NEW.GID ); END" },
        { "trigger", "GROUP_IDENTITY_CHANGED", "CREATE TRIGGER GROUP_IDENTITY_CHANGED AFTER UPDATE ON GROUP_IDENTITY WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 0, NEW.GID ); INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 1, CID FROM CREDENTIAL_IDENTITY WHERE GID = NEW.GID AND NEW.UUID <> OLD.UUID; END" },
        { "trigger", "CREDENTIAL_IDENTITY_ADDED", "CREATE TRIGGER CREDENTIAL_IDENTITY_ADDED AFTER INSERT ON CREDENTIAL_IDENTITY WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 1, NEW.CID ); END" },
        { "trigger", "CREDENTIAL_IDENTITY_CHANGED", "CREATE TRIGGER CREDENTIAL_IDENTITY_CHANGED AFTER UPDATE ON CREDENTIAL_IDENTITY WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 1, NEW.CID ); INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 2, RDHID FROM RENEWAL_IDENTITY WHERE CID = NEW.CID AND NEW.UUID <> OLD.UUID; END" },
        { "trigger", "RENEWAL_IDENTITY_ADDED", "CREATE TRIGGER RENEWAL_IDENTITY_ADDED AFTER INSERT ON RENEWAL_IDENTITY WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 2, NEW.RDHID ); END" },
        { "trigger", "RENEWAL_IDENTITY_CHANGED", "CREATE TRIGGER RENEWAL_IDENTITY_CHANGED AFTER UPDATE ON RENEWAL_IDENTITY WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 2, NEW.RDHID ); END" },
        { "table", "SYNC_TOMBSTONE", "CREATE TABLE SYNC_TOMBSTONE ( UUID TEXT PRIMARY KEY, KIND INTEGER NOT NULL, PARENT TEXT NOT NULL, DELETED INTEGER NOT NULL )" },
        { "index", "sqlite_autoindex_SYNC_TOMBSTONE_1", "<NULL>" },
        { "table", "SYNC_KNOWN", "CREATE TABLE SYNC_KNOWN ( UUID TEXT PRIMARY KEY, PRINT TEXT NOT NULL ) WITHOUT ROWID" },
        { "table", "STORE_CHANGE", "CREATE TABLE STORE_CHANGE ( KIND INTEGER NOT NULL, ID INTEGER NOT NULL, PRIMARY KEY ( KIND, ID ) ) WITHOUT ROWID" },
        { "index", "CREDENTIAL_IDENTITY_RECORDED", "CREATE INDEX CREDENTIAL_IDENTITY_RECORDED ON CREDENTIAL_IDENTITY ( RECORDED )" },
        { "index", "RENEWAL_IDENTITY_RECORDED", "CREATE INDEX RENEWAL_IDENTITY_RECORDED ON RENEWAL_IDENTITY ( RECORDED )" },
        { "trigger", "STORE_CHANGE_GROUP_ADDED", "CREATE TRIGGER STORE_CHANGE_GROUP_ADDED AFTER INSERT ON CGROUP BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, NEW.GID ), ( 4, NEW.GID ); END" },
        { "trigger", "STORE_CHANGE_GROUP_EDITED", "CREATE TRIGGER STORE_CHANGE_GROUP_EDITED AFTER UPDATE ON CGROUP BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, OLD.GID ), ( 0, NEW.GID ); INSERT OR IGNORE INTO STORE_CHANGE SELECT 4, OLD.GID WHERE OLD.GID IS NOT NEW.GID; INSERT OR IGNORE INTO STORE_CHANGE SELECT 4, NEW.GID WHERE OLD.GID IS NOT NEW.GID; END" },
        { "trigger", "STORE_CHANGE_GROUP_REMOVED", "CREATE TRIGGER STORE_CHANGE_GROUP_REMOVED AFTER DELETE ON CGROUP BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, OLD.GID ), ( 4, OLD.GID ); END" },
        { "trigger", "STORE_CHANGE_CREDENTIAL_ADDED", "CREATE TRIGGER STORE_CHANGE_CREDENTIAL_ADDED AFTER INSERT ON CREDENTIAL BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, NEW.CID ), ( 5, NEW.CID ); END" },
        { "trigger", "STORE_CHANGE_CREDENTIAL_EDITED", "CREATE TRIGGER STORE_CHANGE_CREDENTIAL_EDITED AFTER UPDATE ON CREDENTIAL BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, OLD.CID ), ( 1, NEW.CID ); INSERT OR IGNORE INTO STORE_CHANGE SELECT 5, OLD.CID WHERE OLD.CID IS NOT NEW.CID OR OLD.GID IS NOT NEW.GID; INSERT OR IGNORE INTO STORE_CHANGE SELECT 5, NEW.CID WHERE OLD.CID IS NOT NEW.CID OR OLD.GID IS NOT NEW.GID; END" },
        { "trigger", "STORE_CHANGE_CREDENTIAL_REMOVED", "CREATE TRIGGER STORE_CHANGE_CREDENTIAL_REMOVED AFTER DELETE ON CREDENTIAL BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, OLD.CID ), ( 5, OLD.CID ); END" },
        { "trigger", "STORE_CHANGE_RENEWAL_ADDED", "CREATE TRIGGER STORE_CHANGE_RENEWAL_ADDED AFTER INSERT ON RENEWAL_HISTORY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, NEW.RDHID ); END" },
        { "trigger", "STORE_CHANGE_RENEWAL_EDITED", "CREATE TRIGGER STORE_CHANGE_RENEWAL_EDITED AFTER UPDATE ON RENEWAL_HISTORY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, OLD.RDHID ), ( 2, NEW.RDHID ); END" },
        { "trigger", "STORE_CHANGE_RENEWAL_REMOVED", "CREATE TRIGGER STORE_CHANGE_RENEWAL_REMOVED AFTER DELETE ON RENEWAL_HISTORY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, OLD.RDHID ); END" },
        { "trigger", "STORE_CHANGE_GROUP_IDENTITY_EDITED", "CREATE TRIGGER STORE_CHANGE_GROUP_IDENTITY_EDITED AFTER UPDATE ON GROUP_IDENTITY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, OLD.GID ), ( 0, NEW.GID ); END" },
        { "trigger", "STORE_CHANGE_GROUP_IDENTITY_REMOVED", "CREATE TRIGGER STORE_CHANGE_GROUP_IDENTITY_REMOVED AFTER DELETE ON GROUP_IDENTITY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, OLD.GID ); END" },
        { "trigger", "STORE_CHANGE_CREDENTIAL_IDENTITY_ADDED", "CREATE TRIGGER STORE_CHANGE_CREDENTIAL_IDENTITY_ADDED AFTER INSERT ON CREDENTIAL_IDENTITY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, NEW.CID ), ( 5, NEW.CID ); END" },
        { "trigger", "STORE_CHANGE_CREDENTIAL_IDENTITY_EDITED", "CREATE TRIGGER STORE_CHANGE_CREDENTIAL_IDENTITY_EDITED AFTER UPDATE ON CREDENTIAL_IDENTITY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, OLD.CID ), ( 1, NEW.CID ); INSERT OR IGNORE INTO STORE_CHANGE SELECT 5, OLD.CID WHERE OLD.CID IS NOT NEW.CID; INSERT OR IGNORE INTO STORE_CHANGE SELECT 5, NEW.CID WHERE OLD.CID IS NOT NEW.CID; END" },
        { "trigger", "STORE_CHANGE_CREDENTIAL_IDENTITY_REMOVED", "CREATE TRIGGER STORE_CHANGE_CREDENTIAL_IDENTITY_REMOVED AFTER DELETE ON CREDENTIAL_IDENTITY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, OLD.CID ), ( 5, OLD.CID ); END" },
        { "trigger", "STORE_CHANGE_RENEWAL_IDENTITY_EDITED", "CREATE TRIGGER STORE_CHANGE_RENEWAL_IDENTITY_EDITED AFTER UPDATE ON RENEWAL_IDENTITY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, OLD.RDHID ), ( 2, NEW.RDHID ); END" },
        { "trigger", "STORE_CHANGE_RENEWAL_IDENTITY_REMOVED", "CREATE TRIGGER STORE_CHANGE_RENEWAL_IDENTITY_REMOVED AFTER DELETE ON RENEWAL_IDENTITY BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, OLD.RDHID ); END" },
        { "index", "RENEWAL_IDENTITY_PLACED", "CREATE INDEX RENEWAL_IDENTITY_PLACED ON RENEWAL_IDENTITY ( PLACED )" },
    };

    // The columns follow groupsQuery: GID, P_GID, TITLE, NOTES, ICON_ID. RawDb shows SQL NULL as
    // "<NULL>", so these rows differ from one written by insertGroup, which stores 0 and empty
    // texts in the same columns (see group 7 in the test of files without a groups table).
    const std::vector<std::vector<std::string>> expectedDefaultGroups = {
        { "1", "<NULL>", "Social Media", "<NULL>", "b0d88b97b" },
        { "2", "<NULL>", "Homebanking", "<NULL>", "8fdcd626d" },
        { "3", "<NULL>", "Online Shopping", "<NULL>", "587d11248" },
        { "4", "<NULL>", "Forums", "<NULL>", "c4a062ad7" },
        { "5", "<NULL>", "Databases", "<NULL>", "d52abae8f" },
        { "6", "<NULL>", "eMails", "<NULL>", "c769a72fc" },
    };

    // Rows of sqlite_master come in the order in which the objects were created, so the order of
    // expectedSchema is part of the check. The sql column is the statement's own text, so even a
    // changed space in a CREATE statement fails the comparison. Automatic indexes have no text,
    // and a column added with ALTER TABLE is spliced in before the closing bracket, as PLACED is.
    const char* const schemaQuery = "SELECT type,name,sql FROM sqlite_master ORDER BY rowid";
    const char* const groupsQuery = "SELECT GID,P_GID,TITLE,NOTES,ICON_ID FROM CGROUP ORDER BY GID";
}

TEST (DatabaseLocation, LivesInQuorvelFolderUnderTheUsersConfigFolder)
{
    // The redirected home must be in place before databaseFile() is called, since the path is
    // built from it.
    ScopedHome home;
    const auto expected = home.home.folder.getChildFile (".config/Quorvel/default_db.quorvel");

    EXPECT_EQ (databaseFile(), expected);
    EXPECT_TRUE (expected.getParentDirectory().isDirectory()) << "the folder is created on demand";
}

TEST (DatabaseOpen, FirstOpenCreatesExactlyTheSchemaAndSixDefaultGroups)
{
    ScopedHome home;
    const auto file = databaseFile();
    // databaseFile() prepares the folder but not the file, so what is found below was made by
    // open().
    ASSERT_FALSE (file.exists());

    {
        // The block destroys the store before the file is examined, so the checks see what is on
        // disk rather than the state of a live connection.
        qobj_db store;
        ASSERT_TRUE (store.open (file).wasOk());
        EXPECT_TRUE (store.isOpen());
    }

    ASSERT_TRUE (file.existsAsFile());
    RawDb raw (file);
    EXPECT_EQ (raw.rows (schemaQuery), expectedSchema);
    // user_version is an integer SQLite keeps in the file header for the application's use; here
    // it records the schema version, the last of the four steps listed above expectedSchema.
    EXPECT_EQ (raw.number ("PRAGMA user_version"), 4);
    EXPECT_EQ (raw.rows (groupsQuery), expectedDefaultGroups);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM CREDENTIAL"), 0);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM RENEWAL_HISTORY"), 0);
}

TEST (DatabaseOpen, DefaultGroupReadsWithZeroParentAndEmptyNotes)
{
    TempFolder temp;
    qobj_db store;
    ASSERT_TRUE (store.open (temp.folder.getChildFile ("db")).wasOk());

    group_record group;
    // The stale values show that groupAt writes both fields even where the row holds NULL: 77
    // becomes 0 and the old notes become empty. A record reused in a loop therefore carries
    // nothing of these fields over from the previous group.
    group.P_GID = 77;
    group.NOTES = "stale";
    ASSERT_TRUE (store.groupAt (0, group));
    EXPECT_EQ (group.GID, 1);
    EXPECT_EQ (group.P_GID, 0);
    EXPECT_EQ (group.NOTES, juce::String());
    EXPECT_EQ (group.TITLE, "Social Media");
}

TEST (DatabaseOpen, SecondOpenAddsNothingAndDeletedGroupsStayDeleted)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("default_db.quorvel");

    {
        qobj_db store;
        ASSERT_TRUE (store.open (file).wasOk());

        // deleteGroup needs only the GID. The six default groups have the ids 1 to 6 because they
        // are the first rows of an AUTOINCREMENT table.
        for (int gid = 1; gid <= 6; ++gid)
        {
            group_record group;
            group.GID = gid;
            ASSERT_TRUE (store.deleteGroup (group));
        }
    }

    {
        qobj_db store;
        ASSERT_TRUE (store.open (file).wasOk());
        // Whether default groups are written depends on the CGROUP table being absent, not on it
        // being empty. A count of 6 here would mean that groups the user removed come back at the
        // next start.
        EXPECT_EQ (store.countGroups(), 0);
    }

    RawDb raw (file);
    EXPECT_EQ (raw.rows (schemaQuery), expectedSchema);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM CGROUP"), 0);
}

TEST (DatabaseOpen, FileWithoutTheGroupsTableReceivesTheSchemaAndDefaultGroups)
{
    // A crash between SQLite creating the file and the schema's commit leaves an empty
    // file; opening it "as existing" would make every later insert fail silently.
    struct Case
    {
        const char* what;
        // Prepares the file before the store sees it. It returns void because ASSERT_TRUE, used
        // inside the lambdas, contains a plain return.
        std::function<void (const juce::File&)> make;
        // Rows expected in NOTES_OF_SOMEONE after the open; an empty list means the case has no
        // such table and the query is skipped.
        std::vector<std::vector<std::string>> otherTables;
    };

    // SQLite takes a zero-length file for a valid empty database, so both cases open without an
    // error and differ only in whether a foreign table is there to be kept.
    const Case cases[] = {
        { "zero-length file", [] (const juce::File& f) { ASSERT_TRUE (f.create().wasOk()); }, {} },
        { "database with another table only", [] (const juce::File& f) {
             ASSERT_TRUE (f.create().wasOk());
             RawDb (f).exec ("CREATE TABLE NOTES_OF_SOMEONE (X TEXT); INSERT INTO NOTES_OF_SOMEONE VALUES ('kept')");
         },
          { { "kept" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto file = temp.folder.getChildFile ("default_db.quorvel");
        c.make (file);
        // A failed ASSERT inside make leaves only the lambda, not this test, so the file is
        // checked once more here.
        ASSERT_TRUE (file.existsAsFile());

        {
            qobj_db store;
            ASSERT_TRUE (store.open (file).wasOk());
            EXPECT_EQ (store.countGroups(), 6);

            group_record group;
            group.TITLE = "after the crash";
            EXPECT_TRUE (store.insertGroup (group)) << "inserts work from the first start on";
        }

        RawDb raw (file);
        // The foreign table was created first and would come ahead of CGROUP, so it is left out by
        // name. For the zero-length file the filter removes nothing.
        EXPECT_EQ (raw.rows ("SELECT type,name,sql FROM sqlite_master WHERE name <> 'NOTES_OF_SOMEONE' ORDER BY rowid"),
                   expectedSchema);
        auto groups = expectedDefaultGroups;
        // The new group gets id 7, after the six defaults. Its unset fields arrive as 0 and empty
        // texts, not as NULL.
        groups.push_back ({ "7", "0", "after the crash", "", "" });
        EXPECT_EQ (raw.rows (groupsQuery), groups);

        if (! c.otherTables.empty())
        {
            EXPECT_EQ (raw.rows ("SELECT X FROM NOTES_OF_SOMEONE"), c.otherTables);
        }

        // The next start finds the groups table and adds nothing.
        qobj_db again;
        ASSERT_TRUE (again.open (file).wasOk());
        // Six defaults plus the inserted one: a second round of defaults would give 13.
        EXPECT_EQ (again.countGroups(), 7);
    }
}

TEST (DatabaseOpen, AnExistingFileWhoseSchemaCannotBeCreatedIsKept)
{
    // Some other program's database, with a table of one of our names but no groups table.
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("default_db.quorvel");
    ASSERT_TRUE (file.create().wasOk());
    // CGROUP comes before CREDENTIAL in the schema, so the first statement can succeed and the
    // later one meets the table that is already there.
    RawDb (file).exec ("CREATE TABLE CREDENTIAL (X TEXT); INSERT INTO CREDENTIAL VALUES ('theirs')");

    {
        qobj_db store;
        const auto result = store.open (file);
        ASSERT_TRUE (result.failed());
        // The opening words tell which stage failed: the file could be opened, but the schema
        // could not be written. A path that cannot be opened at all gives "cannot open the
        // database" instead, as the startup test below shows.
        EXPECT_TRUE (result.getErrorMessage().startsWith ("cannot create the database")) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains ("already exists")) << result.getErrorMessage();
        EXPECT_FALSE (store.isOpen());
    }

    ASSERT_TRUE (file.existsAsFile()) << "only a file this start created may be removed";
    RawDb raw (file);
    // CREDENTIAL alone is left, so nothing created before the failure remains, CGROUP included:
    // the schema is written as a whole or not at all.
    EXPECT_EQ (raw.rows ("SELECT name FROM sqlite_master"), (std::vector<std::vector<std::string>> { { "CREDENTIAL" } }));
    EXPECT_EQ (raw.rows ("SELECT X FROM CREDENTIAL"), (std::vector<std::vector<std::string>> { { "theirs" } }));
}

TEST (DatabaseOpen, FailureNamesTheFileAndSQLitesReasonAndLeavesTheStoreClosed)
{
    TempFolder temp;
    // A regular file where a folder should be: as root no permission bit stops
    // SQLite, but this path can never be opened.
    const auto blocker = temp.folder.getChildFile ("not_a_folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto file = blocker.getChildFile ("default_db.quorvel");

    qobj_db store;
    const auto result = store.open (file);

    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (file.getFullPathName())) << result.getErrorMessage();
    EXPECT_TRUE (result.getErrorMessage().contains ("unable to open database file")) << result.getErrorMessage();
    EXPECT_FALSE (store.isOpen());
    // After a failed open the store can still be called and gives the same neutral result as one
    // that was not opened.
    EXPECT_EQ (store.countGroups(), 0);
}

TEST (DatabaseOpen, FileThatIsNotADatabaseIsRefused)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("default_db.quorvel");
    // The SQLite header takes the first 100 bytes and starts with a fixed signature. The two
    // literals are joined into one text longer than that, so SQLite has a whole header to read and
    // rejects it by its content.
    ASSERT_TRUE (file.replaceWithText ("this is a text file, long enough to be read as a header by SQLite......."
                                       "........................................................................"));

    qobj_db store;
    // SQLite reads the file lazily, so merely opening a connection to it would succeed; the
    // refusal comes with the first statement open() runs on it.
    const auto result = store.open (file);

    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("file is not a database")) << result.getErrorMessage();
    EXPECT_FALSE (store.isOpen());
    EXPECT_TRUE (file.existsAsFile()) << "a file that was there before is never removed";
}

TEST (DatabaseOpen, FailedSchemaCreationRemovesTheNewFileSoTheNextStartCreatesItAgain)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("default_db.quorvel");
    // SQLite needs a rollback journal beside the file to write the schema; a folder
    // in its place makes the first write fail after the file itself was created.
    const auto journal = temp.folder.getChildFile ("default_db.quorvel-journal");
    ASSERT_TRUE (journal.createDirectory().wasOk());

    {
        qobj_db store;
        const auto result = store.open (file);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (file.getFullPathName())) << result.getErrorMessage();
        EXPECT_FALSE (store.isOpen());
    }

    // Here open() created the file itself, which is what allows it to remove the file after the
    // failure. The tests above with a file that was already there expect the opposite.
    EXPECT_FALSE (file.exists()) << "no half-made database may stay behind";

    // With the obstacle gone the same path must behave as on a first start. A leftover file
    // holding the CGROUP table but no groups would be taken as complete and give 0 instead of 6.
    ASSERT_TRUE (journal.deleteRecursively());
    qobj_db store;
    ASSERT_TRUE (store.open (file).wasOk());
    EXPECT_EQ (store.countGroups(), 6);
}

TEST (DatabaseOpen, OpeningTwiceIsRefused)
{
    TempFolder temp;
    qobj_db store;
    ASSERT_TRUE (store.open (temp.folder.getChildFile ("a")).wasOk());
    // The refusal comes before the second path is touched, so no file b appears, and the first
    // connection keeps serving its groups.
    EXPECT_TRUE (store.open (temp.folder.getChildFile ("b")).failed());
    EXPECT_FALSE (temp.folder.getChildFile ("b").exists());
    EXPECT_EQ (store.countGroups(), 6);
}

//==============================================================================
TEST (StoreStartupDeathTest, UnopenableDatabasePrintsOneLineAndExitsWithStatusOne)
{
    // The threadsafe style runs the test binary again for the child process and repeats this test
    // from its start, instead of going on in a fork of the running process. The lines before
    // EXPECT_EXIT therefore run in the child as well and must be repeatable.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    TempFolder temp;
    const auto blocker = temp.folder.getChildFile ("not_a_folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto file = blocker.getChildFile ("default_db.quorvel");

    // openStoreOrExit must end the process, so the call happens in the child, and the pattern is
    // matched against what it wrote to stderr. The anchors allow no text before or after the
    // message, and .* stands for the temp folder's path.
    EXPECT_EXIT (openStoreOrExit (file), testing::ExitedWithCode (1),
                 // Any path separator, and the CR that Windows' text-mode stderr adds.
                 "^Quorvel: cannot open the database \".*not_a_folder.default_db.quorvel\": unable to open database file\r?\n$");
}

TEST (StoreStartupDeathTest, FailedSchemaCreationExitsWithStatusOne)
{
    // GoogleTest restores its flags after each test, so the style has to be set again here.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("default_db.quorvel");
    // The same obstacle as above: SQLite can open the file but finds a folder where its rollback
    // journal belongs, so the failure is one of creation.
    ASSERT_TRUE (temp.folder.getChildFile ("default_db.quorvel-journal").createDirectory().wasOk());

    EXPECT_EXIT (openStoreOrExit (file), testing::ExitedWithCode (1),
                 "^Quorvel: cannot create the database \".*default_db.quorvel\": .+\n$");
    EXPECT_FALSE (file.exists());
}

TEST (StoreStartup, OpenableDatabaseIsReturnedOpen)
{
    TempFolder temp;
    auto store = openStoreOrExit (temp.folder.getChildFile ("default_db.quorvel"));
    ASSERT_NE (store, nullptr);
    EXPECT_TRUE (store->isOpen());
    EXPECT_EQ (store->countGroups(), 6);
}

TEST (DatabaseOpen, AVersionOneFileGetsTheSyncTablesAndKeepsItsIdentities)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("v1.quorvel");

    {
        // The file starts as a current one and is then stripped of what versions 2 to 4 added. The
        // index on PLACED goes before the column because SQLite refuses to drop a column that is
        // indexed.
        qobj_db store;
        ASSERT_TRUE (store.open (file).wasOk());
    }

    // What version 1 wrote: the identity tables, no sync tables, nothing noting writes.
    RawDb (file).exec ("DROP INDEX RENEWAL_IDENTITY_PLACED; ALTER TABLE RENEWAL_IDENTITY DROP COLUMN PLACED;"
                       "DROP TABLE STORE_CHANGE; DROP INDEX CREDENTIAL_IDENTITY_RECORDED; DROP INDEX RENEWAL_IDENTITY_RECORDED;");

    // Dropping the table STORE_CHANGE does not remove these triggers, since they belong to other
    // tables. The last underscore in the pattern stands for one character, so the bare table name
    // would not match, and only triggers have names of this form, so no type filter is needed. The
    // names are all read before the first drop.
    for (auto& trigger : RawDb (file).rows ("SELECT name FROM sqlite_master WHERE name LIKE 'STORE_CHANGE_%'"))
        RawDb (file).exec ("DROP TRIGGER " + trigger[0] + ";");

    // The identity row goes in last, after GROUP_IDENTITY_ADDED is dropped: that trigger would
    // fire on the insert and look for SYNC_STATE, which is gone by then. The row's values are GID
    // 1, the UUID, RECORDED 5, CHANGED 6 and then the title, notes and icon id.
    RawDb (file).exec ("DROP TABLE SYNC_STATE; DROP TABLE SYNC_WRITTEN; DROP TABLE SYNC_TOMBSTONE; DROP TABLE SYNC_KNOWN;"
                       "PRAGMA user_version = 1;"
                       "DROP TRIGGER GROUP_IDENTITY_ADDED; DROP TRIGGER GROUP_IDENTITY_CHANGED; DROP TRIGGER CREDENTIAL_IDENTITY_ADDED;"
                       "DROP TRIGGER CREDENTIAL_IDENTITY_CHANGED; DROP TRIGGER RENEWAL_IDENTITY_ADDED; DROP TRIGGER RENEWAL_IDENTITY_CHANGED;"
                       "INSERT INTO GROUP_IDENTITY VALUES (1, 'kept-identity', 5, 6, 'Social Media', '', 'b0d88b97b');");

    qobj_db store;
    ASSERT_TRUE (store.open (file).wasOk());
    RawDb raw (file);
    EXPECT_EQ (raw.number ("PRAGMA user_version"), 4);
    // What was stripped stood at the end of the creation order, behind RENEWAL_IDENTITY_DATE, so
    // adding it again yields the same list as for a new file. PLACED must also end up at the same
    // place in its table's text.
    EXPECT_EQ (raw.rows ("SELECT type,name,sql FROM sqlite_master ORDER BY rowid"), expectedSchema);
    // One row with RECORDED still 5: the upgrade keeps the old identity and writes none for the
    // other five groups.
    EXPECT_EQ (raw.rows ("SELECT UUID, RECORDED FROM GROUP_IDENTITY"), (std::vector<std::vector<std::string>> { { "kept-identity", "5" } }));
}
