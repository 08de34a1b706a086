// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Database.h"
#include "store/Statement.h"

using namespace store_detail;

namespace
{
    // Reads and writes single CGROUP rows. The lookups append their clause to one shared column
    // list and hand the row to readGroupRow, while insert and update share bindGroupValues for the
    // four editable columns. Positions are zero-based ranks in GID order, so groupAt and
    // groupPosition have to keep the same ordering.
    const char* const groupColumns = "SELECT GID,P_GID,TITLE,NOTES,ICON_ID FROM CGROUP ";

    /** Fills the record only when a row came, so a miss leaves the caller's record alone. */
    bool readGroupRow (sqlite3_stmt* statement, group_record& out)
    {
        if (statement == nullptr || sqlite3_step (statement) != SQLITE_ROW)
            return false;

        // These column numbers follow the order in groupColumns, so the two change together.
        out.GID = (juce::int32) columnInt (statement, 0);
        out.P_GID = (juce::int32) columnInt (statement, 1);
        out.TITLE = columnText (statement, 2);
        out.NOTES = columnText (statement, 3);
        out.ICON_ID = columnText (statement, 4);
        return true;
    }

    // Binds parameters 1 to 4, the order in which both the INSERT and the UPDATE name their
    // columns. The first failed bind ends the chain, and the callers then never step the
    // statement.
    bool bindGroupValues (sqlite3_stmt* statement, const group_record& group)
    {
        return bindInt (statement, 1, group.P_GID)
            && bindText (statement, 2, group.TITLE)
            && bindText (statement, 3, group.NOTES)
            && bindText (statement, 4, group.ICON_ID);
    }
}

//==============================================================================
int qobj_db::countGroups()
{
    return countRows ("CGROUP");
}

bool qobj_db::groupAt (int position, group_record& out)
{
    // SQLite reads a negative OFFSET as 0, which would answer with the first group.
    if (position < 0)
        return false;

    // A position past the last group gives no row, hence false with the caller's record untouched.
    Statement statement (prepare (juce::String (groupColumns) + "ORDER BY GID LIMIT 1 OFFSET "
                                  + juce::String (position)));
    return readGroupRow (statement.get(), out);
}

bool qobj_db::groupById (juce::int64 gid, group_record& out)
{
    Statement statement (prepare (juce::String (groupColumns) + "WHERE GID = " + juce::String (gid)));
    return readGroupRow (statement.get(), out);
}

juce::int64 qobj_db::groupPosition (juce::int64 gid)
{
    // Counting the smaller GIDs gives the rank that groupAt takes. With GIDs 2, 5 and 9, gid 5
    // gives 1, and groupAt (1) reads group 5 again. A gid that is not stored gives the place it
    // would take, so 7 gives 2.
    Statement statement (prepare ("SELECT COUNT(*) FROM CGROUP WHERE GID < " + juce::String (gid)
                                  + " ORDER BY GID"));

    if (statement == nullptr || sqlite3_step (statement.get()) != SQLITE_ROW)
        return -1;

    return columnInt (statement.get(), 0);
}

bool qobj_db::insertGroup (group_record group)
{
    // GID is not among the columns, so the value in the record is ignored here.
    auto statement = compile (db, "INSERT INTO CGROUP (P_GID,TITLE,NOTES,ICON_ID) VALUES (?,?,?,?);");

    return statement != nullptr
        && bindGroupValues (statement.get(), group)
        && stepDone (statement.get());
}

bool qobj_db::updateGroup (group_record group)
{
    auto statement = compile (db, "UPDATE CGROUP SET P_GID = ?,TITLE = ?,NOTES = ?,ICON_ID = ? WHERE GID = ?");

    // GID comes fifth, after the four shared values.
    return statement != nullptr
        && bindGroupValues (statement.get(), group)
        && bindInt (statement.get(), 5, group.GID)
        && stepDone (statement.get());
}

bool qobj_db::deleteGroup (group_record group)
{
    // Only the group's own row is named here. Credentials still pointing to it lose their
    // identities in the next identities::refresh.
    auto statement = compile (db, "DELETE FROM CGROUP WHERE GID = ?");

    return statement != nullptr
        && bindInt (statement.get(), 1, group.GID)
        && stepDone (statement.get());
}
