// Quorvel tests — syncing store files with a real PostgreSQL server: convergence, deletions, no-op syncs.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/sync_test_support.h"

namespace
{
    // Deletes through the store's own call: the scope carries the group and c needs just the CID.
    // The helper returns void because gtest's ASSERT_ macros return from the function they stand
    // in; a failure here ends the helper, and the calling test runs on.
    void deleteCredential (Machine& machine, const juce::String& group, const juce::String& host)
    {
        credential_record c;
        c.CID = machine.credential (group, host);
        ASSERT_TRUE (db_scope (&machine.store, machine.group (group)).deleteCredential (c));
    }

    void deleteGroup (Machine& machine, const juce::String& title)
    {
        group_record g;
        g.GID = machine.group (title);
        ASSERT_TRUE (machine.store.deleteGroup (g));
    }

    // Renames as an edit of the same row, so the group keeps its GID and a sync can carry the new
    // title as a change, not as a second group.
    void renameGroup (Machine& machine, const juce::String& title, const juce::String& newTitle)
    {
        group_record g;
        // The whole row is read first because updateGroup gets the whole record back: a record
        // with just GID and TITLE set would hand over an empty icon and notes.
        ASSERT_TRUE (machine.store.groupById (machine.group (title), g));
        g.TITLE = newTitle;
        ASSERT_TRUE (machine.store.updateGroup (g));
    }

    // Searches the view and leaves the store as it is; machine.credential() would not do here, as
    // the tests also call it to set up new credentials. The view's keys are a title followed by a
    // bracketed part, as in "Forums [c4a062ad7/]", so a bare title is matched as a prefix. A
    // longer title with the same beginning matches too.
    bool hasCredential (Machine& machine, const std::string& groupPrefix, const std::string& key)
    {
        // rfind with position 0 can match at the start alone, so this is a "starts with" test. The
        // search goes on past a matching group that lacks the key.
        for (auto& [title, credentials] : viewOf (machine.store))
            if (title.rfind (groupPrefix, 0) == 0 && credentials.count (key) > 0)
                return true;

        return false;
    }

    bool hasGroup (Machine& machine, const std::string& prefix)
    {
        for (auto& [title, credentials] : viewOf (machine.store))
            if (title.rfind (prefix, 0) == 0)
                return true;

        return false;
    }

    // Keys are host|account|complexity|length. The last three parts are what machine.credential()
    // gives a credential when the test names just group and host.
    const std::string vaultKey = "vault.example|ann|2|16";
    const std::string otherKey = "other.example|ann|2|16";
}

// Pins the wording: counts of zero are left out, one is singular, the last part is joined with
// "and", and a direction with nothing to tell is dropped. With both directions empty the text is
// "already in step".
TEST (ServerSync, ReportsReadForPeople)
{
    const struct
    {
        // The four numbers are groups, credentials, renewal dates and deletions, in that order: {
        // 0, 2, 5, 0 } reads "2 credentials and 5 renewal dates".
        SyncCounts pulled, pushed;
        const char* text;
    } cases[] = {
        { {}, {}, "already in step" },
        { { 0, 2, 5, 0 }, { 0, 0, 0, 1 }, "pulled 2 credentials and 5 renewal dates; pushed 1 deletion" },
        { { 1, 1, 1, 2 }, {}, "pulled 1 group, 1 credential, 1 renewal date and 2 deletions" },
        { {}, { 3, 0, 0, 0 }, "pushed 3 groups" },
    };

    for (auto& c : cases)
    {
        SyncReport report;
        report.pulled = c.pulled;
        report.pushed = c.pushed;
        EXPECT_EQ (describeSyncReport (report), c.text);
    }
}

TEST (ServerSync, ConnectionStringsAreCheckedByLibpq)
{
    // The empty string is valid to libpq, which then takes its defaults; key=value pairs, a URI
    // and a service name are the other accepted forms.
    for (auto* good : { "", "host=/tmp port=5432 dbname=quorvel", "postgresql://alice@db.example.org/quorvel?sslmode=verify-full",
                        "service=quorvel" })
        EXPECT_TRUE (checkConnectionString (good).wasOk()) << good;

    // In turn: no "=" at all, an unknown keyword, a quote that never closes, and an unknown
    // parameter in a URI.
    for (auto* bad : { "nonsense", "frobnicate=1", "host='unterminated", "postgresql://db.example.org/quorvel?frobnicate=1" })
    {
        const auto checked = checkConnectionString (bad);
        EXPECT_TRUE (checked.failed()) << bad;
        // Just the fixed beginning is compared, so the detail that follows it may be worded
        // freely.
        EXPECT_TRUE (checked.getErrorMessage().startsWith ("The server connection string is not valid: ")) << checked.getErrorMessage();
    }
}

