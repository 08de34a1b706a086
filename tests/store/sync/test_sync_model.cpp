// Quorvel tests — randomized machines merging, renewing, editing, deleting and syncing, then checked against what must hold.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/sync_content.h"
#include "tests/store/sync/sync_test_support.h"
#include "store/sync/ServerSchema.h"
#include <algorithm>
#include <deque>
#include <iostream>
#include <random>

/* Each seed: a few machines (store files) and a fresh vault on the tests' server;
   rounds in which every machine does a few random things — merges an export's
   content, renews, adds, edits, renames, moves credentials between groups and
   deletes, through the store's operations or through plain SQL as another program
   would — and random machines sync. Then every machine syncs twice, and:
   - every machine holds the same groups, credentials and dates (as sets), and every
     credential the same newest date, so the same passwords;
   - the server holds as many live rows as each machine;
   - no credential twice in a group, no date twice in a credential;
   - a further sync moves nothing and changes no row;
   - every date recorded (renewed or merged in) is still there, unless a deletion
     of it, its credential or its group was noticed at or after the time it was.

   The ordinary run takes seeds 1 to 32 in four shards. SyncModel.Replay with
   QUORVEL_SYNC_MODEL_SEED (first seed) and QUORVEL_SYNC_MODEL_SEEDS (how many), and
   optionally QUORVEL_SYNC_MODEL_MACHINES and QUORVEL_SYNC_MODEL_ROUNDS, replays or
   widens a run; scripts/sync-soak.sh runs many seeds. A failing seed prints itself,
   how to replay it, and what its machines did. */

namespace
{
    // Unset and empty variables both give the fallback. Text that is not a number reads as 0, so a
    // mistyped QUORVEL_SYNC_MODEL_SEEDS makes Replay skip.
    int setting (const char* name, int fallback)
    {
        const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
        return text.isNotEmpty() ? text.getIntValue() : fallback;
    }

    // The ordinary run's seeds: shards × seedsPerShard.
    constexpr int shards = 4;
#if defined(__SANITIZE_ADDRESS__)
    constexpr int seedsPerShard = 2;   // every sync is several times slower there
#else
    // Must agree with the range in the opening comment: 4 shards of 8 make seeds 1 to 32. Under
    // the address sanitizer 4 shards of 2 make seeds 1 to 8.
    constexpr int seedsPerShard = 8;
#endif

    // The pools are small so that machines often pick the same thing without knowing of each
    // other: 5 hosts and 2 accounts give 10 keys at one complexity and length. Adding or removing
    // an entry changes what a given seed does.
    const char* const titles[] = { "Social Media", "Homebanking", "Online Shopping", "Forums", "Work", "Bank", "Old Bank" };
    const char* const hosts[] = { "a.example", "b.example", "c.example", "d.example", "e.example" };
    const char* const accounts[] = { "ann", "bob" };
    const char* const icons[] = { "b0d88b97b", "8fdcd626d", "c4a062ad7" };

    /** A date that has to survive: recorded for key at time (once noticed). */
    struct Recorded
    {
        // time stays -1 until noticed() stamps it, because the action itself does not settle which
        // change counts as the newer one.
        std::string key, date;
        juce::int64 time = -1;
    };

    /** A deletion of a whole credential (date empty), of one of its dates, or of a group
        (by identity: it takes whatever credentials are in it where it is applied).
    */
    struct Deleted
    {
        // Which fields are filled decides the reach: key alone is the whole credential, key and
        // date is one date, and group alone is a group, by its UUID.
        std::string key, date, group;
        juce::int64 time = -1;
    };

    // A copy of one row, taken before an action changes the store. cid and gid are used only
    // against the file they were read from; key is what stands for the credential across machines.
    struct Credential
    {
        juce::int64 cid = 0, gid = 0;
        std::string key;
        juce::String host, account;
        int complexity = 2, length = 16;
    };

