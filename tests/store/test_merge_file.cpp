// Quorvel tests — merging export files, old and newer store files, cancelled and failing merges.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/merge_test_support.h"
#include "store/ExportFile.h"
#include "store/Identities.h"
#include <regex>

namespace
{
    // Cuts a dump down to the tables of the file format, so that tests can ignore the identity
    // tables, which a merge may fill without changing any of the user's rows.
    std::vector<std::vector<std::string>> specifiedTables (const juce::File& file)
    {
        auto all = dumpAll (file);
        // The first four blocks of the dump are the three tables and sqlite_sequence.
        std::vector<std::vector<std::string>> kept;
        int blocks = 0;

        for (auto& row : all)
        {
            // A row with a single cell that begins with SELECT is the heading of a block. The
            // counter goes up before the test below, so the heading of the fifth block is already
            // left out.
            if (row.size() == 1 && row[0].rfind ("SELECT", 0) == 0)
                ++blocks;

            if (blocks <= 4)
                kept.push_back (row);
        }

        return kept;
    }

    // The second argument of db_scope is a credential's CID when dates are asked for, and a
    // group's GID when credentials are. Mixing them up compiles, as both are plain integers.
    std::string newestOf (Machine& m, juce::int64 cid)
    {
        return db_scope (&m.store, cid).latestRenewal().toStdString();
    }

    // Collects the dates in the order renewalAt gives them, which need not be the order of the
    // calendar. In the histories expected below the last entry is also the newest date.
    std::vector<std::string> historyOf (Machine& m, juce::int64 cid)
    {
        const db_scope scope (&m.store, cid);
        std::vector<std::string> dates;

        for (int i = 0; i < scope.countRenewals(); ++i)
            dates.push_back (scope.renewalAt (i).toStdString());

        return dates;
    }

    // The file name is fixed, so a second export into the same folder would replace the first. A
    // failed export is reported, but the path is returned all the same.
    juce::File exportOf (Machine& m, const juce::File& folder)
    {
        const auto file = folder.getChildFile ("export.quorvel_export");
        EXPECT_TRUE (exportAllToFile (m.store, file));
        return file;
    }

    // The three tables exactly as the file format has them, and a few rows written the
    // way any program following it would.
    const char* const oldFile =
        "CREATE TABLE CGROUP ( GID INTEGER PRIMARY KEY AUTOINCREMENT, P_GID INTEGER, TITLE TEXT, NOTES TEXT, ICON_ID TEXT );"
        "CREATE TABLE CREDENTIAL ( CID INTEGER PRIMARY KEY AUTOINCREMENT, GID INTEGER, HOST TEXT, ACCOUNT TEXT, COMPLEXITY INTEGER, PLENGTH INTEGER );"
        "CREATE TABLE RENEWAL_HISTORY ( RDHID INTEGER PRIMARY KEY AUTOINCREMENT, CID INTEGER, RDATE TEXT );"
        "INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('Forums','c4a062ad7');"
        "INSERT INTO CREDENTIAL (GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH) VALUES (1,'board.example','ann',2,16);"
        "INSERT INTO RENEWAL_HISTORY (CID,RDATE) VALUES (1,'2020-01-01');"
        "INSERT INTO RENEWAL_HISTORY (CID,RDATE) VALUES (1,'2019-05-05');";
}

// Merging a store's own export must find everything present: six groups, two credentials and two
// dates make the 10 in the summary.
TEST (MergeFile, TheStoresOwnExportAddsNothingAndCountsWhatWasPresent)
{
    TempFolder temp;
    Machine m (temp.folder.getChildFile ("db"));
    m.renew (m.credential ("Forums", "board.example"), { "2020-01-01", "2020-02-02" });
    m.credential ("Forums", "other.example");
    const auto file = exportOf (m, temp.folder);
    // Only the tables of the file format are compared here; the identity tables are left out.
    const auto before = specifiedTables (m.file);

    // The second round shows that the first merge left nothing behind that would make the same
    // file look new.
    for (int round = 0; round < 2; ++round)
    {
        const auto merged = mergeExportFile (m.store, file);
        ASSERT_TRUE (merged.wasOk()) << merged.getErrorMessage();
        // Six groups, two credentials, two dates.
        EXPECT_EQ (describeMergeSummary (merged.summary),
                   "0 groups, 0 credentials and 0 renewal dates added; 10 already present");
        EXPECT_EQ (specifiedTables (m.file), before);
    }
}

