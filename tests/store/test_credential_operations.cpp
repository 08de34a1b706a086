// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_fixture.h"
#include <set>

using CredentialOperations = StoreTest;

namespace
{
    // A set forgets row order and repeats, so the search tests compare which hosts were found
    // without relying on an ORDER BY. toStdString() gives UTF-8, which is what the byte escapes in
    // the expected values spell.
    std::set<std::string> hostsOf (const juce::Array<credential_record>& list)
    {
        std::set<std::string> hosts;

        for (const auto& c : list)
            hosts.insert (c.HOST.toStdString());

        return hosts;
    }
}

TEST_F (CredentialOperations, InsertUsesTheScopesGroupAndReturnsGrowingIds)
{
    auto credential = makeCredential ("mail.example.com", "alice", 3, 24);
    credential.GID = 5;                // ignored: the scope names the group
    credential.CID = 77;               // ignored
    credential.RDATE = "2016-05-01";   // ignored: dates live in the history only

    const auto first = db_scope (&store, 2).insertCredential (credential);
    ASSERT_GT (first, 0);
    // The raw connection reads the table itself, so the check does not lean on the store's own
    // reading code. The columns come back as text, hence "3" for COMPLEXITY.
    EXPECT_EQ (raw->rows ("SELECT CID,GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH FROM CREDENTIAL"),
               (std::vector<std::vector<std::string>> { { std::to_string (first), "2", "mail.example.com", "alice", "3", "24" } }));
    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM RENEWAL_HISTORY"), 0);

    // The only row is deleted before the next insert: a plain rowid table would go on from the
    // largest id still present and hand out the same number. Filling in CID alone is enough to
    // pick the row.
    credential_record toDelete;
    toDelete.CID = (juce::int32) first;
    ASSERT_TRUE (db_scope (&store, 2).deleteCredential (toDelete));

    const auto second = db_scope (&store, 2).insertCredential (credential);
    EXPECT_GT (second, first) << "AUTOINCREMENT never hands out a deleted id again";
    EXPECT_EQ (raw->value ("SELECT CID FROM CREDENTIAL"), std::to_string (second));
}

TEST_F (CredentialOperations, RowsOfAGroupComeInCidOrderWithPositions)
{
    // Interleave two groups so that a group's rows are not contiguous ids.
    const auto a1 = addCredential (1, "a1");
    addCredential (2, "b1");
    const auto a2 = addCredential (1, "a2");
    addCredential (2, "b2");
    const auto a3 = addCredential (1, "a3");

    // With ids counted from 1 the inserts give a1 = 1, b1 = 2, a2 = 3, b2 = 4 and a3 = 5, so group
    // 1 holds 1, 3 and 5 at positions 0, 1 and 2.
    const db_scope group1 (&store, 1);
    EXPECT_EQ (group1.countCredentialsInGroup(), 3);
    EXPECT_EQ (db_scope (&store, 2).countCredentialsInGroup(), 2);
    EXPECT_EQ (db_scope (&store, 3).countCredentialsInGroup(), 0);

    const struct
    {
        int position;
        juce::int64 cid;
        const char* host;
    } rows[] = {
        { 0, a1, "a1" },
        { 1, a2, "a2" },
        { 2, a3, "a3" },
    };

    for (const auto& r : rows)
    {
        credential_record c;
        c.RDATE = "kept";
        ASSERT_TRUE (group1.credentialAt (r.position, c)) << r.position;
        EXPECT_EQ (c.CID, r.cid);
        EXPECT_EQ (c.GID, 1);
        EXPECT_EQ (c.HOST, r.host);
        EXPECT_EQ (c.ACCOUNT, "user");
        EXPECT_EQ (c.COMPLEXITY, 1);
        EXPECT_EQ (c.PLENGTH, 16);
        EXPECT_EQ (c.RDATE, "kept") << "credentialAt leaves RDATE as it was";

        EXPECT_EQ (group1.credentialPosition (r.cid), r.position);
    }

    // 3 is one past the last position. -1 matters because SQLite takes a negative OFFSET as 0,
    // which would turn it into the first row.
    for (int bad : { 3, -1 })
    {
        credential_record c;
        c.HOST = "untouched";
        EXPECT_FALSE (group1.credentialAt (bad, c)) << bad;
        EXPECT_EQ (c.HOST, "untouched");
    }

    // A CID that is not in the group still counts the group's smaller ids.
    EXPECT_EQ (group1.credentialPosition (a2 + 1), 2);
    // An id above all others gives the group's size, 3, which is one past the last valid position,
    // so a result of 0 or more does not prove that the CID exists.
    EXPECT_EQ (group1.credentialPosition (1000), 3);
}

