// Quorvel tests — syncs that used to leave machines apart: file-merged dates, merges after a deletion, groups met by title, equal credentials.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/sync_content.h"
#include "tests/store/sync/sync_test_support.h"
#include "store/ExportFile.h"

namespace
{
    MergeOptions mergeAt (juce::int64 nowMs)
    {
        MergeOptions options;
        options.now = [nowMs] { return nowMs; };
        return options;
    }

    /** An export file, written by the export from a store of its own, holding one group
        (with one credential and its dates, unless host is empty) beside the defaults.
    */
    juce::File exportFile (const TempFolder& temp, const juce::String& name, const juce::String& group,
                           const juce::String& host, const std::vector<const char*>& dates)
    {
        const auto sourceFile = temp.folder.getChildFile (name + ".source");
        Machine source (sourceFile);

        if (host.isEmpty())
            source.group (group);
        else
            source.renew (source.credential (group, host), dates);

        const auto file = temp.folder.getChildFile (name + ".quorvel_export");
        EXPECT_TRUE (exportAllToFile (source.store, file));
        return file;
    }

    void mergeOk (Machine& machine, const juce::File& file, juce::int64 nowMs)
    {
        const auto merged = mergeExportFile (machine.store, file, mergeAt (nowMs));
        ASSERT_TRUE (merged.wasOk()) << merged.getErrorMessage();
    }

    std::string newestOf (Machine& machine, const juce::String& group, const juce::String& host)
    {
        return db_scope (&machine.store, machine.credential (group, host)).latestRenewal().toStdString();
    }

    /** Equal content on both machines, and one more sync on each moves nothing. */
    void expectSettled (Machine& a, Machine& b, const Vault& vault, juce::int64 nowMs)
    {
        const auto content = contentOf (a.store);
        EXPECT_EQ (content, contentOf (b.store));
        EXPECT_TRUE (content.duplicates.empty()) << content.duplicates.front();

        for (auto* machine : { &a, &b })
        {
            const auto before = dumpAll (machine->file);
            EXPECT_EQ (describeSyncReport (syncOk (*machine, vault, at (nowMs))), "already in step");
            EXPECT_EQ (dumpAll (machine->file), before);
        }
    }

    void renameGroup (Machine& machine, const juce::String& title, const juce::String& newTitle)
    {
        group_record g;
        ASSERT_TRUE (machine.store.groupById (machine.group (title), g));
        g.TITLE = newTitle;
        ASSERT_TRUE (machine.store.updateGroup (g));
    }

    /** Brings the store's identities up to date at nowMs, as any merge does first. */
    void noticeAt (Machine& machine, juce::int64 nowMs)
    {
        const auto merged = mergeIntoStore (machine.store, MergeSource {}, mergeAt (nowMs));
        ASSERT_TRUE (merged.wasOk()) << merged.getErrorMessage();
    }

    void changeAccount (Machine& machine, const juce::String& group, const juce::String& host, const juce::String& from,
                        const juce::String& to)
    {
        credential_record c;
        c.CID = machine.credential (group, host, from);
        c.GID = machine.group (group);
        c.HOST = host;
        c.ACCOUNT = to;
        c.COMPLEXITY = 2;
        c.PLENGTH = 16;
        ASSERT_TRUE (db_scope (&machine.store, c.GID).updateCredential (c));
    }

    const char* const host = "shop.example";
}

TEST (SyncConverge, DatesMergedFromAFileBeforeTheNewestLeaveItNewestOnEveryMachine)
{
    TempFolder temp;
    Vault vault ("convergeolder");
    Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1"));
    m0.renew (m0.credential ("Forums", host), { "2024-12-24" });
    syncOk (m0, vault, at (1'000'000));
    syncOk (m1, vault, at (1'100'000));

    mergeOk (m1, exportFile (temp, "older", "Forums", host, { "2019-03-09", "2019-11-02" }), 2'000'000);
    EXPECT_EQ (newestOf (m1, "Forums", host), "2024-12-24");
    syncOk (m1, vault, at (2'100'000));
    syncOk (m0, vault, at (2'200'000));
    syncOk (m1, vault, at (2'300'000));

    for (auto* machine : { &m0, &m1 })
    {
        EXPECT_EQ (newestOf (*machine, "Forums", host), "2024-12-24");
        EXPECT_EQ (db_scope (&machine->store, machine->credential ("Forums", host)).countRenewals(), 3);
    }

    expectSettled (m0, m1, vault, 3'000'000);
}

