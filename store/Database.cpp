// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Database.h"
#include "core/private_file.h"
#include "store/Identities.h"
#include "store/Statement.h"
#include <cstdio>
#include <iterator>

namespace
{
    // The schema and the default groups, in the order they must be created: the
    // default groups take GID 1 to 6 from this order.
    const char* const schemaStatements[] = {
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

    // Side tables that give every row of the three tables a stable identity and a
    // recording time, keyed by that table's row id; the three tables themselves never
    // change, so any program that knows only them can still read and write the file.
    // Each also keeps the values the row had when last seen, for indexed matching and
    // for noticing rows edited or removed by code that knows nothing of these tables.
    // Entry n brings a file from schema version n to n + 1; never edit a shipped entry.
    const char* const schemaVersionSteps[] = {
        "CREATE TABLE GROUP_IDENTITY ( GID INTEGER PRIMARY KEY, UUID TEXT NOT NULL UNIQUE,"
        " RECORDED INTEGER NOT NULL, CHANGED INTEGER NOT NULL, TITLE TEXT NOT NULL, NOTES TEXT NOT NULL,"
        " ICON_ID TEXT NOT NULL );"
        "CREATE INDEX GROUP_IDENTITY_TITLE ON GROUP_IDENTITY ( TITLE );"
        "CREATE TABLE CREDENTIAL_IDENTITY ( CID INTEGER PRIMARY KEY, UUID TEXT NOT NULL UNIQUE,"
        " RECORDED INTEGER NOT NULL, CHANGED INTEGER NOT NULL, GID INTEGER NOT NULL, HOST TEXT NOT NULL,"
        " ACCOUNT TEXT NOT NULL, COMPLEXITY INTEGER NOT NULL, PLENGTH INTEGER NOT NULL );"
        "CREATE INDEX CREDENTIAL_IDENTITY_KEY ON CREDENTIAL_IDENTITY ( GID, HOST, ACCOUNT, COMPLEXITY, PLENGTH );"
        "CREATE TABLE RENEWAL_IDENTITY ( RDHID INTEGER PRIMARY KEY, UUID TEXT NOT NULL UNIQUE,"
        " RECORDED INTEGER NOT NULL, CID INTEGER NOT NULL, RDATE TEXT NOT NULL );"
        "CREATE INDEX RENEWAL_IDENTITY_DATE ON RENEWAL_IDENTITY ( CID, RDATE );",

        // Syncing with a server: the server last synced with and the last change
        // applied from it; the identity rows written since the last sync (the triggers
        // note them once the store has synced, whoever writes; a new identity of a group or credential changes
        // what the server must hold of its credentials or dates); deletions not yet
        // sent; what the server holds of each row, so that only rows changed are sent.
        "CREATE TABLE SYNC_STATE ( SERVER_KEY TEXT PRIMARY KEY, LAST_SEQ INTEGER NOT NULL );"
        "CREATE TABLE SYNC_WRITTEN ( KIND INTEGER NOT NULL, ID INTEGER NOT NULL, PRIMARY KEY ( KIND, ID ) ) WITHOUT ROWID;"
        "CREATE TRIGGER GROUP_IDENTITY_ADDED AFTER INSERT ON GROUP_IDENTITY"
        " WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 0, NEW.GID ); END;"
        "CREATE TRIGGER GROUP_IDENTITY_CHANGED AFTER UPDATE ON GROUP_IDENTITY"
        " WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 0, NEW.GID );"
        " INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 1, CID FROM CREDENTIAL_IDENTITY WHERE GID = NEW.GID AND NEW.UUID <> OLD.UUID; END;"
        "CREATE TRIGGER CREDENTIAL_IDENTITY_ADDED AFTER INSERT ON CREDENTIAL_IDENTITY"
        " WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 1, NEW.CID ); END;"
        "CREATE TRIGGER CREDENTIAL_IDENTITY_CHANGED AFTER UPDATE ON CREDENTIAL_IDENTITY"
        " WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 1, NEW.CID );"
        " INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 2, RDHID FROM RENEWAL_IDENTITY WHERE CID = NEW.CID AND NEW.UUID <> OLD.UUID; END;"
        "CREATE TRIGGER RENEWAL_IDENTITY_ADDED AFTER INSERT ON RENEWAL_IDENTITY"
        " WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 2, NEW.RDHID ); END;"
        "CREATE TRIGGER RENEWAL_IDENTITY_CHANGED AFTER UPDATE ON RENEWAL_IDENTITY"
        " WHEN EXISTS ( SELECT 1 FROM SYNC_STATE ) BEGIN INSERT OR IGNORE INTO SYNC_WRITTEN VALUES ( 2, NEW.RDHID ); END;"
        "CREATE TABLE SYNC_TOMBSTONE ( UUID TEXT PRIMARY KEY, KIND INTEGER NOT NULL, PARENT TEXT NOT NULL,"
        " DELETED INTEGER NOT NULL );"
        "CREATE TABLE SYNC_KNOWN ( UUID TEXT PRIMARY KEY, PRINT TEXT NOT NULL ) WITHOUT ROWID;",

        // Rows written since the identities were last brought in line (see Identities.h).
        identities::changeTrackingSchema,

        // Where a date stands among its credential's dates, apart from when it was
        // recorded (a date merged from a file is recorded at the merge but may go before
        // the newest), in thousandths of a millisecond so that such dates fit between
        // two recorded ones. Earlier versions could settle a date's times differently on two
        // machines: the next sync takes every row from the server again, whose times
        // are the ones every machine keeps.
        "ALTER TABLE RENEWAL_IDENTITY ADD COLUMN PLACED INTEGER NOT NULL DEFAULT 0;"
        "UPDATE RENEWAL_IDENTITY SET PLACED = RECORDED * 1000;"
        "CREATE INDEX RENEWAL_IDENTITY_PLACED ON RENEWAL_IDENTITY ( PLACED );"
        "UPDATE SYNC_STATE SET LAST_SEQ = 0;",
    };

    constexpr int knownSchemaVersion = (int) std::size (schemaVersionSteps);

    juce::String describe (const juce::File& file)
    {
        return "\"" + file.getFullPathName() + "\"";
    }

    // SQLite gives its journal, WAL and shared-memory files the database file's mode.
    const char* const companionSuffixes[] = { "-journal", "-wal", "-shm" };

    /** The file lists every host and account of the user: nobody else may read it, nor
        its companions. A file of another user is left as it is (and opened as it is).
    */
    void keepPrivate (const juce::File& databaseFile)
    {
        const auto path = databaseFile.getFullPathName();
        make_file_private (path.toRawUTF8());

        for (auto* suffix : companionSuffixes)
            make_file_private ((path + suffix).toRawUTF8());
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

    // SQLite would create a new file readable by everyone the umask lets through: it gets
    // an empty one of mode 0600 instead. Where that fails, SQLite's own attempt says why.
    bool createdHere = false;

    if (isNew)
    {
        if (auto* created = create_private_file (databaseFile.getFullPathName().toRawUTF8()))
        {
            std::fclose (created);
            createdHere = true;
        }
    }

    sqlite3* handle = nullptr;
    const auto rc = sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);

    if (rc != SQLITE_OK)
    {
        const juce::String reason (handle != nullptr ? sqlite3_errmsg (handle) : sqlite3_errstr (rc));
        sqlite3_close_v2 (handle);

        if (createdHere)
            databaseFile.deleteFile();

        return juce::Result::fail ("cannot open the database " + describe (databaseFile) + ": " + reason);
    }

    keepPrivate (databaseFile);

    // The desktop and the command line may write at the same time: a statement that
    // meets the other's lock waits for it rather than failing at once.
    sqlite3_busy_timeout (handle, busyTimeoutMilliseconds);

    // A merge walks the identity indexes of every row; with SQLite's default 2 MB page
    // cache they no longer fit once a store holds about 100,000 dates. This setting
    // belongs to the connection, the file is not changed by it.
    sqlite3_exec (handle, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);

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

    // A file a newer program has changed may hold tables or meanings this one would
    // corrupt: it is refused untouched.
    const auto version = readSchemaVersion (handle);

    if (version > knownSchemaVersion)
    {
        close();
        return juce::Result::fail ("cannot open the database " + describe (databaseFile)
                                   + ": it was written by a newer version of Quorvel (schema version "
                                   + juce::String (version) + "; this version knows up to "
                                   + juce::String (knownSchemaVersion) + "); it was left unchanged");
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

    const auto upgraded = upgradeSchema();

    if (upgraded.failed())
    {
        close();
        return juce::Result::fail ("cannot upgrade the database " + describe (databaseFile) + ": "
                                   + upgraded.getErrorMessage());
    }

    return juce::Result::ok();
}

juce::Result qobj_db::createSchema()
{
    const juce::ScopedLock sl (lock);

    const auto run = [this] (const char* sql) -> juce::String {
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

int qobj_db::readSchemaVersion (sqlite3* handle)
{
    sqlite3_stmt* query = nullptr;
    int version = 0;

    if (sqlite3_prepare_v2 (handle, "PRAGMA user_version", -1, &query, nullptr) == SQLITE_OK
        && sqlite3_step (query) == SQLITE_ROW)
        version = sqlite3_column_int (query, 0);

    sqlite3_finalize (query);
    return version;
}

int qobj_db::currentSchemaVersion() noexcept
{
    return knownSchemaVersion;
}

juce::Result qobj_db::upgradeSchema()
{
    const juce::ScopedLock sl (lock);

    if (readSchemaVersion (db) == knownSchemaVersion)
        return juce::Result::ok();

    int failedCode = SQLITE_OK;

    const auto run = [this, &failedCode] (const char* sql) -> juce::String {
        if (sqlite3_exec (db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return {};

        failedCode = sqlite3_errcode (db);
        return sqlite3_errmsg (db);
    };

    // The write lock first, then the version again: another process may have upgraded
    // the file between our first look and now.
    auto error = run ("BEGIN IMMEDIATE");
    const auto version = error.isEmpty() ? readSchemaVersion (db) : 0;

    if (error.isEmpty() && version > knownSchemaVersion)
        error = "it was written by a newer version of Quorvel";

    for (int step = version; step < knownSchemaVersion && error.isEmpty(); ++step)
        error = run (schemaVersionSteps[step]);

    if (error.isEmpty() && version < knownSchemaVersion)
        error = run (("PRAGMA user_version = " + juce::String (knownSchemaVersion)).toRawUTF8());

    if (error.isEmpty())
        error = run ("COMMIT");

    if (error.isEmpty())
        return juce::Result::ok();

    sqlite3_exec (db, "ROLLBACK", nullptr, nullptr, nullptr);

    // A file we may only read is used as it is; a merge needs the side tables and
    // says so when they are missing.
    if (failedCode == SQLITE_READONLY)
        return juce::Result::ok();

    return juce::Result::fail (error);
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

bool qobj_db::tryBeginTransaction()
{
    if (db == nullptr)
        return false;

    sqlite3_busy_timeout (db, 0);
    const bool began = beginTransaction();
    sqlite3_busy_timeout (db, busyTimeoutMilliseconds);
    return began;
}

bool qobj_db::isInTransaction() const
{
    return db != nullptr && sqlite3_get_autocommit (db) == 0;
}