TEST_F (CredentialOperations, UpdateChangesExactlyTheRowWithTheRecordsCid)
{
    const auto keep = addCredential (1, "keep.example");
    const auto change = addCredential (1, "change.example");
    const auto before = raw->rows ("SELECT * FROM CREDENTIAL WHERE CID = " + std::to_string (keep));

    // Both kinds of quotes could end a literal if the values were pasted into the statement.
    auto updated = makeCredential ("new 'host'", "new \"account\"", 2, 30);
    updated.CID = (juce::int32) change;
    // Unlike insertCredential, an update takes GID from the record and not from the scope, so the
    // credential moves from group 1 to group 4 and leaves each with one.
    updated.GID = 4;
    ASSERT_TRUE (db_scope (&store, 1).updateCredential (updated));

    EXPECT_EQ (raw->rows ("SELECT GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH FROM CREDENTIAL WHERE CID = " + std::to_string (change)),
               (std::vector<std::vector<std::string>> { { "4", "new 'host'", "new \"account\"", "2", "30" } }));
    EXPECT_EQ (raw->rows ("SELECT * FROM CREDENTIAL WHERE CID = " + std::to_string (keep)), before);
    EXPECT_EQ (db_scope (&store, 1).countCredentialsInGroup(), 1);
    EXPECT_EQ (db_scope (&store, 4).countCredentialsInGroup(), 1);
}

TEST_F (CredentialOperations, DeleteRemovesOnlyTheCredentialRowNotItsHistory)
{
    const auto cid = addCredential (1, "gone.example");
    const auto other = addCredential (1, "stays.example");
    // For the history the scope's id is a CID, not a GID.
    ASSERT_TRUE (db_scope (&store, cid).insertRenewal ("2016-05-01"));

    credential_record c;
    c.CID = (juce::int32) cid;
    ASSERT_TRUE (db_scope (&store, 1).deleteCredential (c));

    // group_concat puts all remaining ids in one string, so a match with one id also proves that
    // no other row is left.
    EXPECT_EQ (raw->value ("SELECT group_concat(CID) FROM CREDENTIAL"), std::to_string (other));
    EXPECT_EQ (raw->rows ("SELECT CID,RDATE FROM RENEWAL_HISTORY"),
               (std::vector<std::vector<std::string>> { { std::to_string (cid), "2016-05-01" } }));
}

TEST_F (CredentialOperations, SearchFollowsLikeRulesOnHostOrAccount)
{
    addCredential (1, "mail.example.com", "alice");
    addCredential (1, "shop.test", "O'Brien");
    addCredential (2, "abc.org", "carol");
    addCredential (2, "100%.net", "dave");
    // The escapes fix the UTF-8 bytes whatever the source file's encoding. A hex escape runs on
    // through every hex digit that follows, which works here because t and the dot are none.
    addCredential (3, juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9.fr"), "eve");   // été.fr

    const struct
    {
        const char* text;
        std::set<std::string> hosts;
    } cases[] = {
        { "example", { "mail.example.com" } },
        { "EXAMPLE", { "mail.example.com" } },   // ASCII letters ignore case
        { "ALICE", { "mail.example.com" } },     // account matches too
        { "o'brien", { "shop.test" } },          // a quote is just text
        { "a_c", { "abc.org" } },                // "_" is any one character
        { "100%", { "100%.net" } },              // "%" is a wildcard too
        { "%", { "mail.example.com", "shop.test", "abc.org", "100%.net", "\xc3\xa9t\xc3\xa9.fr" } },
        { "' OR 1=1 --", {} },
        { "nothing", {} },
    };

    // The scope's id is 0, yet rows of groups 1 to 3 are found: the search covers all groups.
    for (const auto& c : cases)
        EXPECT_EQ (hostsOf (db_scope (&store, 0).searchCredentials (juce::String::fromUTF8 (c.text))), c.hosts) << c.text;

    // Outside ASCII LIKE compares exactly: É does not find é.
    EXPECT_EQ (hostsOf (db_scope (&store, 0).searchCredentials (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"))).size(), 1u);
    EXPECT_TRUE (db_scope (&store, 0).searchCredentials (juce::String::fromUTF8 ("\xc3\x89T\xc3\x89")).isEmpty());
    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM CREDENTIAL"), 5);
}

TEST_F (CredentialOperations, SearchReturnsAtMostTenRowsWithEmptyDates)
{
    // GIDs cycle 1, 2, 3 while CIDs count up from 1, so CID 4 gets 1 + (4 - 1) % 3 = 1. The loop
    // below uses this to check that each row kept its own group.
    for (int i = 0; i < 12; ++i)
        addCredential (1 + i % 3, "host" + juce::String (i) + ".example");

    const auto all = db_scope (&store, 0).searchCredentials ({});
    ASSERT_EQ (all.size(), 10);

    std::set<int> cids;

    for (const auto& c : all)
    {
        EXPECT_TRUE (c.RDATE.isEmpty());
        EXPECT_TRUE (c.HOST.startsWith ("host"));
        EXPECT_EQ (c.GID, 1 + (c.CID - 1) % 3);
        cids.insert (c.CID);
    }

    EXPECT_EQ (cids.size(), 10u) << "ten different rows";
    EXPECT_EQ (db_scope (&store, 0).searchCredentials ("host1").size(), 3) << "host1, host10, host11";
}