    /** Every seed syncs as a role of its own in one database: row-level security makes
        each role a vault of its own, and a role is far cheaper to make than a database.
    */
    struct SharedDatabase
    {
        // EXPECT and not ASSERT, since ASSERT returns from the function and cannot be used in a
        // constructor. SET ROLE makes the owner's role the owner of the tables; RESET ROLE gives
        // the connection its own rights back, which newRole() then uses to create roles.
        SharedDatabase() : owner ("syncmodel")
        {
            const auto opened = admin.open (PostgresServer::instance().conninfo ("postgres", owner.database), {});
            EXPECT_TRUE (opened.wasOk()) << opened.getErrorMessage();
            // The tables, as the administrator's set-up makes them for several roles.
            const auto made = admin.script (("SET ROLE " + owner.role + ";\n" + server_sync::serverSchemaScript() + "RESET ROLE;").toRawUTF8());
            EXPECT_TRUE (made.ok()) << made.error();
        }

        /** A new role, trusted on the server's socket like every role of the tests. */
        juce::String newRole()
        {
            // The counter goes up before use, so the first role is syncmodel_1 and no name comes
            // twice from this object.
            const auto role = "syncmodel_" + juce::String (++roles);
            const auto made = admin.script (("CREATE ROLE " + role + " LOGIN;").toRawUTF8());
            EXPECT_TRUE (made.ok()) << made.error();
            return role;
        }

        // Declared before admin, so it is destroyed after it: the connection object goes before
        // the vault whose database it is connected to.
        Vault owner;
        server_sync::PgConnection admin;
        int roles = 0;
    };

    SharedDatabase& sharedDatabase()
    {
        // Made at the first call and shared by all seeds of the process. A skipped Replay never
        // calls this, so it creates neither the database nor its tables.
        static SharedDatabase database;
        return database;
    }

    class ModelRun
    {
    public:
        // Members are initialized in the order of their declaration, so the new role exists and is
        // in conninfo before the body opens the connection. The machines sync with that same
        // conninfo, which is why check() can count this seed's rows through server.
        ModelRun (int seedValue, const TempFolder& temp, int machineCount, int roundCount)
            : seed (seedValue), rounds (roundCount), random ((std::uint32_t) seedValue),
              conninfo (PostgresServer::instance().conninfo (sharedDatabase().newRole(), sharedDatabase().owner.database))
        {
            const auto opened = server.open (conninfo, {});
            EXPECT_TRUE (opened.wasOk()) << opened.getErrorMessage();

            for (int i = 0; i < machineCount; ++i)
                machines.push_back (std::make_unique<Machine> (temp.folder.getChildFile ("m" + juce::String (i))));
        }

        // Changes and syncs are mixed on purpose: a machine that sits out a round's sync carries
        // its changes into later rounds, where they meet newer ones from the others.
        void play()
        {
            for (int round = 0; round < rounds; ++round)
            {
                // pick (3) gives 0, 1 or 2 actions, so with 3 machines and 8 rounds a seed makes
                // about 24 attempts and 12 syncs before the closing passes.
                for (size_t m = 0; m < machines.size(); ++m)
                    for (int n = (int) pick (3); n > 0; --n)
                        act (m);

                for (size_t m = 0; m < machines.size(); ++m)
                    if (pick (2) == 0)
                        sync (m);
            }

            // One pass is not enough: m0 syncs before m1 and m2 have pushed their last changes,
            // and only gets them in the second pass.
            for (int pass = 0; pass < 2; ++pass)
                for (size_t m = 0; m < machines.size(); ++m)
                    sync (m);
        }

