// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Database.h"
#include "store/Statement.h"

namespace
{
    // The schema and the default groups, in the order they must be created: the
    // default groups take GID 1 to 6 from this order.
    const char* const schemaStatements[] =
    {
        "CREATE TABLE CGROUP ( GID INTEGER PRIMARY KEY AUTOINCREMENT, P_GID INTEGER, TITLE TEXT, NOTES TEXT, ICON_ID TEXT );",
        "CREATE TABLE CREDENTIAL ( CID INTEGER PRIMARY KEY AUTOINCREMENT, GID INTEGER, HOST TEXT, ACCOUNT TEXT, COMPLEXITY INTEGER, PLENGTH INTEGER );",
        "CREATE TABLE RENEWAL_HISTORY ( RDHID INTEGER PRIMARY KEY AUTOINCREMENT, CID INTEGER, RDATE TEXT );",
        "INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('Social Media','b0d88b97b')",
        "INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('Homebanking','8fdcd626d')",
        "INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('Online Shopping','587d11248')",
        "INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('Forums','c4a062ad7')",
        "INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('Databases','d52abae8f')",
        "INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('eMails','c769a72fc')",
    };

    constexpr int busyTimeoutMilliseconds = 10000;

    juce::String describe (const juce::File& file)
    {
        return "\"" + file.getFullPathName() + "\"";
    }
}

//==============================================================================
qobj_db::~qobj_db()
{
    close();
}

void qobj_db::close()
{
    const juce::ScopedLock sl (lock);
    opened = false;

    if (db != nullptr)
        sqlite3_close_v2 (db);

    db = nullptr;
}

juce::Result qobj_db::open (const juce::File& databaseFile)
{
    if (isOpen())
        return juce::Result::fail ("the database " + describe (databaseFile) + " cannot be opened twice");

    // Decided before SQLite touches the path, because opening creates an empty file.
    const bool isNew = ! databaseFile.existsAsFile();

    sqlite3* handle = nullptr;
    const auto rc = sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);

    if (rc != SQLITE_OK)
    {
        const juce::String reason (handle != nullptr ? sqlite3_errmsg (handle) : sqlite3_errstr (rc));
        sqlite3_close_v2 (handle);
        return juce::Result::fail ("cannot open the database " + describe (databaseFile) + ": " + reason);
    }

    // The desktop and the command line may write at the same time: a statement that
    // meets the other's lock waits for it rather than failing at once.
    sqlite3_busy_timeout (handle, busyTimeoutMilliseconds);

    // A file without the groups table is one whose schema never got committed (SQLite had
    // created the empty file when a crash or power loss came): it is made like a new one.
    bool needsSchema = isNew;

    if (! isNew)
    {
        // sqlite3_open_v2 reads nothing yet; reading the schema once is what tells a
        // database (an empty file counts as one) from some other file at that path.
        sqlite3_stmt* query = nullptr;
        auto readRc = sqlite3_prepare_v2 (handle, "SELECT COUNT(*) FROM sqlite_master"
                                              " WHERE type = 'table' AND name = 'CGROUP' COLLATE NOCASE",
                                      -1, &query, nullptr);

        if (readRc == SQLITE_OK)
            readRc = sqlite3_step (query);

        if (readRc == SQLITE_ROW)
            needsSchema = sqlite3_column_int (query, 0) == 0;

        sqlite3_finalize (query);

        if (readRc != SQLITE_ROW)
        {
            const juce::String reason (sqlite3_errmsg (handle));
            sqlite3_close_v2 (handle);
            return juce::Result::fail ("cannot open the database " + describe (databaseFile) + ": " + reason);
        }
    }

    {
        const juce::ScopedLock sl (lock);
        db = handle;
        opened = true;
    }

    if (needsSchema)
    {
        const auto created = createSchema();

        if (created.failed())
        {
            // A half-made new file would count as existing at the next start and never
            // receive its schema, so it goes; a file that was there before stays.
            close();

            if (isNew)
                databaseFile.deleteFile();

            return juce::Result::fail ("cannot create the database " + describe (databaseFile) + ": "
                                       + created.getErrorMessage());
        }
    }

    return juce::Result::ok();
}

juce::Result qobj_db::createSchema()
{
    const juce::ScopedLock sl (lock);

    const auto run = [this] (const char* sql) -> juce::String
    {
        if (sqlite3_exec (db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return {};

        return sqlite3_errmsg (db);
    };

    // One transaction, so that either the whole schema with its groups exists or nothing.
    auto error = run ("BEGIN");

    for (auto* statement : schemaStatements)
        if (error.isEmpty())
            error = run (statement);

    if (error.isEmpty())
        error = run ("COMMIT");

    if (error.isNotEmpty())
    {
        sqlite3_exec (db, "ROLLBACK", nullptr, nullptr, nullptr);
        return juce::Result::fail (error);
    }

    return juce::Result::ok();
}

//==============================================================================
bool qobj_db::execute (const juce::String& sql)
{
    if (! isOpen())
        return false;

    const juce::ScopedLock sl (lock);
    return sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_stmt* qobj_db::prepare (const juce::String& sql)
{
    if (! isOpen())
        return nullptr;

    const juce::ScopedLock sl (lock);
    sqlite3_stmt* statement = nullptr;

    if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize (statement);
        return nullptr;
    }

    return statement;
}

int qobj_db::countRows (const juce::String& fromClause)
{
    store_detail::Statement statement (prepare ("SELECT COUNT(*) AS C FROM " + fromClause));

    if (statement == nullptr)
        return 0;

    int count = 0;

    while (sqlite3_step (statement.get()) == SQLITE_ROW)
        count = sqlite3_column_int (statement.get(), 0);

    return count;
}

juce::int64 qobj_db::lastInsertedRowId() const
{
    return db != nullptr ? (juce::int64) sqlite3_last_insert_rowid (db) : 0;
}

bool qobj_db::isInTransaction() const
{
    return db != nullptr && sqlite3_get_autocommit (db) == 0;
}