TEST (SyncConverge, DatesMergedOrRenewedAfterAnotherMachinesDeletionKeepTheCredential)
{
    // The merge runs after the deletion, so its dates are recorded after it, as a
    // renewal's would be; a date from a file that is not the latest goes before the newest.
    const struct
    {
        const char* date;
        bool fromFile;
        const char* newest;
    } cases[] = {
        { "2025-01-01", true, "2025-01-01" },
        { "2020-01-01", true, "2024-01-01" },
        { "2025-01-01", false, "2025-01-01" },
        { "2020-01-01", false, "2020-01-01" },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.date) + (c.fromFile ? " merged from a file" : " renewed"));
        TempFolder temp;
        Vault vault ("convergedeleted" + juce::String (++n));
        Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1"));
        m0.renew (m0.credential ("Forums", host), { "2024-01-01" });
        syncOk (m0, vault, at (1'000'000));
        syncOk (m1, vault, at (1'100'000));

        credential_record gone;
        gone.CID = m1.credential ("Forums", host);
        ASSERT_TRUE (db_scope (&m1.store, m1.group ("Forums")).deleteCredential (gone));
        syncOk (m1, vault, at (2'000'000));

        if (c.fromFile)
            mergeOk (m0, exportFile (temp, "later", "Forums", host, { c.date }), 3'000'000);
        else
            m0.renew (m0.credential ("Forums", host), { c.date });

        syncOk (m0, vault, at (3'100'000));
        syncOk (m1, vault, at (3'200'000));
        syncOk (m0, vault, at (3'300'000));

        for (auto* machine : { &m0, &m1 })
        {
            const auto content = contentOf (machine->store);
            EXPECT_EQ (content.credentials, 1u) << content.text();
            EXPECT_EQ (newestOf (*machine, "Forums", host), c.newest);
            EXPECT_TRUE (db_scope (&machine->store, machine->credential ("Forums", host)).hasRenewal ("2024-01-01"));
            EXPECT_TRUE (db_scope (&machine->store, machine->credential ("Forums", host)).hasRenewal (c.date));
        }

        expectSettled (m0, m1, vault, 4'000'000);
    }
}

TEST (SyncConverge, AGroupRenamedOntoAnotherTitleBeforeTheFirstSyncStaysASecondGroup)
{
    TempFolder temp;
    Vault vault ("convergetwotitles");
    Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1"));
    syncOk (m0, vault, at (1'000'000));
    renameGroup (m1, "Online Shopping", "Forums");
    syncOk (m1, vault, at (2'000'000));
    syncOk (m0, vault, at (2'100'000));

    for (juce::int64 round = 0; round < 2; ++round)
    {
        syncOk (m1, vault, at (3'000'000 + round * 1000));
        syncOk (m0, vault, at (3'000'500 + round * 1000));
    }

    // m1 held two groups titled "Forums": so does every machine, and the server.
    EXPECT_EQ (contentOf (m0.store).countTitled ("Forums"), 2);
    EXPECT_EQ (contentOf (m1.store).countTitled ("Forums"), 2);
    EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.groups WHERE title = 'Forums' AND NOT deleted"), 2);
    EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.groups WHERE NOT deleted"), (juce::int64) contentOf (m0.store).groups.size());
    expectSettled (m0, m1, vault, 4'000'000);
}

TEST (SyncConverge, AGroupKnownToTheServerIsNeverTakenOverByANewGroupOfItsOldTitle)
{
    // Which of two identities sorts first is random: several runs.
    for (int run = 0; run < 6; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));
        TempFolder temp;
        Vault vault ("convergebank" + juce::String (run));
        Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1"));
        m0.renew (m0.credential ("Bank", "bank.example"), { "2023-01-01" });
        syncOk (m0, vault, at (1'000'000));
        syncOk (m1, vault, at (1'100'000));

        renameGroup (m1, "Bank", "Old Bank");
        mergeOk (m1, exportFile (temp, "bank", "Bank", {}, {}), 2'000'000);

        for (juce::int64 round = 0; round < 2; ++round)
        {
            syncOk (m1, vault, at (3'000'000 + round * 1000));
            syncOk (m0, vault, at (3'000'500 + round * 1000));
        }

        for (auto* machine : { &m0, &m1 })
        {
            const auto content = contentOf (machine->store);
            EXPECT_EQ (content.countTitled ("Bank"), 1) << content.text();
            EXPECT_EQ (content.countTitled ("Old Bank"), 1) << content.text();
            EXPECT_EQ (content.groups.count ("Bank [b0d88b97b/] { }"), 1u) << content.text();
        }

        expectSettled (m0, m1, vault, 4'000'000);
    }
}

