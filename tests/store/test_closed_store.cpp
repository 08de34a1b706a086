// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_fixture.h"

namespace
{
    /** Runs all nineteen operations and checks each gives its neutral result. */
    void expectNeutralResults (qobj_db* store)
    {
        // The titles here and the hosts below are sentinels: a refused read must hand the caller's
        // record back as it came.
        group_record g;
        g.GID = 1;
        g.TITLE = "untouched";

        EXPECT_EQ (store->countGroups(), 0);
        EXPECT_FALSE (store->groupAt (0, g));
        EXPECT_FALSE (store->groupById (1, g));
        EXPECT_EQ (g.TITLE, "untouched");
        // Zero would be a valid position, so absence is reported as -1.
        EXPECT_EQ (store->groupPosition (1), -1);
        EXPECT_FALSE (store->insertGroup (g));
        EXPECT_FALSE (store->updateGroup (g));
        EXPECT_FALSE (store->deleteGroup (g));

        // One scope serves both kinds of calls: its id is the group for the credential calls and
        // the credential for the renewal calls.
        const db_scope scope (store, 1);
        credential_record c;
        c.CID = 1;
        c.HOST = "untouched";

        EXPECT_EQ (scope.countCredentialsInGroup(), 0);
        EXPECT_FALSE (scope.credentialAt (0, c));
        EXPECT_EQ (c.HOST, "untouched");
        EXPECT_EQ (scope.credentialPosition (1), -1);
        // insertCredential gives an id where insertGroup gives a bool, so its failure value is -1.
        EXPECT_EQ (scope.insertCredential (c), -1);
        EXPECT_FALSE (scope.updateCredential (c));
        EXPECT_FALSE (scope.deleteCredential (c));
        EXPECT_TRUE (scope.searchCredentials ("").isEmpty());
        EXPECT_EQ (scope.countRenewals(), 0);
        EXPECT_EQ (scope.renewalAt (0), juce::String());
        EXPECT_EQ (scope.latestRenewal(), juce::String());
        EXPECT_FALSE (scope.hasRenewal ("2016-05-01"));
        EXPECT_FALSE (scope.insertRenewal ("2016-05-01"));
    }
}

TEST (ClosedStore, EveryOperationGivesItsNeutralResult)
{
    qobj_db store;
    ASSERT_FALSE (store.isOpen());
    expectNeutralResults (&store);
    // These two are checked here and not in the shared helper, because the helper also runs on an
    // open store without tables, where SELECT 1 would still succeed.
    EXPECT_FALSE (store.execute ("SELECT 1"));
    EXPECT_EQ (store.prepare ("SELECT 1"), nullptr);
}

TEST (ClosedStore, ScopeWithoutStoreGivesNeutralResults)
{
    const db_scope scope (nullptr, 1);
    credential_record c;
    EXPECT_EQ (scope.countCredentialsInGroup(), 0);
    EXPECT_FALSE (scope.credentialAt (0, c));
    EXPECT_EQ (scope.insertCredential (c), -1);
    EXPECT_TRUE (scope.searchCredentials ("").isEmpty());
    EXPECT_EQ (scope.latestRenewal(), juce::String());
    EXPECT_FALSE (scope.insertRenewal ("2016-05-01"));
}

TEST (FailingStatements, DatabaseWithoutTablesGivesNeutralResults)
{
    // Tables dropped behind the open store's back: it stays open, but every statement fails.
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("default_db.quorvel");

    qobj_db store;
    ASSERT_TRUE (store.open (file).wasOk());
    // A second connection drops the tables, so the store has no part in it and isOpen() is not
    // what guards the calls that follow.
    RawDb (file).exec ("DROP TABLE CGROUP; DROP TABLE CREDENTIAL; DROP TABLE RENEWAL_HISTORY;");
    expectNeutralResults (&store);
}

TEST (ScopeIds, AreDecimalRenderingsOfIntegers)
{
    const struct
    {
        // The last case is 2^32, which a 32-bit id would cut to 0.
        juce::int64 id;
        const char* text;
    } cases[] = {
        { 0, "0" },
        { 42, "42" },
        { -1, "-1" },
        { 4294967296LL, "4294967296" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (db_scope (nullptr, c.id).id, c.text);
}
