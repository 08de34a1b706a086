// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_fixture.h"

namespace
{
    // Fills every field with a value that none of the stored groups has, so a lookup that writes
    // even one field before failing is noticed. The values must stay in step with expectUntouched,
    // which checks for exactly these.
    group_record sentinelGroup()
    {
        group_record g;
        g.GID = -7;
        g.ICON_ID = "untouched";
        g.P_GID = -8;
        g.TITLE = "untouched";
        g.NOTES = "untouched";
        return g;
    }

    void expectUntouched (const group_record& g)
    {
        EXPECT_EQ (g.GID, -7);
        EXPECT_EQ (g.P_GID, -8);
        EXPECT_EQ (g.TITLE, "untouched");
        EXPECT_EQ (g.ICON_ID, "untouched");
        EXPECT_EQ (g.NOTES, "untouched");
    }
}

using GroupOperations = StoreTest;

// Positions count from 0 in the order of the ids, so in the untouched database position 2 is group
// 3.
TEST_F (GroupOperations, CountAndPositionsFollowGidOrder)
{
    EXPECT_EQ (store.countGroups(), 6);

    const struct
    {
        int position;
        int gid;
        const char* title;
    } cases[] = {
        { 0, 1, "Social Media" },
        { 2, 3, "Online Shopping" },
        { 5, 6, "eMails" },
    };

    for (const auto& c : cases)
    {
        group_record g;
        ASSERT_TRUE (store.groupAt (c.position, g)) << c.position;
        EXPECT_EQ (g.GID, c.gid);
        EXPECT_EQ (g.TITLE, c.title);
    }

    // 6 is the first position past the end, as the six groups take 0 to 5. A failed lookup must
    // return false and leave the caller's record as it was.
    for (int badPosition : { 6, 100, -1 })
    {
        auto g = sentinelGroup();
        EXPECT_FALSE (store.groupAt (badPosition, g)) << badPosition;
        expectUntouched (g);
    }
}

TEST_F (GroupOperations, GroupByIdReadsEveryColumnOrLeavesTheRecordAlone)
{
    // Set by plain SQL so that the test does not lean on updateGroup. Parent and notes get values
    // that differ from the other columns, so mixed-up columns would be seen.
    raw->exec ("UPDATE CGROUP SET P_GID = 4, NOTES = 'n' WHERE GID = 5");

    group_record g;
    ASSERT_TRUE (store.groupById (5, g));
    EXPECT_EQ (g.GID, 5);
    EXPECT_EQ (g.P_GID, 4);
    EXPECT_EQ (g.TITLE, "Databases");
    EXPECT_EQ (g.NOTES, "n");
    EXPECT_EQ (g.ICON_ID, "d52abae8f");

    // Besides zero, a negative id and the next free one, this tries 2^40, which would turn into 0
    // if the id were cut to 32 bits.
    for (juce::int64 missing : { 0LL, 7LL, -1LL, 1LL << 40 })
    {
        auto s = sentinelGroup();
        EXPECT_FALSE (store.groupById (missing, s)) << missing;
        expectUntouched (s);
    }
}

