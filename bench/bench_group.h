// SPDX-License-Identifier: GPL-3.0-or-later
// Fills a store with one large group for the benchmarks: a group "Bench" holding
// `count` credentials (host<i>.example.com, user<i>@example.com, complexity 1 to 3,
// length 16), written in one transaction. `addDates` gives credential i its
// renewal dates through the credential's scope.
#pragma once

#include "store/Database.h"
#include "store/DbScope.h"

// AddDates: callable as addDates (const db_scope& credential, int i).
template <typename AddDates>
juce::int64 fillBenchGroup (qobj_db& store, int count, AddDates addDates)
{
    group_record group;
    group.TITLE = "Bench";
    group.ICON_ID = "e8d162bc4";
    store.insertGroup (group);
    const auto gid = store.lastInsertedRowId();

    store.beginTransaction();
    const db_scope groupScope (&store, gid);

    for (int i = 0; i < count; ++i)
    {
        credential_record credential;
        credential.HOST = "host" + juce::String (i) + ".example.com";
        credential.ACCOUNT = "user" + juce::String (i) + "@example.com";
        credential.COMPLEXITY = 1 + i % 3;
        credential.PLENGTH = 16;
        const db_scope credentialScope (&store, groupScope.insertCredential (credential));
        addDates (credentialScope, i);
    }

    store.commitTransaction();
    return gid;
}