TEST (MergeFile, AddsOnlyWhatIsMissingAndSaysWhat)
{
    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a")), b (temp.folder.getChildFile ("b"));
    a.renew (a.credential ("Forums", "board.example"), { "2020-01-01", "2020-02-02" });
    a.renew (a.credential ("Work", "mail.example"), { "2021-01-01" });
    a.credential ("Work", "mail.example", "ann", 2, 20);
    // The CID is kept to show further down that the merge adds the date to this very credential
    // and does not replace it by a new one.
    const auto boardOnB = b.credential ("Forums", "board.example");
    b.renew (boardOnB, { "2020-01-01", "2020-03-03" });

    const auto merged = mergeExportFile (b.store, exportOf (a, temp.folder));
    ASSERT_TRUE (merged.wasOk()) << merged.getErrorMessage();
    // Present: six default groups, board and its 2020-01-01. Added: Work, its two
    // credentials, mail's date and board's 2020-02-02.
    EXPECT_EQ (describeMergeSummary (merged.summary),
               "1 group, 2 credentials and 2 renewal dates added; 8 already present");
    // Six default groups and Work: the defaults that come with A's export are matched with B's
    // own.
    EXPECT_EQ (b.store.countGroups(), 7);

    // 2020-02-02 came without recording time and is older than B's 2020-03-03: B's newest stays.
    EXPECT_EQ (historyOf (b, boardOnB), (std::vector<std::string> { "2020-01-01", "2020-02-02", "2020-03-03" }));
    EXPECT_EQ (newestOf (b, boardOnB), "2020-03-03");

    // A plain Import of the same file still adds everything again.
    EXPECT_TRUE (importFile (b.store, temp.folder.getChildFile ("export.quorvel_export")).wasOk());
    // B has seven groups after the merge and the export holds A's seven, none of which a plain
    // import matches, so 14 remain.
    EXPECT_EQ (b.store.countGroups(), 14);
}

// Dates from an export carry no recording time, so their place is decided by comparison. A date
// later than all those in the store goes to the end and becomes the newest; any other goes in
// before the store's newest, which therefore stays. A date the store already has is not added
// again.
TEST (MergeFile, ADateWithoutRecordingTimeIsNewestOnlyWhenLaterThanEveryDate)
{
    struct Case
    {
        std::vector<const char*> fileDates;
        // In the last case 2021-01-01 is later than everything and goes to the end. 2019-06-06 is
        // later than the current newest, 2019-05-05, but not than 2020-01-01, so it goes in before
        // 2019-05-05.
        std::vector<std::string> history;
        std::string newest;
    };

    // The store recorded 2020-01-01 and then went back to 2019-05-05.
    const Case cases[] = {
        { { "2020-01-01", "2019-12-01" }, { "2020-01-01", "2019-12-01", "2019-05-05" }, "2019-05-05" },
        { { "2018-01-01" }, { "2020-01-01", "2018-01-01", "2019-05-05" }, "2019-05-05" },
        { { "2021-01-01" }, { "2020-01-01", "2019-05-05", "2021-01-01" }, "2021-01-01" },
        { { "2021-01-01", "2019-06-06" }, { "2020-01-01", "2019-06-06", "2019-05-05", "2021-01-01" }, "2021-01-01" },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        Machine source (temp.folder.getChildFile ("source"));
        source.renew (source.credential ("Forums", "board.example"), c.fileDates);
        const auto file = exportOf (source, temp.folder);

        Machine m (temp.folder.getChildFile ("db"));
        const auto cid = m.credential ("Forums", "board.example");
        // The older date is recorded second on purpose: the newest date and the latest date
        // differ, so a merge that simply sorted by date would fail.
        m.renew (cid, { "2020-01-01", "2019-05-05" });

        ASSERT_TRUE (mergeExportFile (m.store, file).wasOk());
        EXPECT_EQ (historyOf (m, cid), c.history) << c.fileDates.front();
        EXPECT_EQ (newestOf (m, cid), c.newest);
    }
}