        // Relies on play() having ended without a failure, with each machine synced last. The
        // order matters: equality comes first, so that m0 can then stand for all machines in the
        // server counts and in the search for lost dates.
        void check()
        {
            const auto first = contentOf (machines[0]->store);

            for (size_t m = 0; m < machines.size(); ++m)
            {
                const auto content = contentOf (machines[m]->store);
                EXPECT_EQ (content, first) << "m" << m << " differs from m0";
                // The message is built only when the expectation fails, which is when duplicates
                // has a front element to show.
                EXPECT_TRUE (content.duplicates.empty()) << "m" << m << ": " << content.duplicates.front();
            }

            // Row-level security shows this role's rows only: this seed's vault.
            const auto live = server.query ("SELECT (SELECT count(*) FROM quorvel.groups WHERE NOT deleted),"
                                            " (SELECT count(*) FROM quorvel.credentials WHERE NOT deleted),"
                                            " (SELECT count(*) FROM quorvel.renewals WHERE NOT deleted)");
            // ASSERT leaves check() here, as the numbers below cannot be read from a failed query.
            ASSERT_TRUE (live.ok()) << live.error();
            EXPECT_EQ (live.number (0, 0), (juce::int64) first.groups.size()) << "live groups on the server";
            EXPECT_EQ (live.number (0, 1), (juce::int64) first.credentials) << "live credentials on the server";
            EXPECT_EQ (live.number (0, 2), (juce::int64) first.dates) << "live dates on the server";

            for (size_t m = 0; m < machines.size(); ++m)
            {
                // The whole file is compared, not just the content, so a sync that reports nothing
                // moved but rewrites a row of its bookkeeping fails too. The sync gets a new time,
                // so a row that merely took over the current time would show.
                const auto before = dumpAll (machines[m]->file);
                const auto outcome = syncStoreWithServer (machines[m]->file, conninfo, at (tick()));
                ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
                EXPECT_EQ (describeSyncReport (outcome.report), "already in step") << "m" << m;
                EXPECT_EQ (dumpAll (machines[m]->file), before) << "m" << m << " changed in a sync with nothing to do";
            }

            // Pairs of key and date, without the group: a date counts as present whichever group
            // its credential has ended up in.
            std::set<std::pair<std::string, std::string>> present;

            for (auto& [key, date] : datesOf (*machines[0]))
                present.insert ({ key, date });

            for (const auto& r : recorded)
            {
                if (r.time < 0 || present.count ({ r.key, r.date }) > 0)
                    continue;

                // Equal times count as covered. A renewal at 1700000001000 and a deletion at
                // 1700000002000 on one machine, both first noticed by its sync at 1700000003000,
                // carry that same time, so their order is not held against the sync. A deletion
                // noticed before the date was does not excuse the loss.
                const bool covered = std::any_of (deleted.begin(), deleted.end(), [this, &r] (const Deleted& d) {
                    if (d.time < r.time)
                        return false;

                    if (d.group.empty())
                        return d.key == r.key && (d.date.empty() || d.date == r.date);

                    // A group's deletion also takes credentials that the deleting machine never
                    // saw in it, so the question is whether the key was noted in that group on any
                    // machine.
                    return seenIn[d.group].count (r.key) > 0;
                });

                EXPECT_TRUE (covered) << "the date " << r.date << " of " << r.key << ", recorded at " << r.time
                                      << ", is gone though no deletion came after it";
            }
        }

        std::string trace() const
        {
            std::string out;

            for (const auto& line : steps)
                out += "  " + line + "\n";

            return out;
        }

    private:
        //==============================================================================
        size_t pick (size_t n) { return n == 0 ? 0 : (size_t) (random() % n); }

        template <typename T, size_t N>
        const T& pickOf (const T (&items)[N])
        {
            return items[pick (N)];
        }

        // Returns the time after the step, so the first call gives 1700000001000. One clock serves
        // all machines, which is what makes times noted on different ones comparable.
        juce::int64 tick() { return clock += 1000; }

        std::string randomDate()
        {
            // Years run from 2018 to 2024 and days are 1, 8, 15 or 22, so the date exists in every
            // month. That leaves 7 * 12 * 4 = 336 dates, few enough for two machines to hit the
            // same one.
            return juce::String::formatted ("20%02d-%02d-%02d", 18 + (int) pick (7), 1 + (int) pick (12), 1 + 7 * (int) pick (4)).toStdString();
        }

        void log (size_t m, const std::string& what) { steps.push_back ("t=" + std::to_string (clock) + " m" + std::to_string (m) + " " + what); }

