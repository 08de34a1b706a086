// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/GroupRecord.h"
#include <juce_core/juce_core.h>
#include <atomic>

struct sqlite3;
struct sqlite3_stmt;

//==============================================================================
/** The one store object: the SQLite connection, its open flag and a lock.

    A new object is closed; open() connects it to a file and, for a file that did
    not exist or holds no CGROUP table (an empty file left by a crash), creates the
    three tables and six default groups. It then adds the identity side tables a
    file lacks (see store/Identities.h). Every operation on a closed store returns
    its neutral result (false, -1, 0, empty).

    The lock covers only execute() and the compiling in prepare(); stepping and
    reading run outside it and rely on SQLite serialising calls on the connection.
*/
class qobj_db
{
public:
    qobj_db() = default;
    ~qobj_db();

    //==============================================================================
    /** Opens or creates the database file. On failure the store stays closed, a
        file this call created is removed again (one that existed is kept), and the
        message names the file and SQLite's reason. A new file is created for the user
        alone; an existing one of the user's own, and its journal, are closed to others.
    */
    juce::Result open (const juce::File& databaseFile);

    bool isOpen() const noexcept { return opened.load(); }

    /** Runs SQL text without results; true exactly when SQLite reports success. */
    bool execute (const juce::String& sql);

    /** Compiles a statement under the lock; null when closed or on any error.
        The caller steps, reads and finalizes it.
    */
    sqlite3_stmt* prepare (const juce::String& sql);

    /** "SELECT COUNT(*) AS C FROM " + fromClause; 0 on any failure. */
    int countRows (const juce::String& fromClause);

    /** The raw connection, for operations that bind parameters; null while closed. */
    sqlite3* connection() const noexcept { return db; }

    juce::int64 lastInsertedRowId() const;

    //==============================================================================
    /** Transactions for runs that write many rows at once (the import). The write
        lock is taken at the start, so a second process writing meanwhile waits for
        it instead of failing halfway through.
    */
    bool beginTransaction() { return execute ("BEGIN IMMEDIATE"); }

    /** The same without waiting: false at once while another connection writes. */
    bool tryBeginTransaction();
    bool commitTransaction() { return execute ("COMMIT"); }
    bool rollbackTransaction() { return execute ("ROLLBACK"); }

    /** True while a transaction begun on this connection is still active. */
    bool isInTransaction() const;

    //==============================================================================
    // Groups, always listed in GID order.
    int countGroups();
    bool groupAt (int position, group_record& out);
    bool groupById (juce::int64 gid, group_record& out);
    juce::int64 groupPosition (juce::int64 gid);
    bool insertGroup (group_record group);
    bool updateGroup (group_record group);
    bool deleteGroup (group_record group);

    /** The schema version this program writes (PRAGMA user_version); open() brings
        older files up to it in one transaction and refuses newer ones untouched.
    */
    static int currentSchemaVersion() noexcept;

private:
    //==============================================================================
    juce::Result createSchema();
    juce::Result upgradeSchema();
    static int readSchemaVersion (sqlite3* handle);
    void close();

    sqlite3* db = nullptr;
    std::atomic<bool> opened { false };
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (qobj_db)
};