// Opens a file that has only the three original tables, merges an export into it and reads it
// again. It shows that the upgrade leaves the tables' definitions alone and that the merged rows
// can be reached through the ordinary operations.
TEST (MergeFile, AFileFromBeforeIdentitiesIsUpgradedMergedAndStaysReadable)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("old.quorvel");
    ASSERT_TRUE (file.create().wasOk());
    // The connection is a temporary and is gone before the store opens the file. The script sets
    // no user_version, which SQLite then reports as 0, and leaves the ids to the database: Forums
    // becomes group 1 and board.example credential 1.
    RawDb (file).exec (oldFile);

    Machine source (temp.folder.getChildFile ("source"));
    // 2020-01-01 is also in the old file, so of these two dates only 2018-08-08 is new to it.
    source.renew (source.credential ("Forums", "board.example"), { "2020-01-01", "2018-08-08" });
    source.renew (source.credential ("Forums", "new.example"), { "2022-02-02" });
    const auto exportFile = exportOf (source, temp.folder);

    {
        // Opening is what upgrades the file. The block ends both connections, so the checks
        // further down read what was really written.
        Machine old (file);
        RawDb raw (file);
        EXPECT_EQ (raw.number ("PRAGMA user_version"), qobj_db::currentSchemaVersion());
        // SQLite keeps the text of each CREATE TABLE, so a column added to one of these tables
        // would show as a difference here.
        EXPECT_EQ (raw.rows ("SELECT sql FROM sqlite_master WHERE name IN ('CGROUP','CREDENTIAL','RENEWAL_HISTORY') ORDER BY rowid"),
                   (std::vector<std::vector<std::string>> {
                       { "CREATE TABLE CGROUP ( GID INTEGER PRIMARY KEY AUTOINCREMENT, P_GID INTEGER, TITLE TEXT, NOTES TEXT, ICON_ID TEXT )" },
                       { "CREATE TABLE CREDENTIAL ( CID INTEGER PRIMARY KEY AUTOINCREMENT, GID INTEGER, HOST TEXT, ACCOUNT TEXT, COMPLEXITY INTEGER, PLENGTH INTEGER )" },
                       { "CREATE TABLE RENEWAL_HISTORY ( RDHID INTEGER PRIMARY KEY AUTOINCREMENT, CID INTEGER, RDATE TEXT )" } }));

        const auto merged = mergeExportFile (old.store, exportFile);
        ASSERT_TRUE (merged.wasOk()) << merged.getErrorMessage();
        // The source has six default groups, of which the old file knows Forums: five are added.
        // New are new.example with its date and 2018-08-08; present are Forums, board.example and
        // 2020-01-01.
        EXPECT_EQ (describeMergeSummary (merged.summary),
                   "5 groups, 1 credential and 2 renewal dates added; 3 already present");
    }

    // Read again with the unchanged operations, as any program following the file format would.
    Machine reopened (file);
    EXPECT_EQ (reopened.store.countGroups(), 6);
    // Group 1 is Forums, the first group the old file's script inserted.
    const db_scope forums (&reopened.store, 1);
    ASSERT_EQ (forums.countCredentialsInGroup(), 2);
    credential_record board, added;
    ASSERT_TRUE (forums.credentialAt (0, board));
    ASSERT_TRUE (forums.credentialAt (1, added));
    EXPECT_EQ (board.HOST, "board.example");
    // 2018-08-08 is older than what the file had, so it goes in before 2019-05-05, which was
    // recorded last and stays the newest.
    EXPECT_EQ (historyOf (reopened, board.CID), (std::vector<std::string> { "2020-01-01", "2018-08-08", "2019-05-05" }));
    EXPECT_EQ (newestOf (reopened, board.CID), "2019-05-05");
    EXPECT_EQ (added.HOST, "new.example");
    EXPECT_EQ (newestOf (reopened, added.CID), "2022-02-02");
}

