// Quorvel tests — merging store files both ways: nothing lost, nothing duplicated, idempotent, convergent.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/merge_test_support.h"
#include "store/ExportFile.h"
#include "store/Identities.h"

namespace
{
    // Hands a case the two machines under test and the clock they share. It holds references only,
    // so it may be used no longer than the machines and the clock live; the test builds it as a
    // temporary for the one call of make.
    struct Sides
    {
        // In every case this is the machine stored in a.quorvel, whichever side later merges
        // first.
        Machine& a;
        Machine& b;
        TestClock& clock;

        /** Gives the rows recorded since the last time their identities and recording times. */
        void stamp (Machine& m) const
        {
            // The rows read are thrown away: the call is made for what reading does to the store
            // itself. Times come from the shared clock, so the order of the stamp calls decides
            // which side's changes count as the later ones.
            MergeSource ignored;
            ASSERT_TRUE (readStoreForMerge (m.store, ignored, clock.options()).wasOk());
        }

        /** The two machines start equal: to merges one into the other. */
        void sync() const
        {
            // The first argument is the store that receives, the second the file that is only read
            // from. B takes A's rows first, so the second merge finds a file that already holds
            // both sides.
            ASSERT_TRUE (mergeStoreFile (b.store, a.file, clock.options()).wasOk());
            ASSERT_TRUE (mergeStoreFile (a.store, b.file, clock.options()).wasOk());
        }
    };

    // One starting situation and what both stores must hold after merging. The make function runs
    // once per case on fresh files; both merge orders then work on copies of its result.
    struct MergeCase
    {
        const char* name;
        std::function<void (const Sides&)> make;
        // A key is host, account, complexity and length joined by bars, as in
        // "board.example|ann|2|20". An empty date means that the credential must exist without any
        // dates, which differs from it being absent.
        std::map<std::string, std::string> newest;   // credential key -> expected newest date
        // Must be the complete list, default groups included, because its size is compared with
        // the number of groups in the view.
        std::vector<std::string> groupsAfter;        // group titles expected on both sides
        // Also serves as a permission: only the group entries of these titles may vanish in the
        // merge without counting as lost.
        std::vector<std::string> groupsGone;         // titles no longer there (renamed away)
        size_t credentialsAfter;                     // credentials in all groups
    };

    // Has to stand before mergeCases: namespace-scope objects of one source file are initialised
    // in the order they are defined, and the cases copy this list.
    const std::vector<std::string> defaults { "Social Media", "Homebanking", "Online Shopping", "Forums", "Databases", "eMails" };

    // Takes the list by value, so the shared defaults stay as they are. With "Work" and "Home" the
    // six defaults become the eight groups the first case expects.
    std::vector<std::string> with (std::vector<std::string> titles, std::initializer_list<const char*> more)
    {
        titles.insert (titles.end(), more.begin(), more.end());
        return titles;
    }

