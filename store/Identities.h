// Quorvel — stable identities and recording times of groups, credentials and renewal dates, kept in side tables.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/Database.h"

/** The identity side tables (GROUP_IDENTITY, CREDENTIAL_IDENTITY, RENEWAL_IDENTITY)
    hold, for every live row of CGROUP, CREDENTIAL and RENEWAL_HISTORY, a random
    identity, its recording time (UTC milliseconds) and the values the row had when
    last seen. The three tables are written by code that knows nothing of the side
    tables (the store operations, other programs), so the side tables are brought in
    line before anything relies on them:

    - a side row whose row is gone goes; so does a credential's whose group is gone
      (it shows in no list) and a renewal date's whose credential is gone;
    - a group whose title, notes or icon were edited keeps its identity and takes the
      time of the refresh as its change time; so does a credential moved to another
      group;
    - a credential whose host, account, complexity or length were edited regenerates
      other passwords: it is another credential and gets a new identity, and so do its
      renewal dates (they keep their recording times);
    - once the store has synced with a server, a side row that goes because its row
      is gone (and a credential's old identity when it gets a new one) is first kept
      as a deletion to send (SYNC_TOMBSTONE);
    - rows without identity get one, with recording times after every time already
      held, in row order, so that the order the dates were recorded in is kept; a new
      date is placed at its recording time, after every date held: it is the newest.
*/
namespace identities
{
    /** Notes in STORE_CHANGE which rows of the three tables, and of the identity tables,
        were written since the last refresh (kind 0 group, 1 credential, 2 renewal date;
        kinds 4 and 5 a group or credential that appeared, went or moved, which decides
        about the rows under it; kind 3 asks for a pass over the whole store), so that a
        refresh looks only at those. The triggers live in the file, so they note what
        other programs write too. Also the upgrade to schema version 3: never edit it.
    */
    inline constexpr char changeTrackingSchema[] =
        "CREATE TABLE IF NOT EXISTS STORE_CHANGE ( KIND INTEGER NOT NULL, ID INTEGER NOT NULL,"
        " PRIMARY KEY ( KIND, ID ) ) WITHOUT ROWID;"
        "CREATE INDEX IF NOT EXISTS CREDENTIAL_IDENTITY_RECORDED ON CREDENTIAL_IDENTITY ( RECORDED );"
        "CREATE INDEX IF NOT EXISTS RENEWAL_IDENTITY_RECORDED ON RENEWAL_IDENTITY ( RECORDED );"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_GROUP_ADDED AFTER INSERT ON CGROUP"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, NEW.GID ), ( 4, NEW.GID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_GROUP_EDITED AFTER UPDATE ON CGROUP"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, OLD.GID ), ( 0, NEW.GID );"
        " INSERT OR IGNORE INTO STORE_CHANGE SELECT 4, OLD.GID WHERE OLD.GID IS NOT NEW.GID;"
        " INSERT OR IGNORE INTO STORE_CHANGE SELECT 4, NEW.GID WHERE OLD.GID IS NOT NEW.GID; END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_GROUP_REMOVED AFTER DELETE ON CGROUP"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, OLD.GID ), ( 4, OLD.GID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_CREDENTIAL_ADDED AFTER INSERT ON CREDENTIAL"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, NEW.CID ), ( 5, NEW.CID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_CREDENTIAL_EDITED AFTER UPDATE ON CREDENTIAL"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, OLD.CID ), ( 1, NEW.CID );"
        " INSERT OR IGNORE INTO STORE_CHANGE SELECT 5, OLD.CID WHERE OLD.CID IS NOT NEW.CID OR OLD.GID IS NOT NEW.GID;"
        " INSERT OR IGNORE INTO STORE_CHANGE SELECT 5, NEW.CID WHERE OLD.CID IS NOT NEW.CID OR OLD.GID IS NOT NEW.GID; END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_CREDENTIAL_REMOVED AFTER DELETE ON CREDENTIAL"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, OLD.CID ), ( 5, OLD.CID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_RENEWAL_ADDED AFTER INSERT ON RENEWAL_HISTORY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, NEW.RDHID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_RENEWAL_EDITED AFTER UPDATE ON RENEWAL_HISTORY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, OLD.RDHID ), ( 2, NEW.RDHID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_RENEWAL_REMOVED AFTER DELETE ON RENEWAL_HISTORY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, OLD.RDHID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_GROUP_IDENTITY_EDITED AFTER UPDATE ON GROUP_IDENTITY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, OLD.GID ), ( 0, NEW.GID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_GROUP_IDENTITY_REMOVED AFTER DELETE ON GROUP_IDENTITY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 0, OLD.GID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_CREDENTIAL_IDENTITY_ADDED AFTER INSERT ON CREDENTIAL_IDENTITY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, NEW.CID ), ( 5, NEW.CID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_CREDENTIAL_IDENTITY_EDITED AFTER UPDATE ON CREDENTIAL_IDENTITY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, OLD.CID ), ( 1, NEW.CID );"
        " INSERT OR IGNORE INTO STORE_CHANGE SELECT 5, OLD.CID WHERE OLD.CID IS NOT NEW.CID;"
        " INSERT OR IGNORE INTO STORE_CHANGE SELECT 5, NEW.CID WHERE OLD.CID IS NOT NEW.CID; END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_CREDENTIAL_IDENTITY_REMOVED AFTER DELETE ON CREDENTIAL_IDENTITY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 1, OLD.CID ), ( 5, OLD.CID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_RENEWAL_IDENTITY_EDITED AFTER UPDATE ON RENEWAL_IDENTITY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, OLD.RDHID ), ( 2, NEW.RDHID ); END;"
        "CREATE TRIGGER IF NOT EXISTS STORE_CHANGE_RENEWAL_IDENTITY_REMOVED AFTER DELETE ON RENEWAL_IDENTITY"
        " BEGIN INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 2, OLD.RDHID ); END;"
        "INSERT OR IGNORE INTO STORE_CHANGE VALUES ( 3, 0 );";

    /** How many triggers changeTrackingSchema creates. */
    inline constexpr int changeTrackingTriggers = 16;

    /** A random RFC 4122 version 4 identity in lower-case dashed form, from SQLite's
        randomness source (seeded by the operating system).
    */
    juce::String newIdentity();

    /** True when the file has the side tables (a read-only old file has not). */
    bool haveTables (qobj_db& store);

    /** Brings the side tables in line as above; call it inside a transaction.
        nowMs is the time given to new identities and noticed edits. Only rows noted in
        STORE_CHANGE (and the rows that depend on them) are looked at; a store without
        the triggers gets them back and one pass over everything.
    */
    juce::Result refresh (qobj_db& store, juce::int64 nowMs);
}