TEST (MergeFile, ANewerSchemaVersionIsRefusedAndLeftUntouched)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("newer.quorvel");
    ASSERT_TRUE (file.create().wasOk());
    // The tables are those of a readable old file and only the version is one too high, so the
    // refusal can have no other cause.
    RawDb (file).exec (juce::String (oldFile + juce::String ("PRAGMA user_version = ")
                                     + juce::String (qobj_db::currentSchemaVersion() + 1))
                           .toStdString());

    // Compares the bytes and not the rows, so that even a rewrite which keeps all rows would be
    // noticed.
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    // Uses the database class directly because the result of open is what is being tested.
    qobj_db store;
    const auto opened = store.open (file);
    ASSERT_TRUE (opened.failed());
    EXPECT_TRUE (opened.getErrorMessage().contains ("newer version of Quorvel")) << opened.getErrorMessage();
    EXPECT_TRUE (opened.getErrorMessage().contains (file.getFullPathName())) << opened.getErrorMessage();
    EXPECT_FALSE (store.isOpen());

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (before == after);

    // Merging from it is refused the same way, and the target stays as it was.
    Machine target (temp.folder.getChildFile ("target"));
    // A full dump with all tables, unlike in the export test: a refused merge may not leave even
    // side rows in the target.
    const auto targetBefore = dumpAll (target.file);
    const auto merged = mergeStoreFile (target.store, file);
    EXPECT_TRUE (merged.failed());
    EXPECT_TRUE (merged.getErrorMessage().contains ("newer version")) << merged.getErrorMessage();
    EXPECT_EQ (dumpAll (target.file), targetBefore);
}