TEST (ServerSync, TwoMachinesEditingOfflineEndEqualInEitherOrder)
{
    // Identities are random, and which machine's identity a matched row keeps decides
    // whether a later edit reaches the other machine: a few rounds of each order.
    for (int round = 0; round < 6; ++round)
    {
        // Rounds 0, 2 and 4 let a sync first, rounds 1, 3 and 5 let b.
        const bool aFirst = round % 2 == 0;
        TempFolder temp;
        // A role and database for each round, so no round meets rows of the one before.
        Vault vault ("edits" + juce::String (round));
        Machine a (temp.folder.getChildFile ("a")), b (temp.folder.getChildFile ("b"));

        a.renew (a.credential ("Forums", "board.example"), { "2020-01-01", "2021-01-01" });
        syncOk (a, vault, at (1'000'000));
        syncOk (b, vault, at (1'100'000));
        // Both must start from the same synced content, or the edits below would not be edits of
        // shared rows.
        ASSERT_EQ (viewOf (a.store), viewOf (b.store));

        // Offline on both: a new date on each side, a new credential, a renamed group.
        a.renew (a.credential ("Forums", "board.example"), { "2022-02-02" });
        a.renew (a.credential ("Work", "mail.example"), { "2022-03-03" });
        b.renew (b.credential ("Forums", "board.example"), { "2022-05-05" });
        b.renew (b.credential ("Forums", "other.example", "bob", 3, 20), { "2023-01-01" });
        renameGroup (b, "Databases", "Data");

        auto& first = aFirst ? a : b;
        auto& second = aFirst ? b : a;
        // Three syncs are the least that can do: the first sends its edits, the second takes them
        // and sends its own, and the first has to come back for those.
        syncOk (first, vault, at (2'000'000));
        syncOk (second, vault, at (2'100'000));
        syncOk (first, vault, at (2'200'000));

        const auto view = viewOf (a.store);
        EXPECT_EQ (view, viewOf (b.store));
        // Dates stand in the order they were recorded, not by calendar. An offline date counts
        // from the sync that notices it: with b first, 2022-05-05 gets 2,000,000 and 2022-02-02
        // gets 2,100,000, so the earlier date comes last.
        EXPECT_EQ (view.at ("Forums [c4a062ad7/]").at ("board.example|ann|2|16").first,
                   (std::vector<std::string> { "2020-01-01", "2021-01-01", aFirst ? "2022-02-02" : "2022-05-05",
                                               aFirst ? "2022-05-05" : "2022-02-02" }));
        EXPECT_EQ (view.at ("Forums [c4a062ad7/]").count ("other.example|bob|3|20"), 1u);
        // In a view's entry, first is the list of dates and second the newest one.
        EXPECT_EQ (view.at ("Work [b0d88b97b/]").at ("mail.example|ann|2|16").second, "2022-03-03");
        EXPECT_EQ (view.count ("Data [d52abae8f/]"), 1u);
        // The old title must be gone as well: a rename taken for a new group would leave both.
        EXPECT_EQ (view.count ("Databases [d52abae8f/]"), 0u);
    }
}