    const MergeCase mergeCases[] = {
        { "disjoint",
          [] (const Sides& s) {
              s.a.renew (s.a.credential ("Work", "mail.example"), { "2020-01-01", "2020-06-01" });
              s.b.renew (s.b.credential ("Home", "bank.example", "bob"), { "2021-02-02" });
          },
          { { "mail.example|ann|2|16", "2020-06-01" }, { "bank.example|bob|2|16", "2021-02-02" } },
          with (defaults, { "Work", "Home" }),
          {},
          2 },

        { "identical, made apart",
          [] (const Sides& s) {
              // Without a sync the two sides have exchanged nothing, so the merge can only match
              // the rows by their content. One credential with two dates must remain, not two
              // credentials.
              for (auto* m : { &s.a, &s.b })
                  m->renew (m->credential ("Forums", "board.example"), { "2019-01-01", "2019-02-01" });
          },
          { { "board.example|ann|2|16", "2019-02-01" } },
          defaults,
          {},
          1 },

        { "overlapping, extra dates on each side",
          [] (const Sides& s) {
              s.a.renew (s.a.credential ("Forums", "board.example"), { "2019-01-01" });
              s.a.credential ("Forums", "only-a.example");
              s.sync();
              // The case ends with three credentials, so naming board.example again has to reach
              // the existing credential and not make a second one.
              s.a.renew (s.a.credential ("Forums", "board.example"), { "2019-03-03" });
              s.stamp (s.a);
              // Recorded after A's stamp and in this order, so 2019-01-15 is the last date
              // recorded anywhere and wins over A's 2019-03-03.
              s.b.renew (s.b.credential ("Forums", "board.example"), { "2019-02-02", "2019-01-15" });
              s.b.credential ("eMails", "only-b.example");
              s.stamp (s.b);
          },
          // B recorded its dates last; the last of them is older as a date but still the newest.
          { { "board.example|ann|2|16", "2019-01-15" }, { "only-a.example|ann|2|16", "" }, { "only-b.example|ann|2|16", "" } },
          defaults,
          {},
          3 },

        { "same host and account, another length",
          [] (const Sides& s) {
              s.a.renew (s.a.credential ("Forums", "board.example", "ann", 2, 16), { "2019-01-01" });
              // Length and complexity are part of what makes a credential: 2/16, 2/20 and 3/16 for
              // the same host and account stay three separate rows.
              s.b.renew (s.b.credential ("Forums", "board.example", "ann", 2, 20), { "2019-01-01" });
              s.b.credential ("Forums", "board.example", "ann", 3, 16);
          },
          { { "board.example|ann|2|16", "2019-01-01" }, { "board.example|ann|2|20", "2019-01-01" }, { "board.example|ann|3|16", "" } },
          defaults,
          {},
          3 },

        { "a group renamed on one side",
          [] (const Sides& s) {
              s.a.renew (s.a.credential ("Forums", "board.example"), { "2019-01-01" });
              s.sync();
              group_record g;
              ASSERT_TRUE (s.b.store.groupById (s.b.group ("Forums"), g));
              g.TITLE = "Boards";
              g.NOTES = "renamed on B";
              ASSERT_TRUE (s.b.store.updateGroup (g));
              // Stamped after the sync, so the rename is the later change and "Boards" replaces
              // "Forums" on A too. The total stays at six groups.
              s.stamp (s.b);
          },
          { { "board.example|ann|2|16", "2019-01-01" } },
          with ({ "Social Media", "Homebanking", "Online Shopping", "Databases", "eMails" }, { "Boards" }),
          { "Forums" },
          1 },

        { "custom older date as the newest on one side",
          [] (const Sides& s) {
              s.a.renew (s.a.credential ("Homebanking", "bank.example"), { "2020-01-01" });
              s.a.renew (s.a.credential ("Homebanking", "card.example"), { "2020-01-01" });
              s.sync();
              // A goes back to an older date; B moves card on later than A's change.
              s.a.renew (s.a.credential ("Homebanking", "bank.example"), { "2019-05-05" });
              s.a.renew (s.a.credential ("Homebanking", "card.example"), { "2019-05-05" });
              s.stamp (s.a);
              // The history of card.example now holds 2020-01-01, A's 2019-05-05 and B's
              // 2019-12-12. B's was recorded last and must be the newest, although 2020-01-01 is
              // the latest as a date.
              s.b.renew (s.b.credential ("Homebanking", "card.example"), { "2019-12-12" });
              s.stamp (s.b);
          },
          { { "bank.example|ann|2|16", "2019-05-05" }, { "card.example|ann|2|16", "2019-12-12" } },
          defaults,
          {},
          2 },

        { "empty groups",
          [] (const Sides& s) {
              s.a.group ("Empty on A");
              s.b.group ("Empty on B");
          },
          {},
          with (defaults, { "Empty on A", "Empty on B" }),
          {},
          0 },

        { "a group deleted and a credential edited on one side",
          [] (const Sides& s) {
              s.a.renew (s.a.credential ("Work", "mail.example"), { "2020-01-01" });
              s.a.renew (s.a.credential ("Forums", "board.example"), { "2020-02-02" });
              s.sync();
              group_record work;
              // Only the GID is filled in: it is what tells deleteGroup which group is meant.
              work.GID = (int) s.b.group ("Work");
              // A merge does not carry deletions over. A still has Work with mail.example, so both
              // return to B and are expected on both sides.
              ASSERT_TRUE (s.b.store.deleteGroup (work));

              credential_record board;
              const db_scope forums (&s.b.store, s.b.group ("Forums"));
              ASSERT_TRUE (forums.credentialAt (0, board));
              // The length is part of the key, so this turns B's copy into another credential. A
              // keeps its row of length 16, and after merging both stand beside each other: with
              // mail.example that makes three.
              board.PLENGTH = 24;
              ASSERT_TRUE (forums.updateCredential (board));
              s.b.renew (board.CID, { "2020-03-03" });
              s.stamp (s.b);
          },
          { { "mail.example|ann|2|16", "2020-01-01" }, { "board.example|ann|2|16", "2020-02-02" }, { "board.example|ann|2|24", "2020-03-03" } },
          with (defaults, { "Work" }),
          {},
          3 },
    };