// Stops a merge at different points, or lets the database refuse a row, and expects the target to
// be exactly as before. This holds only if all the work of a merge is done in one transaction that
// is rolled back on each of these ways out.
TEST (MergeFile, ACancelledOrFailingMergeLeavesTheStoreAsItWas)
{
    TempFolder temp;
    Machine source (temp.folder.getChildFile ("source"));

    // Twenty credentials with two dates each give the merge enough steps to be stopped in the
    // middle. 2031-01-01 is the date the trigger below refuses.
    for (int i = 0; i < 20; ++i)
        source.renew (source.credential ("Work", "host" + juce::String (i) + ".example"), { "2020-01-01", "2031-01-01" });

    const auto exportFile = exportOf (source, temp.folder);

    struct Case
    {
        const char* what;
        // With 12, the first twelve questions get "no" and the thirteenth "yes".
        int cancelAfter;   // questions answered "no" before a "yes"; -1: never
        const char* trigger;
        ImportResult::Kind kind;
    };

    const Case cases[] = {
        { "cancelled at the start", 0, nullptr, ImportResult::Kind::cancelled },
        { "cancelled halfway", 12, nullptr, ImportResult::Kind::cancelled },
        { "cancelled before the commit", 28, nullptr, ImportResult::Kind::cancelled },
        { "a failing insert", -1,
          "CREATE TRIGGER refuse BEFORE INSERT ON RENEWAL_HISTORY WHEN NEW.RDATE = '2031-01-01'"
          " BEGIN SELECT RAISE (ABORT, 'refused'); END",
          ImportResult::Kind::databaseFailed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder run;
        Machine m (run.folder.getChildFile ("db"));
        // host3.example is also in the export, so the merge has to extend an existing credential
        // as well as add new ones.
        m.renew (m.credential ("Work", "host3.example"), { "2019-01-01" });
        m.credential ("Forums", "board.example");

        if (c.trigger != nullptr)
            RawDb (m.file).exec (c.trigger);

        // Taken after the trigger is in place, so that the trigger belongs to the state compared.
        const auto before = dumpAll (m.file);
        int asked = 0;
        MergeOptions options;
        // The test for a negative number comes first, so nothing is counted when a case never
        // cancels. The function refers to the loop's variables and may only be called within this
        // round.
        options.shouldCancel = [&] { return c.cancelAfter >= 0 && asked++ >= c.cancelAfter; };

        // The file is read with the same question, so counting starts after reading.
        MergeSource incoming;
        ASSERT_TRUE (readExportFileForMerge (exportFile, incoming).wasOk());
        const auto merged = mergeIntoStore (m.store, incoming, options);

        EXPECT_EQ (merged.kind, c.kind) << merged.getErrorMessage();
        EXPECT_TRUE (merged.failed());
        // Needed besides the dump: rows of a transaction still open are not visible to another
        // SQLite connection, so an unfinished merge could look like one that was undone.
        EXPECT_FALSE (m.store.isInTransaction());
        EXPECT_EQ (dumpAll (m.file), before);

        if (c.cancelAfter >= 0)
        {
            // The question with the number cancelAfter + 1 is the first to get "yes"; a higher
            // count would mean that the merge went on asking after that.
            EXPECT_EQ (asked, c.cancelAfter + 1) << "the merge asked until it was told to stop";
        }
    }
}

TEST (MergeFile, SummaryCountsInWords)
{
    MergeSummary one { 1, 1, 1, 1 };
    // Four different numbers, so that two counts swapped in the text would be noticed. The case
    // with ones covers the singular forms.
    MergeSummary many { 2, 14, 31, 120 };
    EXPECT_EQ (describeMergeSummary (one), "1 group, 1 credential and 1 renewal date added; 1 already present");
    EXPECT_EQ (describeMergeSummary (many), "2 groups, 14 credentials and 31 renewal dates added; 120 already present");
}

// Makes rows, stamps them, changes them through the ordinary store operations and stamps again.
// The second stamp has to notice a rename, an edit, a deletion and a new date by itself, and the
// side tables are then compared with the values saved in between.
TEST (MergeFile, IdentitiesFollowWhatTheUnchangedOperationsAddEditAndRemove)
{
    TempFolder temp;
    Machine m (temp.folder.getChildFile ("db"));
    TestClock clock;
    // The identity tables are queried only after this has run, because reading the store for a
    // merge is what brings them up to date with the rows.
    const auto stamp = [&] {
        MergeSource ignored;
        ASSERT_TRUE (readStoreForMerge (m.store, ignored, clock.options()).wasOk());
    };
    RawDb raw (m.file);
    const auto value = [&raw] (const std::string& sql) { return raw.value (sql); };

    // The order of these three matters: they are later fetched by position, with mail.example at 1
    // and gone.example at 2.
    const auto kept = m.credential ("Forums", "board.example");
    const auto edited = m.credential ("Forums", "mail.example");
    const auto removed = m.credential ("Forums", "gone.example");
    m.renew (kept, { "2020-01-01", "2019-01-01" });
    m.renew (edited, { "2020-02-02" });
    m.renew (removed, { "2020-03-03" });
    stamp();

    // Every live row has one identity; a credential's dates are timed in the order recorded.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM GROUP_IDENTITY"), 6);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM CREDENTIAL_IDENTITY"), 3);
    // Two dates for the kept credential and one for each of the others make four. DISTINCT lets
    // the count fall short if two dates shared an identity.
    EXPECT_EQ (raw.number ("SELECT COUNT(DISTINCT UUID) FROM RENEWAL_IDENTITY"), 4);
    // 2020-01-01 was recorded first and so has the smaller time, although it is the later date.
    EXPECT_LT (raw.number ("SELECT RECORDED FROM RENEWAL_IDENTITY WHERE RDATE = '2020-01-01'"),
               raw.number ("SELECT RECORDED FROM RENEWAL_IDENTITY WHERE RDATE = '2019-01-01'"));
    // Group 4 is Forums, the fourth of the default groups. The pattern is that of a random,
    // version 4 UUID in lower case.
    EXPECT_TRUE (std::regex_match (value ("SELECT UUID FROM GROUP_IDENTITY WHERE GID = 4"),
                                   std::regex ("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    const auto forumsIdentity = value ("SELECT UUID FROM GROUP_IDENTITY WHERE GID = 4");
    const auto keptIdentity = value ("SELECT UUID FROM CREDENTIAL_IDENTITY WHERE CID = " + std::to_string (kept));
    const auto editedIdentity = value ("SELECT UUID FROM CREDENTIAL_IDENTITY WHERE CID = " + std::to_string (edited));
    // Saved as identity and time together, because the edit must change the first and keep the
    // second.
    const auto editedDate = raw.rows ("SELECT UUID, RECORDED FROM RENEWAL_IDENTITY WHERE CID = " + std::to_string (edited));
    const auto forumsChanged = raw.number ("SELECT CHANGED FROM GROUP_IDENTITY WHERE GID = 4");

    group_record forums;
    ASSERT_TRUE (m.store.groupById (4, forums));
    forums.TITLE = "Boards";
    ASSERT_TRUE (m.store.updateGroup (forums));

    credential_record mail;
    const db_scope group (&m.store, 4);
    ASSERT_TRUE (group.credentialAt (1, mail));
    mail.PLENGTH = 30;
    // The row keeps its CID, so the changed length is the only sign that it now stands for another
    // credential.
    ASSERT_TRUE (group.updateCredential (mail));

    credential_record gone;
    ASSERT_TRUE (group.credentialAt (2, gone));
    ASSERT_TRUE (group.deleteCredential (gone));
    // Older than all the other dates on purpose: its recording time has to follow from when it was
    // added, not from the date itself.
    m.renew (kept, { "2018-01-01" });
    stamp();

    // A renamed group keeps its identity and is marked changed.
    EXPECT_EQ (value ("SELECT UUID FROM GROUP_IDENTITY WHERE GID = 4"), forumsIdentity);
    EXPECT_EQ (value ("SELECT TITLE FROM GROUP_IDENTITY WHERE GID = 4"), "Boards");
    EXPECT_GT (raw.number ("SELECT CHANGED FROM GROUP_IDENTITY WHERE GID = 4"), forumsChanged);

    // Another length is another credential: new identities, the dates' times kept.
    EXPECT_EQ (value ("SELECT UUID FROM CREDENTIAL_IDENTITY WHERE CID = " + std::to_string (kept)), keptIdentity);
    EXPECT_NE (value ("SELECT UUID FROM CREDENTIAL_IDENTITY WHERE CID = " + std::to_string (edited)), editedIdentity);
    const auto editedDateNow = raw.rows ("SELECT UUID, RECORDED FROM RENEWAL_IDENTITY WHERE CID = " + std::to_string (edited));
    // Must stop the test on failure, since the next lines read the first row.
    ASSERT_EQ (editedDateNow.size(), 1u);
    EXPECT_NE (editedDateNow[0][0], editedDate[0][0]);
    EXPECT_EQ (editedDateNow[0][1], editedDate[0][1]);

    // A deleted credential leaves no side rows behind, though its dates stay in the file.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM CREDENTIAL_IDENTITY WHERE CID = " + std::to_string (removed)), 0);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM RENEWAL_IDENTITY WHERE CID = " + std::to_string (removed)), 0);
    // Deleting a credential leaves its rows in the history table, so the identities must follow
    // the live credentials and not simply the dates found there.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM RENEWAL_HISTORY WHERE CID = " + std::to_string (removed)), 1);

    // A date recorded since is timed after every earlier one.
    EXPECT_GT (raw.number ("SELECT RECORDED FROM RENEWAL_IDENTITY WHERE RDATE = '2018-01-01'"),
               raw.number ("SELECT MAX (RECORDED) FROM RENEWAL_IDENTITY WHERE RDATE <> '2018-01-01'"));
}
