// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/DbScope.h"
#include "store/Statement.h"

using namespace store_detail;

namespace
{
    // The column order is fixed by readCredentialColumns, which reads by index 0 to 5. The
    // trailing space lets a WHERE clause be appended directly.
    const char* const credentialColumns = "SELECT CID,GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH FROM CREDENTIAL ";

    /** Reads the current row's columns; RDATE is left as the caller had it. */
    void readCredentialColumns (sqlite3_stmt* statement, credential_record& out)
    {
        out.CID = (juce::int32) columnInt (statement, 0);
        out.GID = (juce::int32) columnInt (statement, 1);
        out.HOST = columnText (statement, 2);
        out.ACCOUNT = columnText (statement, 3);
        out.COMPLEXITY = (juce::int32) columnInt (statement, 4);
        out.PLENGTH = (juce::int32) columnInt (statement, 5);
    }
}

// Null comes back both without a database and when the SQL does not compile, so callers test the
// statement before stepping it. The caller must finalize the result, hence the Statement wrappers
// below.
sqlite3_stmt* db_scope::prepare (const juce::String& sql) const
{
    return db != nullptr ? db->prepare (sql) : nullptr;
}

//==============================================================================
int db_scope::countCredentialsInGroup() const
{
    Statement statement (prepare ("SELECT COUNT(*) AS C FROM CREDENTIAL WHERE GID = " + id));

    // A failed query also gives 0, so the result alone does not tell it from an empty group.
    if (statement == nullptr || sqlite3_step (statement.get()) != SQLITE_ROW)
        return 0;

    return sqlite3_column_int (statement.get(), 0);
}

bool db_scope::credentialAt (int position, credential_record& out) const
{
    // SQLite reads a negative OFFSET as 0, which would answer with the first row.
    if (position < 0)
        return false;

    // Ordering by CID gives the positions a fixed meaning, the one credentialPosition counts by.
    // An offset past the last row yields no row, so out stays untouched.
    Statement statement (prepare (juce::String (credentialColumns) + "WHERE GID = " + id
                                  + " ORDER BY CID LIMIT 1 OFFSET " + juce::String (position)));

    if (statement == nullptr || sqlite3_step (statement.get()) != SQLITE_ROW)
        return false;

    readCredentialColumns (statement.get(), out);
    return true;
}

// The position is the number of lower CIDs in the group: with CIDs 3, 7 and 9, cid 7 gives 1, and
// credentialAt (1) finds it again. A cid outside the group still gets a count, here 2 for cid 8.
// Since 0 is a valid position, failure is -1.
juce::int64 db_scope::credentialPosition (juce::int64 cid) const
{
    Statement statement (prepare ("SELECT COUNT(*) FROM CREDENTIAL WHERE GID = " + id
                                  + " AND CID < " + juce::String (cid) + " ORDER BY CID"));

    if (statement == nullptr || sqlite3_step (statement.get()) != SQLITE_ROW)
        return -1;

    return columnInt (statement.get(), 0);
}

// The group comes from this scope's id; the record's own GID and CID are ignored. Returns the CID
// that SQLite assigned, or -1.
juce::int64 db_scope::insertCredential (credential_record credential) const
{
    auto statement = compile (connection(), "INSERT INTO CREDENTIAL (GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH) VALUES ("
                                                + id + ",?,?,?,?);");

    // The chain stops at the first failed bind, before the step, so no partly bound row is
    // written.
    const bool done = statement != nullptr
                   && bindText (statement.get(), 1, credential.HOST)
                   && bindText (statement.get(), 2, credential.ACCOUNT)
                   && bindInt (statement.get(), 3, credential.COMPLEXITY)
                   && bindInt (statement.get(), 4, credential.PLENGTH)
                   && stepDone (statement.get());

    // Read right after the step, because a later insert on the same connection would replace the
    // value.
    return done ? (juce::int64) sqlite3_last_insert_rowid (connection()) : -1;
}

// GID is taken from the record, not from this scope, so an update can move a credential to another
// group.
bool db_scope::updateCredential (credential_record credential) const
{
    auto statement = compile (connection(), "UPDATE CREDENTIAL SET GID = ?,HOST = ?,ACCOUNT = ?,COMPLEXITY = ?,PLENGTH = ? WHERE CID = ? ");

    return statement != nullptr
        && bindInt (statement.get(), 1, credential.GID)
        && bindText (statement.get(), 2, credential.HOST)
        && bindText (statement.get(), 3, credential.ACCOUNT)
        && bindInt (statement.get(), 4, credential.COMPLEXITY)
        && bindInt (statement.get(), 5, credential.PLENGTH)
        && bindInt (statement.get(), 6, credential.CID)
        && stepDone (statement.get());
}

// The statement names CREDENTIAL alone; it does not address the RENEWAL_HISTORY rows that carry
// the same CID.
bool db_scope::deleteCredential (credential_record credential) const
{
    auto statement = compile (connection(), "DELETE FROM CREDENTIAL WHERE CID = ?");

    return statement != nullptr
        && bindInt (statement.get(), 1, credential.CID)
        && stepDone (statement.get());
}

// Searches across all groups, not just this scope's. Without an ORDER BY, which ten of more
// matches come back is left to SQLite.
juce::Array<credential_record> db_scope::searchCredentials (const juce::String& text) const
{
    auto statement = compile (connection(), juce::String (credentialColumns)
                                                + "WHERE HOST LIKE ? OR ACCOUNT LIKE ? LIMIT 10");
    // An empty text becomes "%%", which matches any host or account that is not NULL.
    const auto pattern = "%" + text + "%";

    if (statement == nullptr
        || ! bindText (statement.get(), 1, pattern)
        || ! bindText (statement.get(), 2, pattern))
        return {};

    juce::Array<credential_record> found;
    int rc;

    while ((rc = sqlite3_step (statement.get())) == SQLITE_ROW)
    {
        // A fresh record for each row keeps RDATE empty, as the column reader does not set it.
        credential_record credential;
        readCredentialColumns (statement.get(), credential);
        found.add (credential);
    }

    // A step that fails halfway is a failure of the whole search.
    if (rc != SQLITE_DONE)
        return {};

    return found;
}