    // Looks through the groups in turn and returns the newest date kept with the first matching
    // key. The text for a missing credential can equal neither a date nor the empty string of a
    // credential without dates.
    std::string findNewest (const View& view, const std::string& key)
    {
        for (const auto& [title, credentials] : view)
            if (auto found = credentials.find (key); found != credentials.end())
                return found->second.second;

        return "<missing>";
    }

    size_t credentialCount (const View& view)
    {
        size_t n = 0;

        for (const auto& entry : view)
            n += entry.second.size();

        return n;
    }

    // Group keys in the view begin with the title followed by " [". Including that bracket in the
    // prefix keeps "Work" from matching a group called "Workshop".
    bool hasGroup (const View& view, const std::string& title)
    {
        for (const auto& entry : view)
            if (entry.first.rfind (title + " [", 0) == 0)
                return true;

        return false;
    }
}

TEST (Merge, EveryCaseBothWaysLosesNothingDuplicatesNothingIsIdempotentAndConverges)
{
    for (const auto& c : mergeCases)
    {
        SCOPED_TRACE (c.name);
        TempFolder made;
        const auto fileA = made.folder.getChildFile ("a.quorvel");
        const auto fileB = made.folder.getChildFile ("b.quorvel");
        TestClock clock;

        {
            // The inner block ends both machines before their files are copied below.
            Machine a (fileA), b (fileB);
            c.make ({ a, b, clock });
        }

        // Both orders start from copies of the same two files, so a result that depends on who
        // merges first shows up in one of the runs.
        for (const bool aFirst : { true, false })
        {
            SCOPED_TRACE (aFirst ? "A takes B first" : "B takes A first");
            TempFolder run;
            ASSERT_TRUE (fileA.copyFileTo (run.folder.getChildFile ("a.quorvel")));
            ASSERT_TRUE (fileB.copyFileTo (run.folder.getChildFile ("b.quorvel")));
            Machine a (run.folder.getChildFile ("a.quorvel")), b (run.folder.getChildFile ("b.quorvel"));

            // The union of both sides, taken before either merge; an item both sides have counts
            // once.
            auto before = itemsOf (viewOf (a.store));
            before.merge (itemsOf (viewOf (b.store)));

            // Each order gets its own copy of the clock, so times used up in the first run do not
            // shift those of the second.
            auto runClock = clock;
            const auto options = runClock.options();
            auto& first = aFirst ? a : b;
            auto& second = aFirst ? b : a;
            ASSERT_TRUE (mergeStoreFile (first.store, second.file, options).wasOk());
            // Reads a file that already contains the first merge's result, so one exchange in each
            // direction must be enough to make the sides equal.
            ASSERT_TRUE (mergeStoreFile (second.store, first.file, options).wasOk());

            const auto viewA = viewOf (a.store);
            const auto viewB = viewOf (b.store);

            // Convergent: both see the same groups, credentials, histories in the same order
            // and the same newest dates.
            EXPECT_EQ (viewA, viewB);

            // Nothing lost, except the old title of a renamed group.
            const auto after = itemsOf (viewA);

            for (const auto& item : before)
            {
                bool renamedAway = false;

                for (const auto& gone : c.groupsGone)
                    renamedAway = renamedAway || item.rfind ("group " + gone + " [", 0) == 0;

                if (! renamedAway)
                {
                    EXPECT_EQ (after.count (item), 1u) << "lost: " << item;
                }
            }

            // Nothing duplicated (viewOf also fails on a repeated title, key or date).
            EXPECT_EQ (viewA.size(), c.groupsAfter.size());
            EXPECT_EQ (credentialCount (viewA), c.credentialsAfter);

            for (const auto& title : c.groupsAfter)
                EXPECT_TRUE (hasGroup (viewA, title)) << title;

            for (const auto& title : c.groupsGone)
                EXPECT_FALSE (hasGroup (viewA, title)) << title;

            // Equal views could still agree on a wrong date, so the newest dates are also held
            // against fixed values.
            for (const auto& [key, date] : c.newest)
                EXPECT_EQ (findNewest (viewA, key), date) << key;

            // Idempotent: merging again, either way, changes no row of any table.
            const auto dumpA = dumpAll (a.file);
            const auto dumpB = dumpAll (b.file);
            const auto again = mergeStoreFile (a.store, b.file, options);
            ASSERT_TRUE (again.wasOk());
            EXPECT_EQ (again.summary.groupsAdded + again.summary.credentialsAdded + again.summary.renewalsAdded, 0);
            ASSERT_TRUE (mergeStoreFile (b.store, a.file, options).wasOk());
            // Both dumps are compared only after both repeated merges, so a change to either file
            // by either merge is caught.
            EXPECT_EQ (dumpAll (a.file), dumpA);
            EXPECT_EQ (dumpAll (b.file), dumpB);
        }
    }
}
