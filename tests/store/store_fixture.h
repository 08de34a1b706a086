// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/store/store_test_support.h"
#include "store/Database.h"
#include "store/DbScope.h"

/** A new database file in a temporary folder, opened by the store under test and
    readable through an independent raw connection.
*/
class StoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (store.open (file).wasOk());
        raw = std::make_unique<RawDb> (file);
    }

    credential_record makeCredential (const juce::String& host, const juce::String& account,
                                      int complexity = 1, int length = 16)
    {
        credential_record credential;
        credential.HOST = host;
        credential.ACCOUNT = account;
        credential.COMPLEXITY = complexity;
        credential.PLENGTH = length;
        return credential;
    }

    /** Inserts through the store, for tests about other operations. */
    juce::int64 addCredential (juce::int64 gid, const juce::String& host, const juce::String& account = "user")
    {
        const auto cid = db_scope (&store, gid).insertCredential (makeCredential (host, account));
        EXPECT_GT (cid, 0);
        return cid;
    }

    TempFolder temp;
    juce::File file { temp.folder.getChildFile ("default_db.quorvel") };
    qobj_db store;
    std::unique_ptr<RawDb> raw;
};