TEST (ServerSync, ADeletionTravelsToTheOtherMachine)
{
    TempFolder temp;
    Vault vault ("deletes");
    Machine a (temp.folder.getChildFile ("a")), b (temp.folder.getChildFile ("b"));
    a.renew (a.credential ("Forums", "vault.example"), { "2020-01-01" });
    a.renew (a.credential ("Forums", "other.example"), { "2020-02-02" });
    a.renew (a.credential ("Old", "gone.example"), { "2020-03-03" });
    syncOk (a, vault, at (1'000'000));
    syncOk (b, vault, at (1'100'000));
    // Without this, the checks that the credential is absent later could pass because it never
    // arrived.
    ASSERT_TRUE (hasCredential (b, "Forums", vaultKey));

    deleteCredential (a, "Forums", "vault.example");
    deleteGroup (a, "Old");
    const auto pushed = syncOk (a, vault, at (2'000'000));
    // The credential and its date; the group, its credential and that one's date.
    EXPECT_EQ (pushed.pushed.deletions, 5);
    const auto pulled = syncOk (b, vault, at (2'100'000));
    // What b took is checked exactly by the views below; here it is enough that the report
    // mentions deletions.
    EXPECT_GT (pulled.pulled.deletions, 0);

    EXPECT_FALSE (hasCredential (b, "Forums", vaultKey));
    // The neighbour in the same group shows that the deletion took one credential and not the
    // group's whole content.
    EXPECT_TRUE (hasCredential (b, "Forums", otherKey));
    EXPECT_FALSE (hasGroup (b, "Old"));
    EXPECT_EQ (viewOf (a.store), viewOf (b.store));

    // Nothing comes back on later syncs.
    syncOk (a, vault, at (3'000'000));
    syncOk (b, vault, at (3'100'000));
    EXPECT_FALSE (hasCredential (a, "Forums", vaultKey));
    EXPECT_FALSE (hasGroup (a, "Old"));
    EXPECT_EQ (viewOf (a.store), viewOf (b.store));
}

TEST (ServerSync, ARenewalAfterADeletionKeepsTheCredentialInEitherOrder)
{
    // The deletion is seen at 2,000,000 on machine a, the renewal at 3,000,000 on b;
    // which of them syncs first must not matter.
    const struct
    {
        bool deleteGroupToo, deleterSyncsFirst;
    } cases[] = { { false, true }, { false, false }, { true, true }, { true, false } };

    int n = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.deleteGroupToo ? "group" : "credential") + (c.deleterSyncsFirst ? ", deleter first" : ", renewer first"));
        TempFolder temp;
        Vault vault ("renewal" + juce::String (++n));
        Machine a (temp.folder.getChildFile ("a")), b (temp.folder.getChildFile ("b"));
        a.renew (a.credential ("Shared", "vault.example"), { "2020-01-01" });
        a.renew (a.credential ("Shared", "other.example"), { "2020-02-02" });
        syncOk (a, vault, at (1'000'000));
        syncOk (b, vault, at (1'100'000));

        if (c.deleteGroupToo)
            deleteGroup (a, "Shared");
        else
            deleteCredential (a, "Shared", "vault.example");

        // Made before either machine syncs again, so neither has heard of the other's change. What
        // orders the two is the clock given to each sync, not the moment these lines run.
        b.renew (b.credential ("Shared", "vault.example"), { "2024-06-01" });

        if (c.deleterSyncsFirst)
        {
            syncOk (a, vault, at (2'000'000));
            syncOk (b, vault, at (3'000'000));
            syncOk (a, vault, at (4'000'000));
        }
        else
        {
            // Here a's clock is behind: its deletion reaches the server after the renewal but
            // carries the earlier time, 2,000,000 against 3,000,000, and so must lose. b then
            // syncs to learn what a's deletion did take, and a once more for anything b sent.
            syncOk (b, vault, at (3'000'000));
            syncOk (a, vault, at (2'000'000));
            syncOk (b, vault, at (4'000'000));
            syncOk (a, vault, at (4'100'000));
        }

        for (auto* machine : { &a, &b })
        {
            const auto view = viewOf (machine->store);
            // The group has to survive even where it was deleted itself, since the kept credential
            // needs a group to be in. The ASSERTs on count come before at(), which throws on a
            // missing key.
            ASSERT_EQ (view.count ("Shared [b0d88b97b/]"), 1u);
            const auto& shared = view.at ("Shared [b0d88b97b/]");
            ASSERT_EQ (shared.count (vaultKey), 1u);
            // The date from before the deletion comes back too: the credential is kept whole, not
            // started again with the new date alone.
            EXPECT_EQ (shared.at (vaultKey).first, (std::vector<std::string> { "2020-01-01", "2024-06-01" }));
            EXPECT_EQ (shared.at (vaultKey).second, "2024-06-01");
            // The group's other credential had no later date: it goes with the group.
            EXPECT_EQ (shared.count (otherKey), c.deleteGroupToo ? 0u : 1u);
        }

        EXPECT_EQ (viewOf (a.store), viewOf (b.store));
    }
}