TEST (SyncConverge, MachinesLeftApartByAnEarlierVersionAgreeAfterTheUpgrade)
{
    // What an earlier version left behind in the first case: m1 and the server moved
    // 2024-12-24 after the two merged dates, m0 kept its earlier time, so m0's newest
    // was 2019-11-02. Built here by hand, then taken back to the earlier schemas.
    TempFolder temp;
    Vault vault ("convergeheal");
    Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1"));
    m0.renew (m0.credential ("Forums", host), { "2024-12-24", "2019-03-09", "2019-11-02" });
    syncOk (m0, vault, at (1'000'000));
    syncOk (m1, vault, at (1'100'000));

    const auto cid = m1.credential ("Forums", host);
    RawDb (m1.file).exec ("UPDATE RENEWAL_IDENTITY SET RECORDED = RECORDED + 10 WHERE RDATE = '2024-12-24';"
                          "UPDATE RENEWAL_HISTORY SET RDHID = RDHID + 100 WHERE RDATE = '2024-12-24';"
                          "UPDATE RENEWAL_IDENTITY SET RDHID = RDHID + 100 WHERE RDATE = '2024-12-24';");
    ASSERT_TRUE (PostgresServer::instance().psql ("UPDATE quorvel.renewals SET recorded = recorded + 10 WHERE rdate = '2024-12-24';"
                                                  "ALTER TABLE quorvel.renewals DROP COLUMN placed; DROP TABLE quorvel.sync_lock;"
                                                  "UPDATE quorvel.schema_version SET version = 1;",
                                                  vault.database));

    for (auto* machine : { &m0, &m1 })
        RawDb (machine->file).exec ("UPDATE SYNC_KNOWN SET PRINT = (SELECT r.RECORDED || char (31) || c.UUID || char (31) || r.RDATE"
                                    " FROM RENEWAL_IDENTITY AS r JOIN CREDENTIAL_IDENTITY AS c ON c.CID = r.CID WHERE r.UUID = SYNC_KNOWN.UUID)"
                                    " WHERE UUID IN (SELECT UUID FROM RENEWAL_IDENTITY);"
                                    "DELETE FROM SYNC_WRITTEN; DELETE FROM STORE_CHANGE;"
                                    "DROP INDEX RENEWAL_IDENTITY_PLACED; ALTER TABLE RENEWAL_IDENTITY DROP COLUMN PLACED;"
                                    "PRAGMA user_version = 3;");

    ASSERT_EQ (db_scope (&m1.store, cid).latestRenewal(), "2024-12-24");
    ASSERT_EQ (newestOf (m0, "Forums", host), "2019-11-02");

    // The first sync after the upgrade takes every row from the server again.
    syncOk (m0, vault, at (2'000'000));
    syncOk (m1, vault, at (2'100'000));
    syncOk (m0, vault, at (2'200'000));

    EXPECT_EQ (RawDb (m0.file).number ("PRAGMA user_version"), qobj_db::currentSchemaVersion());
    EXPECT_EQ (newestOf (m0, "Forums", host), "2024-12-24");
    EXPECT_EQ (newestOf (m1, "Forums", host), "2024-12-24");
    expectSettled (m0, m1, vault, 3'000'000);
}

TEST (SyncConverge, AGroupMetByTitleOnItsFirstSyncTakesARenameMadeBeforeIt)
{
    // m1 meets the default "Databases" by title on its first sync, after m0 renamed it
    // but before m0 sent the rename: m1 never edited the group, so the rename reaches it
    // (its own later identity time is no edit) and is not sent back undone.
    TempFolder temp;
    Vault vault ("convergerename");
    Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1"));
    syncOk (m0, vault, at (1'000'000));
    renameGroup (m0, "Databases", "Work");
    noticeAt (m0, 2'000'000);
    syncOk (m1, vault, at (3'000'000));
    syncOk (m0, vault, at (4'000'000));
    syncOk (m1, vault, at (5'000'000));
    syncOk (m0, vault, at (6'000'000));

    for (auto* machine : { &m0, &m1 })
    {
        const auto content = contentOf (machine->store);
        EXPECT_EQ (content.countTitled ("Work"), 1) << content.text();
        EXPECT_EQ (content.countTitled ("Databases"), 0) << content.text();
    }

    expectSettled (m0, m1, vault, 7'000'000);
}