TEST_F (GroupOperations, PositionCountsSmallerIdsAlsoForMissingGroups)
{
    // Leaves the ids 1, 2, 4, 5 and 6, so that id and position no longer run in step.
    group_record third;
    third.GID = 3;
    ASSERT_TRUE (store.deleteGroup (third));

    // The position is the number of groups with a smaller id, whether or not the group itself
    // exists. For 3 these are 1 and 2, which gives 2, the place where group 4 now stands; 100 has
    // all five below it.
    const struct
    {
        juce::int64 gid;
        juce::int64 position;
    } cases[] = {
        { 1, 0 },
        { 2, 1 },
        { 3, 2 },
        { 4, 2 },
        { 6, 4 },
        { 100, 5 },
        { 0, 0 },
        { -5, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (store.groupPosition (c.gid), c.position) << c.gid;
}

TEST_F (GroupOperations, InsertBindsUserTextVerbatimAndIgnoresTheRecordsGid)
{
    // Quotes, the wildcards of LIKE, a text that would end the statement if pasted into it, and
    // letters of two to four bytes. All must come back unchanged.
    const juce::String awkward[] = {
        "O'Brien's \"bank\"",
        "100% _under_ score",
        "'); DROP TABLE CGROUP; --",
        juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                "e \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x90\x9f"),
    };

    juce::int64 expectedGid = 7;

    for (const auto& text : awkward)
    {
        group_record g;
        // An id that must not be used: the database gives out 7, 8, 9 and 10 instead.
        g.GID = 999;
        g.P_GID = 2;
        g.TITLE = text;
        g.NOTES = text + " notes";
        g.ICON_ID = "e8d162bc4";
        ASSERT_TRUE (store.insertGroup (g));

        // The newest row has the highest id. It is read by SQL first and through the store
        // afterwards, so an error made alike in writing and reading could not cancel itself out.
        const auto row = raw->rows ("SELECT GID,P_GID,TITLE,NOTES,ICON_ID FROM CGROUP ORDER BY GID DESC LIMIT 1");
        ASSERT_EQ (row.size(), 1u);
        EXPECT_EQ (row[0], (std::vector<std::string> { std::to_string (expectedGid), "2", text.toStdString(),
                                                       (text + " notes").toStdString(), "e8d162bc4" }));

        group_record back;
        ASSERT_TRUE (store.groupById (expectedGid, back));
        EXPECT_EQ (back.TITLE, text);
        ++expectedGid;
    }

    // The six original groups and the four inserted here; the table is still there and no text
    // added or removed a row.
    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM CGROUP"), 10);
}

TEST_F (GroupOperations, EmptyTextIsStoredAsEmptyTextNotNull)
{
    // A record as constructed, with no field set. The check asks for the storage type because NULL
    // and empty text can look the same once read as a string.
    group_record g;
    ASSERT_TRUE (store.insertGroup (g));
    EXPECT_EQ (raw->rows ("SELECT typeof(TITLE),typeof(NOTES),typeof(ICON_ID),P_GID FROM CGROUP WHERE GID = 7"),
               (std::vector<std::vector<std::string>> { { "text", "text", "text", "0" } }));
}

TEST_F (GroupOperations, UpdateChangesExactlyTheNamedRow)
{
    // A copy of all other rows, compared after the update to show that its condition names only
    // group 4.
    const auto before = raw->rows ("SELECT * FROM CGROUP WHERE GID <> 4 ORDER BY GID");

    group_record g;
    g.GID = 4;
    g.P_GID = 1;
    g.TITLE = "Boards";
    g.NOTES = "it's";
    g.ICON_ID = "9f836fb2d";
    ASSERT_TRUE (store.updateGroup (g));

    EXPECT_EQ (raw->rows ("SELECT GID,P_GID,TITLE,NOTES,ICON_ID FROM CGROUP WHERE GID = 4"),
               (std::vector<std::vector<std::string>> { { "4", "1", "Boards", "it's", "9f836fb2d" } }));
    EXPECT_EQ (raw->rows ("SELECT * FROM CGROUP WHERE GID <> 4 ORDER BY GID"), before);

    // No group has this id. The count afterwards shows that an update does not insert the missing
    // row either.
    g.GID = 42;
    EXPECT_TRUE (store.updateGroup (g)) << "no matching row is still a successful statement";
    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM CGROUP"), 6);
}

TEST_F (GroupOperations, DeletedIdsAreNeverReused)
{
    group_record g;
    g.TITLE = "first";
    ASSERT_TRUE (store.insertGroup (g));
    ASSERT_EQ (raw->number ("SELECT MAX(GID) FROM CGROUP"), 7);

    // Removes the two highest ids, so the largest left is 5. Numbering from the largest existing
    // id would give 6 next; the expected 8 shows that used ids are remembered after deletion.
    g.GID = 7;
    ASSERT_TRUE (store.deleteGroup (g));
    g.GID = 6;
    ASSERT_TRUE (store.deleteGroup (g));
    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM CGROUP"), 5);

    g.TITLE = "second";
    ASSERT_TRUE (store.insertGroup (g));
    EXPECT_EQ (raw->value ("SELECT GID FROM CGROUP WHERE TITLE = 'second'"), "8");
}

TEST_F (GroupOperations, DeleteRemovesOnlyTheGroupRowAndOrphansItsCredentials)
{
    const auto cid = addCredential (2, "bank.example");
    db_scope (&store, cid).insertRenewal ("2016-05-01");

    group_record g;
    g.GID = 2;
    ASSERT_TRUE (store.deleteGroup (g));

    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM CGROUP WHERE GID = 2"), 0);
    // Credentials and renewals stay when their group goes, so code that deletes a group must not
    // count on them being removed with it.
    EXPECT_EQ (db_scope (&store, 2).countCredentialsInGroup(), 1);
    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM RENEWAL_HISTORY"), 1);

    // The search is made from scope 0 and still finds the credential of group 2, which keeps the
    // id of the group that is gone. This is how orphaned credentials can still be reached.
    const auto found = db_scope (&store, 0).searchCredentials ("bank");
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0].GID, 2);
}
