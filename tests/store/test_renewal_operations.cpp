// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_fixture.h"

using RenewalOperations = StoreTest;

// insertRenewal appends a row without sorting, and renewalAt counts from 0 at the oldest
// recording. The dates are therefore expected back exactly in array order, with index 2 also being
// the latest.
TEST_F (RenewalOperations, DatesComeBackInTheOrderRecorded)
{
    const auto cid = addCredential (1, "bank.example");
    const auto other = addCredential (1, "other.example");
    const db_scope scope (&store, cid);

    // Recorded out of calendar order on purpose: the history is ordered by recording.
    const char* const dates[] = { "2016-09-01", "2015-01-31", "2017-12-24" };

    for (auto* d : dates)
        ASSERT_TRUE (scope.insertRenewal (d));

    // A row of another credential, recorded last: it must not raise the count of 3, appear at
    // index 3 or become the latest date of the first.
    ASSERT_TRUE (db_scope (&store, other).insertRenewal ("2020-02-02"));

    EXPECT_EQ (scope.countRenewals(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (scope.renewalAt (i), dates[i]) << i;

    // An index past either end gives an empty string rather than a failure.
    EXPECT_EQ (scope.renewalAt (3), juce::String());
    EXPECT_EQ (scope.renewalAt (-1), juce::String());
    EXPECT_EQ (scope.latestRenewal(), "2017-12-24");
    EXPECT_EQ (raw->rows ("SELECT CID,RDATE FROM RENEWAL_HISTORY ORDER BY RDHID"),
               (std::vector<std::vector<std::string>> {
                   { std::to_string (cid), "2016-09-01" }, { std::to_string (cid), "2015-01-31" }, { std::to_string (cid), "2017-12-24" }, { std::to_string (other), "2020-02-02" } }));
}

TEST_F (RenewalOperations, HasRenewalMatchesExactDatesOfThatCredentialOnly)
{
    const auto cid = addCredential (1, "a");
    const auto other = addCredential (1, "b");
    ASSERT_TRUE (db_scope (&store, cid).insertRenewal ("2016-05-01"));
    ASSERT_TRUE (db_scope (&store, other).insertRenewal ("2016-06-01"));

    // The whole text has to match, so the prefix 2016-05-0 finds nothing. The entry with quotes
    // must be compared as a plain value; spliced into the SQL, its OR part would be true for any
    // row.
    const struct
    {
        juce::int64 cid;
        const char* date;
        bool expected;
    } cases[] = {
        { cid, "2016-05-01", true },
        { cid, "2016-06-01", false },   // the other credential's date
        { cid, "2016-05-0", false },
        { cid, "", false },
        { cid, "2016-05-01' OR '1'='1", false },
        { other, "2016-06-01", true },
        { 999, "2016-05-01", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (db_scope (&store, c.cid).hasRenewal (c.date), c.expected) << c.cid << " " << c.date;
}

TEST_F (RenewalOperations, ReusingAnOlderDateDoesNotMakeItTheLatest)
{
    const db_scope scope (&store, addCredential (1, "bank.example"));

    EXPECT_TRUE (scope.recordRenewal ("2016-05-01"));
    EXPECT_TRUE (scope.recordRenewal ("2016-09-01"));
    // Reusing a date still succeeds but adds no row and leaves the order alone: two rows remain
    // and 2016-09-01, recorded second, stays the latest.
    EXPECT_TRUE (scope.recordRenewal ("2016-05-01"));

    EXPECT_EQ (scope.countRenewals(), 2);
    EXPECT_EQ (scope.latestRenewal(), "2016-09-01");
    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM RENEWAL_HISTORY"), 2);

    EXPECT_FALSE (scope.recordRenewal ({})) << "an empty date records nothing";
    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM RENEWAL_HISTORY"), 2);
}

TEST_F (RenewalOperations, CredentialWithoutDatesHasEmptyLatest)
{
    const db_scope scope (&store, addCredential (1, "new.example"));
    EXPECT_EQ (scope.countRenewals(), 0);
    EXPECT_EQ (scope.latestRenewal(), juce::String());
}
