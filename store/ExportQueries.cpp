// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ExportQueries.h"
#include "store/Statement.h"

using namespace store_detail;

// Reads one group's data in two queries that a caller can join on CID: the credential rows as a
// list, and their dates as a map keyed by CID. Both functions append the integer gid to the SQL
// text, step the statement into a local container and return that container, still empty when no
// statement could be prepared.
juce::Array<credential_record> credentialsOfGroup (qobj_db& store, juce::int64 gid)
{
    Statement statement (store.prepare ("SELECT CID,GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH FROM CREDENTIAL WHERE GID = "
                                        + juce::String (gid) + " ORDER BY CID"));
    juce::Array<credential_record> credentials;

    if (statement == nullptr)
        return credentials;

    while (sqlite3_step (statement.get()) == SQLITE_ROW)
    {
        credential_record credential;
        // The column numbers follow the SELECT list above, so a column added or moved there has to
        // be renumbered here.
        credential.CID = (juce::int32) columnInt (statement.get(), 0);
        credential.GID = (juce::int32) columnInt (statement.get(), 1);
        credential.HOST = columnText (statement.get(), 2);
        credential.ACCOUNT = columnText (statement.get(), 3);
        credential.COMPLEXITY = (juce::int32) columnInt (statement.get(), 4);
        credential.PLENGTH = (juce::int32) columnInt (statement.get(), 5);
        credentials.add (credential);
    }

    return credentials;
}

std::map<juce::int64, juce::StringArray> renewalsOfGroup (qobj_db& store, juce::int64 gid)
{
    Statement statement (store.prepare ("SELECT H.CID,H.RDATE FROM RENEWAL_HISTORY H JOIN CREDENTIAL C ON C.CID = H.CID"
                                        " WHERE C.GID = "
                                        + juce::String (gid) + " ORDER BY H.RDHID ASC"));
    std::map<juce::int64, juce::StringArray> renewals;

    if (statement == nullptr)
        return renewals;

    // The first date of a credential creates its map entry, so a credential without dates has no
    // key at all. Rows of different credentials may alternate, but each list still grows in RDHID
    // order.
    while (sqlite3_step (statement.get()) == SQLITE_ROW)
        renewals[columnInt (statement.get(), 0)].add (columnText (statement.get(), 1));

    return renewals;
}