TEST (ServerSync, ASyncWithNothingToDoTransfersNothing)
{
    TempFolder temp;
    Vault vault ("noop");
    Machine a (temp.folder.getChildFile ("a")), b (temp.folder.getChildFile ("b"));
    a.renew (a.credential ("Forums", "vault.example"), { "2020-01-01", "2021-01-01" });
    b.renew (b.credential ("Work", "other.example"), { "2022-01-01" });
    syncOk (a, vault, at (1'000'000));
    syncOk (b, vault, at (1'100'000));
    // a's second sync fetches what b sent; without it the loop below would still find something to
    // pull.
    syncOk (a, vault, at (1'200'000));

    // The highest seq over the three tables is the measure of writes on the server: if it is the
    // same after the loop, the test takes it that no sync wrote a row there.
    const auto seq = vault.number ("SELECT max (seq) FROM (SELECT seq FROM quorvel.groups UNION ALL SELECT seq FROM"
                                   " quorvel.credentials UNION ALL SELECT seq FROM quorvel.renewals) AS s");
    // Guards the comparison below, which would prove nothing if the server held no rows.
    ASSERT_GT (seq, 0);

    // a comes round again after b, to show that b's empty sync left nothing behind for a to fetch.
    for (auto* machine : { &a, &b, &a })
    {
        // The file is compared as well as the report, because a sync could report nothing and
        // still have changed rows.
        const auto before = dumpAll (machine->file);
        const auto report = syncOk (*machine, vault, at (2'000'000));
        EXPECT_TRUE (report.pulled.isEmpty()) << describeSyncReport (report);
        EXPECT_TRUE (report.pushed.isEmpty()) << describeSyncReport (report);
        EXPECT_EQ (describeSyncReport (report), "already in step");
        EXPECT_EQ (dumpAll (machine->file), before);
    }

    EXPECT_EQ (vault.number ("SELECT max (seq) FROM (SELECT seq FROM quorvel.groups UNION ALL SELECT seq FROM"
                             " quorvel.credentials UNION ALL SELECT seq FROM quorvel.renewals) AS s"),
               seq);

    // One renewal moves exactly that.
    a.renew (a.credential ("Forums", "vault.example"), { "2023-03-03" });
    const auto one = syncOk (a, vault, at (3'000'000));
    EXPECT_EQ (describeSyncReport (one), "pushed 1 renewal date");
    EXPECT_EQ (describeSyncReport (syncOk (b, vault, at (3'100'000))), "pulled 1 renewal date");
}

