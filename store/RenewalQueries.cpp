// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-store reads of the renewal history.
#include "store/RenewalQueries.h"
#include "store/Identities.h"
#include "store/Statement.h"

using namespace store_detail;

// The inner query picks the highest RDHID of each CID and the outer one fetches that row's date.
// With rows 3 and 9 for one credential, row 9 wins even if its date is the earlier day.
std::map<juce::int64, juce::String> latestRenewalOfEachCredential (qobj_db& store)
{
    // History rows of deleted credentials are left out by the join.
    Statement statement (store.prepare ("SELECT H.CID,H.RDATE FROM RENEWAL_HISTORY H"
                                        " JOIN (SELECT MAX(RDHID) AS M FROM RENEWAL_HISTORY GROUP BY CID) L ON H.RDHID = L.M"
                                        " JOIN CREDENTIAL C ON C.CID = H.CID"));
    std::map<juce::int64, juce::String> latest;

    if (statement == nullptr)
        return latest;

    while (sqlite3_step (statement.get()) == SQLITE_ROW)
        latest[columnInt (statement.get(), 0)] = columnText (statement.get(), 1);

    return latest;
}

namespace
{
    // Live credentials (those in a group) that the identity tables do not know yet.
    const char* const unrecordedCredentials =
        "SELECT EXISTS (SELECT 1 FROM CREDENTIAL AS C JOIN CGROUP AS G ON G.GID = C.GID"
        " WHERE C.CID NOT IN (SELECT CID FROM CREDENTIAL_IDENTITY))";
}

// The join with CGROUP drops credentials whose group does not exist, while the left joins keep
// those with no history or no identity row.
std::map<juce::int64, CredentialRenewal> renewalOfEachCredential (qobj_db& store)
{
    std::map<juce::int64, CredentialRenewal> result;
    // Without the identity tables the SQL must not name CREDENTIAL_IDENTITY, or it would not
    // compile; the recording time is then the constant 0.
    const bool withTimes = identities::haveTables (store);

    Statement statement (store.prepare (
        juce::String ("SELECT C.CID, H.RDATE, H.RDHID IS NOT NULL, ")
        + (withTimes ? "IFNULL (I.RECORDED, 0)" : "0")
        + " FROM CREDENTIAL AS C JOIN CGROUP AS G ON G.GID = C.GID"
          " LEFT JOIN (SELECT CID, MAX (RDHID) AS M FROM RENEWAL_HISTORY GROUP BY CID) AS L ON L.CID = C.CID"
          " LEFT JOIN RENEWAL_HISTORY AS H ON H.RDHID = L.M"
        + (withTimes ? " LEFT JOIN CREDENTIAL_IDENTITY AS I ON I.CID = C.CID" : "")));

    if (statement == nullptr)
        return result;

    while (sqlite3_step (statement.get()) == SQLITE_ROW)
    {
        CredentialRenewal entry;
        entry.latestDate = columnText (statement.get(), 1);
        // The date's text cannot tell this: columnText() gives empty text both for a missing row
        // and for a row with an empty date.
        entry.hasDate = columnInt (statement.get(), 2) != 0;
        entry.recordedMs = columnInt (statement.get(), 3);
        result[columnInt (statement.get(), 0)] = entry;
    }

    return result;
}

bool recordNewCredentialTimes (qobj_db& store, juce::int64 nowMs)
{
    // This has to come before the check below, whose SQL names CREDENTIAL_IDENTITY.
    if (! store.isOpen() || ! identities::haveTables (store))
        return false;

    {
        // The enclosing block finalizes this statement before the transaction starts, so this read
        // is no longer open while refresh() works.
        Statement check (store.prepare (unrecordedCredentials));

        if (check == nullptr || sqlite3_step (check.get()) != SQLITE_ROW)
            return false;

        // EXISTS gives 0 when each live credential has its identity row; the function then ends
        // without starting a transaction.
        if (columnInt (check.get(), 0) == 0)
            return true;
    }

    // The desktop calls this while it paints its lists: never sit out another
    // connection's sync or import on the message thread.
    if (store.isInTransaction() || ! store.tryBeginTransaction())
        return false;

    if (identities::refresh (store, nowMs).failed())
    {
        // The rollback's own result changes nothing for the caller, who gets false either way and
        // can call again.
        juce::ignoreUnused (store.rollbackTransaction());
        return false;
    }

    // The new identities count as recorded only once the commit succeeds.
    return store.commitTransaction();
}