        /** Dates and deletions made since the last refresh are noticed by the next one;
            then the groups the machine's credentials are in are noted.
        */
        void noticed (size_t m, juce::int64 time)
        {
            // The key is put together in SQL and has to come out exactly as keyOf() writes it, for
            // example a.example|ann|2|16, or the lookups in check() miss it. Entries are added and
            // not removed, so seenIn also remembers credentials that have since left the group.
            for (auto& row : RawDb (machines[m]->file).rows ("SELECT g.UUID, c.HOST || '|' || c.ACCOUNT || '|' || c.COMPLEXITY"
                                                             " || '|' || c.PLENGTH FROM CREDENTIAL_IDENTITY AS c"
                                                             " JOIN GROUP_IDENTITY AS g ON g.GID = c.GID"))
                seenIn[row[0]].insert (row[1]);

            for (auto* r : pendingRecorded[m])
                r->time = time;

            for (auto* d : pendingDeleted[m])
                d->time = time;

            // Cleared so that the next refresh does not stamp them again: a later time on a date
            // would put it after a deletion that really followed it, and check() would report a
            // loss that is none.
            pendingRecorded[m].clear();
            pendingDeleted[m].clear();
        }

        // For a date put in by an action. It waits in this machine's pending list, without a time,
        // until the machine next syncs or merges.
        void record (size_t m, const std::string& key, const std::string& date)
        {
            recorded.push_back ({ key, date, -1 });
            pendingRecorded[m].push_back (&recorded.back());
        }

        // Callers pass a key, a key and a date, or a group alone; the empty fields tell check()
        // how far the deletion reaches.
        void forget (size_t m, const std::string& key, const std::string& date = {}, const std::string& group = {})
        {
            deleted.push_back ({ key, date, group, -1 });
            pendingDeleted[m].push_back (&deleted.back());
        }

        //==============================================================================
        std::vector<group_record> groupsOf (Machine& machine)
        {
            std::vector<group_record> out;

            for (int i = 0; i < machine.store.countGroups(); ++i)
            {
                group_record g;

                if (machine.store.groupAt (i, g))
                    out.push_back (g);
            }

            return out;
        }

        // The number given to db_scope is a group's GID when credentials are listed and a
        // credential's CID when renewals are, so the two kinds of scope cannot stand in for each
        // other.
        std::vector<Credential> credentialsOf (Machine& machine)
        {
            std::vector<Credential> out;

            for (auto& g : groupsOf (machine))
            {
                const db_scope scope (&machine.store, g.GID);

                for (int j = 0; j < scope.countCredentialsInGroup(); ++j)
                {
                    credential_record c;

                    if (scope.credentialAt (j, c))
                        out.push_back ({ c.CID, g.GID, credentialKey (c), c.HOST, c.ACCOUNT, c.COMPLEXITY, c.PLENGTH });
                }
            }

            return out;
        }

        std::set<std::pair<std::string, std::string>> datesOf (Machine& machine)
        {
            std::set<std::pair<std::string, std::string>> out;

            for (auto& c : credentialsOf (machine))
            {
                const db_scope dates (&machine.store, c.cid);

                for (int k = 0; k < dates.countRenewals(); ++k)
                    out.insert ({ c.key, dates.renewalAt (k).toStdString() });
            }

            return out;
        }

        // Asked before an add, a move and an edit, so that the model does not itself put one key
        // into a group twice and then blame the sync for it.
        bool groupHas (Machine& machine, juce::int64 gid, const std::string& key)
        {
            for (auto& c : credentialsOf (machine))
                if (c.gid == gid && c.key == key)
                    return true;

            return false;
        }

        static std::string keyOf (const juce::String& host, const juce::String& account, int complexity, int length)
        {
            return (host + "|" + account + "|" + juce::String (complexity) + "|" + juce::String (length)).toStdString();
        }