TEST (SyncConverge, ACredentialKeptByALaterRenewalJoinsAnEqualCredentialMadeMeanwhile)
{
    // m2 edits the account (the old credential is deleted), m0 edits it back (an equal
    // credential of another identity), m1 renews the old one after the deletion: one
    // credential remains everywhere, with every date; the renewal stays the newest.
    for (const char* renewed : { "2025-01-01", "2020-01-01" })
    {
        SCOPED_TRACE (renewed);
        TempFolder temp;
        Vault vault ("convergetwins" + juce::String (renewed).removeCharacters ("-"));
        Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1")), m2 (temp.folder.getChildFile ("m2"));
        m0.renew (m0.credential ("Forums", host), { "2024-01-01" });
        syncOk (m0, vault, at (1'000'000));
        syncOk (m1, vault, at (1'100'000));
        syncOk (m2, vault, at (1'200'000));

        changeAccount (m2, "Forums", host, "ann", "bob");
        syncOk (m2, vault, at (2'000'000));
        syncOk (m0, vault, at (2'500'000));
        changeAccount (m0, "Forums", host, "bob", "ann");
        syncOk (m0, vault, at (3'000'000));

        m1.renew (m1.credential ("Forums", host), { renewed });
        syncOk (m1, vault, at (4'000'000));

        for (juce::int64 round = 0; round < 2; ++round)
            for (auto* machine : { &m0, &m1, &m2 })
                syncOk (*machine, vault, at (5'000'000 + round * 1000 + (machine == &m0 ? 0 : machine == &m1 ? 100
                                                                                                             : 200)));

        for (auto* machine : { &m0, &m1, &m2 })
        {
            const auto content = contentOf (machine->store);
            EXPECT_TRUE (content.duplicates.empty()) << content.text() << content.duplicates.front();
            EXPECT_EQ (content.credentials, 1u) << content.text();
            const auto cid = machine->credential ("Forums", host);
            EXPECT_TRUE (db_scope (&machine->store, cid).hasRenewal ("2024-01-01"));
            EXPECT_EQ (db_scope (&machine->store, cid).latestRenewal(), renewed);
        }

        EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.credentials WHERE NOT deleted"), 1);
        EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.renewals WHERE NOT deleted"), 2);
        expectSettled (m0, m1, vault, 6'000'000);
        expectSettled (m1, m2, vault, 6'100'000);
    }
}

TEST (SyncConverge, TwoEqualCredentialsInOneGroupBecomeOneOnEveryMachine)
{
    // Another program adds the same credential again, with a date of its own. Which of
    // the two identities sorts first (and so stays) is random: several runs, so that the
    // other machines sometimes have to move the dates they hold to the one that stays.
    for (int run = 0; run < 6; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));
        TempFolder temp;
        Vault vault ("convergeequal" + juce::String (run));
        Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1"));
        m0.renew (m0.credential ("Forums", host), { "2023-01-01", "2024-01-01" });
        syncOk (m0, vault, at (1'000'000));
        syncOk (m1, vault, at (1'100'000));

        const auto gid = std::to_string (m1.group ("Forums"));
        RawDb (m1.file).exec ("INSERT INTO CREDENTIAL (GID, HOST, ACCOUNT, COMPLEXITY, PLENGTH) VALUES (" + gid
                              + ", 'shop.example', 'ann', 2, 16);"
                                "INSERT INTO RENEWAL_HISTORY (CID, RDATE) VALUES (last_insert_rowid(), '2020-06-01');");
        ASSERT_FALSE (contentOf (m1.store).duplicates.empty());

        for (juce::int64 round = 0; round < 2; ++round)
        {
            syncOk (m1, vault, at (2'000'000 + round * 1000));
            syncOk (m0, vault, at (2'000'500 + round * 1000));
        }

        for (auto* machine : { &m0, &m1 })
        {
            const auto content = contentOf (machine->store);
            EXPECT_TRUE (content.duplicates.empty()) << content.text() << content.duplicates.front();
            EXPECT_EQ (content.credentials, 1u) << content.text();
            EXPECT_EQ (content.dates, 3u) << content.text();
            // The other program's date was recorded last: it is the newest.
            EXPECT_EQ (newestOf (*machine, "Forums", host), "2020-06-01");
        }

        EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.credentials WHERE NOT deleted"), 1);
        EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.renewals WHERE NOT deleted"), 3);
        expectSettled (m0, m1, vault, 3'000'000);
    }
}

