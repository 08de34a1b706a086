// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/DbScope.h"
#include "store/RenewalDate.h"
#include "store/Statement.h"

using namespace store_detail;

//==============================================================================
int db_scope::countRenewals() const
{
    Statement statement (prepare ("SELECT COUNT(*) AS C FROM RENEWAL_HISTORY WHERE CID = " + id));

    // A query that fails reads as 0, the same as a credential with no history.
    if (statement == nullptr || sqlite3_step (statement.get()) != SQLITE_ROW)
        return 0;

    return sqlite3_column_int (statement.get(), 0);
}

juce::String db_scope::renewalAt (int position) const
{
    // SQLite treats a negative OFFSET as 0, so without this check position -1 would return the
    // first date.
    if (position < 0)
        return {};

    // Positions follow RDHID, not the calendar: 0 is the row with the lowest RDHID. An offset past
    // the last row yields no row, and so empty text.
    Statement statement (prepare ("SELECT RDATE FROM RENEWAL_HISTORY WHERE CID = " + id
                                  + " ORDER BY RDHID ASC LIMIT 1 OFFSET " + juce::String (position)));

    if (statement == nullptr || sqlite3_step (statement.get()) != SQLITE_ROW)
        return {};

    return columnText (statement.get(), 0);
}

juce::String db_scope::latestRenewal() const
{
    const auto count = countRenewals();
    // Positions start at 0, so with three rows the latest is renewalAt (2).
    return count > 0 ? renewalAt (count - 1) : juce::String();
}

bool db_scope::hasRenewal (const juce::String& date) const
{
    auto statement = compile (connection(), "SELECT COUNT(*) AS C FROM RENEWAL_HISTORY WHERE CID = "
                                                + id + " AND RDATE = ?");

    if (statement == nullptr
        || ! bindText (statement.get(), 1, date)
        || sqlite3_step (statement.get()) != SQLITE_ROW)
        return false;

    return columnInt (statement.get(), 0) > 0;
}

// Checks neither the form of the date nor whether it is there already; recordRenewal() does both
// first.
bool db_scope::insertRenewal (const juce::String& date) const
{
    auto statement = compile (connection(), "INSERT INTO RENEWAL_HISTORY (CID,RDATE) VALUES (" + id + ",?);");

    return statement != nullptr
        && bindText (statement.get(), 1, date)
        && stepDone (statement.get());
}

bool db_scope::recordRenewal (const juce::String& date) const
{
    if (! renewal_date::isCalendarDate (date))
        return false;

    // A date already in the history counts as recorded and adds no row. After A and then B,
    // recording A again leaves latestRenewal() at B.
    return hasRenewal (date) || insertRenewal (date);
}