        //==============================================================================
        void act (size_t m)
        {
            auto& machine = *machines[m];
            auto groups = groupsOf (machine);
            auto credentials = credentialsOf (machine);
            const bool bySql = pick (2) == 0;
            tick();

            // Of the 12 numbers, renewing, merging and changing a group have two each; adding,
            // deleting a credential, deleting a group, deleting a date and moving have one. The
            // remaining number, 10, falls to default and edits an account.
            switch (pick (12))
            {
                case 0:
                case 1:
                {
                    if (credentials.empty())
                        return;

                    const auto& c = credentials[pick (credentials.size())];
                    const auto date = randomDate();
                    const db_scope dates (&machine.store, c.cid);

                    // The store would gain nothing from a date it already has, yet record() would
                    // note it with a newer time, as if it had been renewed after a deletion that
                    // in fact came later.
                    if (dates.hasRenewal (date))
                        return;

                    log (m, (bySql ? "sql renew " : "renew ") + c.key + " " + date);

                    if (bySql)
                        RawDb (machine.file).exec ("INSERT INTO RENEWAL_HISTORY (CID, RDATE) VALUES (" + std::to_string (c.cid) + ", '" + date + "')");
                    else
                        EXPECT_TRUE (dates.recordRenewal (date));

                    record (m, c.key, date);
                    return;
                }

                case 2:
                {
                    if (groups.empty())
                        return;

                    const auto& g = groups[pick (groups.size())];
                    const juce::String host = pickOf (hosts), account = pickOf (accounts);
                    // One add in four uses 3 and 20. As complexity and length are part of the key,
                    // a.example|ann|3|20 is a different credential from a.example|ann|2|16 and
                    // both may sit in one group.
                    const int complexity = pick (4) == 0 ? 3 : 2, length = complexity == 3 ? 20 : 16;
                    const auto key = keyOf (host, account, complexity, length);

                    if (groupHas (machine, g.GID, key))
                        return;

                    const auto date = randomDate();
                    log (m, "add " + key + " " + date + " to " + g.TITLE.toStdString());
                    credential_record c;
                    c.HOST = host;
                    c.ACCOUNT = account;
                    c.COMPLEXITY = complexity;
                    c.PLENGTH = length;
                    const auto cid = db_scope (&machine.store, g.GID).insertCredential (c);
                    EXPECT_GT (cid, 0);
                    EXPECT_TRUE (db_scope (&machine.store, cid).recordRenewal (date));
                    record (m, key, date);
                    return;
                }

                case 3:
                case 4:
                    mergeFile (m);
                    return;

                case 5:
                {
                    if (credentials.empty())
                        return;

                    const auto& c = credentials[pick (credentials.size())];
                    log (m, (bySql ? "sql delete " : "delete ") + c.key);

                    // The SQL removes the renewals before the credential, so that no renewal row
                    // is left naming a CID that is gone.
                    if (bySql)
                        RawDb (machine.file).exec ("DELETE FROM RENEWAL_HISTORY WHERE CID = " + std::to_string (c.cid) + "; DELETE FROM CREDENTIAL WHERE CID = " + std::to_string (c.cid));
                    else
                    {
                        credential_record record;
                        record.CID = c.cid;
                        EXPECT_TRUE (db_scope (&machine.store, c.gid).deleteCredential (record));
                    }

                    forget (m, c.key);
                    return;
                }

                case 6:
                {
                    // The extra draw halves the chance, so a group is picked for deletion in about
                    // one action of 24.
                    if (groups.empty() || pick (2) == 0)
                        return;

                    const auto& g = groups[pick (groups.size())];
                    // Read before the deletion, while the GID still leads to the identity. It
                    // comes back empty when the group has no row in GROUP_IDENTITY yet, and then
                    // no deletion by identity is noted.
                    const auto identity = RawDb (machine.file).rows ("SELECT UUID FROM GROUP_IDENTITY WHERE GID = " + std::to_string (g.GID));
                    const auto uuid = identity.empty() ? std::string() : identity[0][0];
                    log (m, (bySql ? "sql delete group " : "delete group ") + g.TITLE.toStdString());

                    if (bySql)
                        RawDb (machine.file).exec ("DELETE FROM CGROUP WHERE GID = " + std::to_string (g.GID));
                    else
                        EXPECT_TRUE (machine.store.deleteGroup (g));

                    // The credentials this machine had in the group are noted one by one from the
                    // list read earlier. The entry by identity after them covers what other
                    // machines put there, such as a credential m1 added that m0 never pulled.
                    for (auto& c : credentials)
                        if (c.gid == g.GID)
                            forget (m, c.key);

                    if (! uuid.empty())
                        forget (m, {}, {}, uuid);

                    return;
                }

                case 7:
                {
                    if (credentials.empty())
                        return;

                    const auto& c = credentials[pick (credentials.size())];
                    const db_scope dates (&machine.store, c.cid);

                    if (dates.countRenewals() == 0)
                        return;

                    // Read as text before the deletion, because both the SQL and forget() need the
                    // date itself and not its position in the list.
                    const auto date = dates.renewalAt ((int) pick ((size_t) dates.countRenewals())).toStdString();
                    log (m, "sql delete date " + date + " of " + c.key);
                    RawDb (machine.file).exec ("DELETE FROM RENEWAL_HISTORY WHERE CID = " + std::to_string (c.cid) + " AND RDATE = '" + date + "'");
                    forget (m, c.key, date);
                    return;
                }

                case 8:
                case 9:
                {
                    if (groups.empty())
                        return;

                    auto g = groups[pick (groups.size())];
                    // Drawn without a look at the existing titles, so a rename can give a group
                    // the title of another one, or its own again. Neither a rename nor a restyle
                    // is noted for check(), since keys and dates do not contain them.
                    const juce::String title = pickOf (titles);

                    // In one case of three the title stays and the icon and notes change instead,
                    // so that two machines can change different fields of one group.
                    if (pick (3) == 0)
                    {
                        g.ICON_ID = pickOf (icons);
                        g.NOTES = "note " + juce::String ((int) pick (3));
                        log (m, "restyle " + g.TITLE.toStdString() + " " + g.ICON_ID.toStdString() + " " + g.NOTES.toStdString());
                        EXPECT_TRUE (machine.store.updateGroup (g));
                        return;
                    }

                    log (m, (bySql ? "sql rename " : "rename ") + g.TITLE.toStdString() + " to " + title.toStdString());

                    if (bySql)
                        RawDb (machine.file).exec ("UPDATE CGROUP SET TITLE = '" + title.toStdString() + "' WHERE GID = " + std::to_string (g.GID));
                    else
                    {
                        g.TITLE = title;
                        EXPECT_TRUE (machine.store.updateGroup (g));
                    }

                    return;
                }

                case 11:
                {
                    if (credentials.empty() || groups.size() < 2)
                        return;

                    const auto& c = credentials[pick (credentials.size())];
                    const auto& g = groups[pick (groups.size())];

                    if (g.GID == c.gid || groupHas (machine, g.GID, c.key))
                        return;

                    // Nothing is recorded or forgotten for a move: the key stays the same, so its
                    // dates must still be found afterwards.
                    log (m, "move " + c.key + " to " + g.TITLE.toStdString());
                    credential_record record;
                    record.CID = c.cid;
                    record.GID = g.GID;
                    record.HOST = c.host;
                    record.ACCOUNT = c.account;
                    record.COMPLEXITY = c.complexity;
                    record.PLENGTH = c.length;
                    // The scope is the group the credential is leaving, while the record's GID
                    // names the one it goes to. The other fields are passed unchanged.
                    EXPECT_TRUE (db_scope (&machine.store, c.gid).updateCredential (record));

                    // In that group now: a deletion of it that reaches this machine takes it.
                    for (auto& row : RawDb (machine.file).rows ("SELECT UUID FROM GROUP_IDENTITY WHERE GID = " + std::to_string (g.GID)))
                        seenIn[row[0]].insert (c.key);

                    return;
                }

                default:
                {
                    if (credentials.empty())
                        return;

                    const auto& c = credentials[pick (credentials.size())];
                    const juce::String account = c.account == "ann" ? "bob" : "ann";
                    // The account is part of the key, so a.example|ann|2|16 becomes
                    // a.example|bob|2|16. If the group already has that one, the edit is dropped.
                    const auto key = keyOf (c.host, account, c.complexity, c.length);

                    if (groupHas (machine, c.gid, key))
                        return;

                    log (m, (bySql ? "sql edit " : "edit ") + c.key + " to " + key);

                    if (bySql)
                        RawDb (machine.file).exec ("UPDATE CREDENTIAL SET ACCOUNT = '" + account.toStdString() + "' WHERE CID = " + std::to_string (c.cid));
                    else
                    {
                        credential_record record;
                        record.CID = c.cid;
                        record.GID = c.gid;
                        record.HOST = c.host;
                        record.ACCOUNT = account;
                        record.COMPLEXITY = c.complexity;
                        record.PLENGTH = c.length;
                        EXPECT_TRUE (db_scope (&machine.store, c.gid).updateCredential (record));
                    }

                    // Another credential now: the old one counts as deleted.
                    forget (m, c.key);
                    return;
                }
            }
        }