TEST (ServerSync, RowsWrittenByAnotherProgramAreNoticedByTheNextSync)
{
    // Another program knows only the three tables; in the second case it has also
    // dropped the store's triggers, so nothing noted what it wrote.
    for (const bool dropTriggers : { false, true })
    {
        SCOPED_TRACE (dropTriggers ? "triggers dropped" : "triggers in place");
        TempFolder temp;
        Vault vault (dropTriggers ? "plainsqlbare" : "plainsql");
        Machine a (temp.folder.getChildFile ("a")), b (temp.folder.getChildFile ("b"));
        // The ids are taken now because the SQL below addresses these rows by CID: one is deleted,
        // one gets another account and one gets another date.
        const auto gone = a.credential ("Forums", "gone.example");
        const auto edited = a.credential ("Forums", "edit.example");
        const auto kept = a.credential ("Work", "keep.example");
        a.renew (gone, { "2020-01-01" });
        a.renew (edited, { "2020-02-02" });
        a.renew (kept, { "2020-03-03" });
        syncOk (a, vault, at (1'000'000));
        syncOk (b, vault, at (1'100'000));

        juce::String sql;

        // Six tables by three events make 18 names, but a complete store has 16 such triggers, as
        // the last check shows; IF EXISTS passes over the names that are not there.
        if (dropTriggers)
            for (auto* table : { "GROUP", "CREDENTIAL", "RENEWAL", "GROUP_IDENTITY", "CREDENTIAL_IDENTITY", "RENEWAL_IDENTITY" })
                for (auto* event : { "ADDED", "EDITED", "REMOVED" })
                    sql << "DROP TRIGGER IF EXISTS STORE_CHANGE_" << table << "_" << event << ";";

        // Dates are deleted before their credential, so none is left without an owner.
        // last_insert_rowid() must directly follow the INSERT of the new credential; SQLite
        // restores its value after a trigger has run, so it names that credential in both cases.
        // The calls to a.group() run while the text is built, so "Forums" is still found by its
        // old title.
        sql << "DELETE FROM RENEWAL_HISTORY WHERE CID = " << gone << "; DELETE FROM CREDENTIAL WHERE CID = " << gone << ";"
            << "UPDATE CREDENTIAL SET ACCOUNT = 'bob' WHERE CID = " << edited << ";"
            << "UPDATE CGROUP SET TITLE = 'Boards' WHERE GID = " << a.group ("Forums") << ";"
            << "INSERT INTO CREDENTIAL (GID, HOST, ACCOUNT, COMPLEXITY, PLENGTH) VALUES (" << a.group ("Work")
            << ", 'new.example', 'ann', 2, 16);"
            << "INSERT INTO RENEWAL_HISTORY (CID, RDATE) VALUES (last_insert_rowid(), '2024-04-04');"
            << "INSERT INTO RENEWAL_HISTORY (CID, RDATE) VALUES (" << kept << ", '2024-05-05');";

        // Runs on the file itself, past a.store, as another program would.
        RawDb (a.file).exec (sql.toStdString());

        if (dropTriggers)
        {
            // In LIKE, "_" stands for exactly one character, so the pattern needs something after
            // STORE_CHANGE and does not count the table of that name.
            ASSERT_EQ (RawDb (a.file).number ("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'STORE_CHANGE_%'"), 0);
        }

        syncOk (a, vault, at (2'000'000));
        syncOk (b, vault, at (2'100'000));

        const auto view = viewOf (b.store);
        EXPECT_EQ (view.count ("Forums [c4a062ad7/]"), 0u);
        ASSERT_EQ (view.count ("Boards [c4a062ad7/]"), 1u);
        ASSERT_EQ (view.count ("Work [b0d88b97b/]"), 1u);
        const auto& boards = view.at ("Boards [c4a062ad7/]");
        const auto& work = view.at ("Work [b0d88b97b/]");
        EXPECT_EQ (boards.count ("gone.example|ann|2|16"), 0u);
        // The edited account must replace the old one. Finding "ann" here beside "bob" would mean
        // that the edit had arrived as an addition.
        EXPECT_EQ (boards.count ("edit.example|ann|2|16"), 0u);
        ASSERT_EQ (boards.count ("edit.example|bob|2|16"), 1u);
        // The date was recorded under the old account and has to follow the credential through the
        // edit.
        EXPECT_EQ (boards.at ("edit.example|bob|2|16").first, (std::vector<std::string> { "2020-02-02" }));
        ASSERT_EQ (work.count ("new.example|ann|2|16"), 1u);
        EXPECT_EQ (work.at ("new.example|ann|2|16").first, (std::vector<std::string> { "2024-04-04" }));
        ASSERT_EQ (work.count ("keep.example|ann|2|16"), 1u);
        EXPECT_EQ (work.at ("keep.example|ann|2|16").first, (std::vector<std::string> { "2020-03-03", "2024-05-05" }));
        EXPECT_EQ (viewOf (a.store), view);
        // The sync put the triggers back.
        EXPECT_EQ (RawDb (a.file).number ("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'STORE_CHANGE_%'"), 16);
    }
}

TEST (ServerSync, AnotherServerStartsOverCleanly)
{
    TempFolder temp;
    // Two databases with roles of their own on the one test server stand for two servers.
    Vault first ("firstserver"), second ("secondserver");
    Machine a (temp.folder.getChildFile ("a"));
    a.renew (a.credential ("Forums", "vault.example"), { "2020-01-01" });
    syncOk (a, first, at (1'000'000));

    const auto report = syncOk (a, second, at (2'000'000));
    // a had already sent this credential to the first server. A count of 1 shows that what it
    // remembers of one server is not taken to hold for another.
    EXPECT_EQ (report.pushed.credentials, 1);
    EXPECT_EQ (second.number ("SELECT count(*) FROM quorvel.credentials WHERE host = 'vault.example'"), 1);
    // Back to the first: everything is met again by identity, nothing doubles.
    const auto view = viewOf (a.store);
    // The first server still has the rows from 1,000,000, and a has synced elsewhere since. Both
    // sides are checked: a's view is unchanged, and the server has one row for the host, counting
    // deleted ones too.
    syncOk (a, first, at (3'000'000));
    EXPECT_EQ (viewOf (a.store), view);
    EXPECT_EQ (first.number ("SELECT count(*) FROM quorvel.credentials WHERE host = 'vault.example'"), 1);
}