TEST (SyncConverge, ACredentialMovedOutOfAGroupBeforeTheGroupIsDeletedStaysOnEveryMachine)
{
    // m1 moves the credential to another group, then deletes the group it was in, all
    // before its next sync; the server still has the credential in that group. The
    // deletion never held it: it stays, in its new group, with its dates, everywhere.
    for (const bool bySql : { false, true })
    {
        SCOPED_TRACE (bySql ? "group deleted by another program" : "group deleted");
        TempFolder temp;
        Vault vault (juce::String ("convergemoved") + (bySql ? "sql" : "store"));
        Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1"));
        m0.renew (m0.credential ("Forums", host), { "2023-01-01", "2024-01-01" });
        syncOk (m0, vault, at (1'000'000));
        syncOk (m1, vault, at (1'100'000));

        credential_record moved;
        moved.CID = m1.credential ("Forums", host);
        moved.GID = m1.group ("Social Media");
        moved.HOST = host;
        moved.ACCOUNT = "ann";
        moved.COMPLEXITY = 2;
        moved.PLENGTH = 16;
        ASSERT_TRUE (db_scope (&m1.store, m1.group ("Forums")).updateCredential (moved));

        group_record forums;
        ASSERT_TRUE (m1.store.groupById (m1.group ("Forums"), forums));

        if (bySql)
            RawDb (m1.file).exec ("DELETE FROM CGROUP WHERE GID = " + std::to_string (forums.GID));
        else
            ASSERT_TRUE (m1.store.deleteGroup (forums));

        syncOk (m1, vault, at (2'000'000));
        syncOk (m0, vault, at (2'100'000));
        syncOk (m1, vault, at (2'200'000));

        for (auto* machine : { &m0, &m1 })
        {
            const auto content = contentOf (machine->store);
            EXPECT_EQ (content.countTitled ("Forums"), 0) << content.text();
            EXPECT_EQ (content.credentials, 1u) << content.text();
            EXPECT_EQ (content.dates, 2u) << content.text();
            EXPECT_EQ (newestOf (*machine, "Social Media", host), "2024-01-01");
        }

        EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.credentials WHERE NOT deleted"), 1);
        EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.renewals WHERE NOT deleted"), 2);
        expectSettled (m0, m1, vault, 3'000'000);
    }
}