        /** An export's content, merged as `import --merge` merges a file. */
        void mergeFile (size_t m)
        {
            auto& machine = *machines[m];
            MergeSource incoming;
            std::string what;

            // One or two groups, each with 0 to 2 credentials of 1 to 3 dates. Nothing stops a
            // title, a credential or a date from coming twice, so a merge also has to cope with
            // repeats inside its own input.
            for (auto groups = 1 + pick (2); groups > 0; --groups)
            {
                MergeGroup group;
                group.title = pickOf (titles);
                group.iconId = pickOf (icons);
                what += " [" + group.title.toStdString() + ":";

                for (auto credentials = pick (3); credentials > 0; --credentials)
                {
                    MergeCredential c;
                    c.host = pickOf (hosts);
                    c.account = pickOf (accounts);
                    c.complexity = 2;
                    c.length = 16;
                    what += " " + c.host.toStdString() + "|" + c.account.toStdString() + " (";

                    for (auto dates = 1 + pick (3); dates > 0; --dates)
                    {
                        const auto date = randomDate();
                        c.renewals.push_back ({ date, {}, {}, {} });
                        what += " " + date;
                    }

                    what += " )";
                    group.credentials.push_back (c);
                }

                incoming.groups.push_back (group);
                what += " ]";
            }

            log (m, "merge" + what);
            // Taken before the merge, as afterwards the dates it brought could not be told from
            // those already there.
            const auto before = datesOf (machine);
            const auto now = clock;
            MergeOptions options;
            // Gives the merge the model's time in place of the real one, so that what it writes
            // can be ordered against the syncs.
            options.now = [now] { return now; };
            const auto merged = mergeIntoStore (machine.store, incoming, options);
            ASSERT_TRUE (merged.wasOk()) << merged.getErrorMessage();
            // A merge refreshes the store like a sync, so changes still pending on this machine
            // get the merge's time.
            noticed (m, now);

            for (auto& group : incoming.groups)
                for (auto& c : group.credentials)
                    for (auto& date : c.renewals)
                    {
                        const auto key = keyOf (c.host, c.account, c.complexity, c.length);

                        // Stamped at once and not left pending, as the merge has already noticed
                        // them. A deletion that was waiting got the same time just above, so it
                        // covers a merged date of the same key.
                        if (before.count ({ key, date.date.toStdString() }) == 0)
                            recorded.push_back ({ key, date.date.toStdString(), now });
                    }
        }

