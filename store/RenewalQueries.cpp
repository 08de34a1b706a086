// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-store reads of the renewal history.
#include "store/RenewalQueries.h"
#include "store/Statement.h"

using namespace store_detail;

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