TEST (SyncConverge, AGroupDeletionTakesTheCredentialsInTheGroupWhereItIsApplied)
{
    // m2 moves the credential from "Forums" into "Bank" while m1 deletes "Bank". When the
    // deletion reaches m2 first, the credential is in "Bank" there: it goes with it on
    // every machine, unless m0 renewed it after the deletion (then it stays, and so does
    // "Bank"). When the move reaches the server first, m1's deletion meets a credential
    // that was never in "Bank" on m1: it stays where m1 has it, in "Forums", with any
    // date m0 recorded meanwhile.
    const struct
    {
        const char* name;
        bool moveSentFirst, renewedAfter;
        int banks;
        size_t credentials, dates;
        const char* group;
    } cases[] = {
        { "deletion first", false, false, 0, 0, 0, "" },
        { "deletion first, renewed after it", false, true, 1, 1, 2, "Bank" },
        { "move first", true, false, 0, 1, 1, "Forums" },
        { "move first, renewed after it", true, true, 0, 1, 2, "Forums" },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        Vault vault ("convergemovedin" + juce::String (++n));
        Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1")), m2 (temp.folder.getChildFile ("m2"));
        m0.renew (m0.credential ("Forums", host), { "2023-01-01" });
        m0.renew (m0.credential ("Bank", "bank.example"), { "2023-02-01" });
        syncOk (m0, vault, at (1'000'000));
        syncOk (m1, vault, at (1'100'000));
        syncOk (m2, vault, at (1'200'000));

        group_record bank;
        ASSERT_TRUE (m1.store.groupById (m1.group ("Bank"), bank));
        ASSERT_TRUE (m1.store.deleteGroup (bank));

        credential_record moved;
        moved.CID = m2.credential ("Forums", host);
        moved.GID = m2.group ("Bank");
        moved.HOST = host;
        moved.ACCOUNT = "ann";
        moved.COMPLEXITY = 2;
        moved.PLENGTH = 16;
        ASSERT_TRUE (db_scope (&m2.store, m2.group ("Forums")).updateCredential (moved));

        syncOk (c.moveSentFirst ? m2 : m1, vault, at (2'000'000));

        if (c.renewedAfter)
        {
            syncOk (m0, vault, at (2'500'000));
            m0.renew (m0.credential (c.moveSentFirst ? "Bank" : "Forums", host), { "2024-01-01" });
            syncOk (m0, vault, at (3'000'000));
        }

        for (juce::int64 round = 0; round < 2; ++round)
            for (auto* machine : { c.moveSentFirst ? &m1 : &m2, &m0, c.moveSentFirst ? &m2 : &m1 })
                syncOk (*machine, vault, at (4'000'000 + round * 1000 + (machine == &m2 ? 0 : machine == &m0 ? 100
                                                                                                             : 200)));

        for (auto* machine : { &m0, &m1, &m2 })
        {
            const auto content = contentOf (machine->store);
            EXPECT_EQ (content.countTitled ("Bank"), c.banks) << content.text();
            EXPECT_EQ (content.credentials, c.credentials) << content.text();
            EXPECT_EQ (content.dates, c.dates) << content.text();

            if (c.credentials > 0)
            {
                EXPECT_EQ (db_scope (&machine->store, machine->credential (c.group, host)).countRenewals(), (int) c.dates)
                    << content.text();
            }
        }

        EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.credentials WHERE NOT deleted"), (juce::int64) c.credentials);
        expectSettled (m0, m1, vault, 5'000'000);
        expectSettled (m1, m2, vault, 5'100'000);
    }
}

TEST (SyncConverge, ACredentialAnEarlierVersionSentAsDeletedButKeptComesBackWithItsDates)
{
    // What an earlier version could leave: m1 sent the deletion of a credential it still
    // held (the server deleted it and its dates) and forgot that the server had it, but
    // still took the server to hold its dates. m1 sends it back as live: with its dates.
    TempFolder temp;
    Vault vault ("convergerevived");
    Machine m0 (temp.folder.getChildFile ("m0")), m1 (temp.folder.getChildFile ("m1"));
    m0.renew (m0.credential ("Forums", host), { "2023-01-01", "2024-01-01" });
    syncOk (m0, vault, at (1'000'000));
    syncOk (m1, vault, at (1'100'000));

    ASSERT_TRUE (PostgresServer::instance().psql ("UPDATE quorvel.credentials SET deleted = true, deleted_at = 1500000;"
                                                  "UPDATE quorvel.renewals SET deleted = true, deleted_at = 1500000;",
                                                  vault.database));
    const auto lastSeq = vault.number ("SELECT GREATEST ((SELECT max (seq) FROM quorvel.groups),"
                                       " (SELECT max (seq) FROM quorvel.credentials), (SELECT max (seq) FROM quorvel.renewals))");
    const std::string forgotten = "DELETE FROM SYNC_KNOWN WHERE UUID IN (SELECT UUID FROM CREDENTIAL_IDENTITY);"
                                  "INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 1, CID FROM CREDENTIAL_IDENTITY;";
    RawDb (m1.file).exec ("UPDATE SYNC_STATE SET LAST_SEQ = " + std::to_string (lastSeq) + ";" + forgotten);

    syncOk (m0, vault, at (2'000'000));
    ASSERT_EQ (contentOf (m0.store).credentials, 0u) << "the server's deletion did not reach m0";
    syncOk (m1, vault, at (2'100'000));
    syncOk (m0, vault, at (2'200'000));

    for (auto* machine : { &m0, &m1 })
    {
        const auto content = contentOf (machine->store);
        EXPECT_EQ (content.credentials, 1u) << content.text();
        EXPECT_EQ (content.dates, 2u) << content.text();
        EXPECT_EQ (newestOf (*machine, "Forums", host), "2024-01-01");
    }

    EXPECT_EQ (vault.number ("SELECT count(*) FROM quorvel.renewals WHERE NOT deleted"), 2);
    expectSettled (m0, m1, vault, 3'000'000);
}