        void sync (size_t m)
        {
            const auto now = tick();
            log (m, "sync");
            const auto outcome = syncStoreWithServer (machines[m]->file, conninfo, at (now));
            ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
            // Uses the time the sync itself was given, so the model and the store date the pending
            // changes alike. If the sync failed, the ASSERT has returned and they stay pending.
            noticed (m, now);

            // QUORVEL_SYNC_MODEL_VERBOSE=1: what each sync left, to follow a failing seed.
            if (setting ("QUORVEL_SYNC_MODEL_VERBOSE", 0) != 0)
                steps.push_back (describeSyncReport (outcome.report).toStdString() + "\n" + contentOf (machines[m]->store).text());
        }

        //==============================================================================
        const int seed, rounds;
        std::mt19937 random;
        const juce::String conninfo;
        server_sync::PgConnection server;
        std::vector<std::unique_ptr<Machine>> machines;
        juce::int64 clock = 1'700'000'000'000;
        // A deque, because the pending lists keep pointers to its elements: push_back leaves those
        // valid, where a vector would move its elements when it grows.
        std::deque<Recorded> recorded;
        std::deque<Deleted> deleted;
        std::map<size_t, std::vector<Recorded*>> pendingRecorded;
        std::map<size_t, std::vector<Deleted*>> pendingDeleted;
        std::map<std::string, std::set<std::string>> seenIn;   // group identity -> credential keys ever in it
        std::vector<std::string> steps;
    };
}

namespace
{
    /** Runs count seeds from first; stops at the first that fails, saying how to replay it. */
    void runSeeds (int first, int count)
    {
        const int machines = setting ("QUORVEL_SYNC_MODEL_MACHINES", 3);
        const int rounds = setting ("QUORVEL_SYNC_MODEL_ROUNDS", 8);

        for (int seed = first; seed < first + count; ++seed)
        {
            SCOPED_TRACE ("seed " + juce::String (seed));
            // Identities come from SQLite's randomness, and which of two sorts first
            // decides some ties: seeded too, so that a seed replays exactly.
            sqlite3_test_control (SQLITE_TESTCTRL_PRNG_SEED, seed, nullptr);
            // Declared before run, so the folder outlives the machines whose files are in it.
            TempFolder temp;
            ModelRun run (seed, temp, machines, rounds);
            run.play();

            // After a failed sync the machines need not agree and some times may still be -1, so
            // the checks would only add misleading failures to the real one.
            if (! ::testing::Test::HasFailure())
                run.check();

            // HasFailure stays true for the rest of the test, so going on would blame every later
            // seed for this one.
            if (::testing::Test::HasFailure())
            {
                // The machine and round counts are printed as well, since the same seed with other
                // counts plays out differently.
                std::cout << "Sync model failed for seed " << seed << "; replay it with QUORVEL_SYNC_MODEL_SEED=" << seed
                          << " QUORVEL_SYNC_MODEL_SEEDS=1 QUORVEL_SYNC_MODEL_MACHINES=" << machines
                          << " QUORVEL_SYNC_MODEL_ROUNDS=" << rounds << " quorvel_sync_tests --gtest_filter=SyncModel.Replay"
                          << "\nWhat happened:\n"
                          << run.trace();
                return;
            }
        }

        std::cout << count << " seeds from " << first << " passed\n";
    }

    class SyncModelShard : public ::testing::TestWithParam<int>
    {
    };
}

// The ordinary run: a few dozen seeds in shards, which ctest runs side by side.
TEST_P (SyncModelShard, RandomMachinesEndInStep)
{
    // With 8 seeds a shard, shard 0 runs seeds 1 to 8 and shard 3 runs 25 to 32; the ranges
    // neither overlap nor leave a gap.
    runSeeds (1 + GetParam() * seedsPerShard, seedsPerShard);
}

// Range leaves out its end, so the parameters are 0 to 3.
INSTANTIATE_TEST_SUITE_P (Seeds, SyncModelShard, ::testing::Range (0, shards));

// Replaying a seed, or many (scripts/sync-soak.sh): QUORVEL_SYNC_MODEL_SEED and _SEEDS.
TEST (SyncModel, Replay)
{
    // Without a count the test skips, which keeps it out of the ordinary run.
    if (setting ("QUORVEL_SYNC_MODEL_SEEDS", 0) <= 0)
        GTEST_SKIP() << "set QUORVEL_SYNC_MODEL_SEED and QUORVEL_SYNC_MODEL_SEEDS to replay seeds";

    // The first seed defaults to 1, so setting only QUORVEL_SYNC_MODEL_SEEDS to 100 runs seeds 1
    // to 100.
    runSeeds (setting ("QUORVEL_SYNC_MODEL_SEED", 1), setting ("QUORVEL_SYNC_MODEL_SEEDS", 0));
}
