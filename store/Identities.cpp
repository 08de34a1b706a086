// Quorvel — bringing the identity side tables in line with the three tables.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Identities.h"
#include "store/Statement.h"
#include <optional>

using namespace store_detail;

namespace
{
    // Brings the identity tables in line with the group, credential and renewal tables in one
    // ordered pass. The pass first settles which rows to look at, then records deletions to send,
    // drops or updates stale identities, gives edited credentials a fresh one, and identifies new
    // rows. The SQL texts carry scope marks that scoped expands, so the same statements serve a
    // full pass and one over noted rows. STORE_CHANGE is the shared state: triggers fill it, and
    // it is emptied as the last step. The first failure stops all later steps and leaves the
    // undoing to the caller's transaction.
    juce::String lastError (qobj_db& store)
    {
        return store.connection() != nullptr ? juce::String (sqlite3_errmsg (store.connection())) : "the database is closed";
    }

    /** Whether a refresh looks at every row or only at those noted in STORE_CHANGE. */
    enum class Scope
    {
        everything,
        noted
    };

    /** Expands @G(x), @C(x) and @R(x): "x is a group, credential or renewal date row
        the refresh looks at". Unnoted rows were in line at the last refresh and nothing
        that decides about them has been written since.
    */
    juce::String scoped (const char* sql, Scope scope)
    {
        juce::String text (sql), out;

        // Copies the text between marks and replaces each mark. For example, @C(m.CID) becomes
        // "m.CID IN (SELECT ID FROM STORE_CHANGE WHERE KIND = 1)" when only noted rows count, and
        // plain "1", which is true for every row, otherwise.
        for (int at = 0;;)
        {
            const auto mark = text.indexOfChar (at, '@');

            if (mark < 0)
                return out + text.substring (at);

            // The first closing bracket ends the mark, so its argument has to be a plain column
            // name without brackets of its own.
            const auto close = text.indexOfChar (mark, ')');
            // Any letter other than G or C counts as a renewal date. The numbers are the KIND
            // values the triggers write.
            const auto kind = juce::String (text[mark + 1] == 'G' ? 0 : text[mark + 1] == 'C' ? 1
                                                                                              : 2);
            // Skips three characters: the @, the letter and the opening bracket.
            const auto column = text.substring (mark + 3, close);
            out += text.substring (at, mark);
            out += scope == Scope::everything ? juce::String ("1")
                                              : column + " IN (SELECT ID FROM STORE_CHANGE WHERE KIND = " + kind + ")";
            at = close + 1;
        }
    }

    /** Runs one statement, with ?1 bound to nowMs when it has parameters. */
    bool run (qobj_db& store, const char* sql, juce::int64 nowMs = 0, Scope scope = Scope::everything)
    {
        auto statement = compile (store.connection(), scoped (sql, scope));

        if (statement == nullptr)
            return false;

        // The statements run here use no parameter but ?1, however often it appears. Binding to a
        // statement without parameters would be a range error in SQLite, hence the count.
        if (sqlite3_bind_parameter_count (statement.get()) > 0)
            bindInt (statement.get(), 1, nowMs);

        return stepDone (statement.get());
    }

    // Returns the first column of the first row. 0 also stands for no row or a statement that did
    // not compile, so the presence checks below compare with an exact count, and a failure reads
    // as "not there".
    juce::int64 firstNumber (qobj_db& store, const char* sql, Scope scope = Scope::everything)
    {
        auto statement = compile (store.connection(), scoped (sql, scope));
        return statement != nullptr && sqlite3_step (statement.get()) == SQLITE_ROW ? columnInt (statement.get(), 0) : 0;
    }

    /** Times for n new rows: after every time already held, as close to now as that allows. */
    juce::int64 firstNewTime (qobj_db& store, const char* maxQuery, juce::int64 nowMs, juce::int64 count)
    {
        // With now at 1000 and three new rows, a newest held time of 500 gives 997, so the rows
        // get 997, 998 and 999. A newest held time of 999 gives 1000, and the rows run slightly
        // ahead of the clock rather than tie with a held one.
        return juce::jmax (nowMs - count, firstNumber (store, maxQuery) + 1);
    }

    // Rows about to leave the side tables because their row is gone become deletions
    // to send, once the store has been synced (before that the server holds nothing
    // of them). Kinds: 0 group, 1 credential, 2 renewal date; PARENT is the group or
    // credential identity. Run before the clean-ups, which forget the identities.
    const char* const tombstones[] = {
        "INSERT OR IGNORE INTO SYNC_TOMBSTONE (UUID, KIND, PARENT, DELETED) SELECT UUID, 0, '', ?1"
        " FROM GROUP_IDENTITY WHERE GID NOT IN (SELECT GID FROM CGROUP) AND @G(GID) AND EXISTS (SELECT 1 FROM SYNC_STATE)",
        "INSERT OR IGNORE INTO SYNC_TOMBSTONE (UUID, KIND, PARENT, DELETED) SELECT m.UUID, 1, IFNULL (g.UUID, ''), ?1"
        " FROM CREDENTIAL_IDENTITY AS m LEFT JOIN GROUP_IDENTITY AS g ON g.GID = m.GID WHERE m.CID NOT IN"
        " (SELECT c.CID FROM CREDENTIAL AS c JOIN CGROUP AS g ON g.GID = c.GID) AND @C(m.CID) AND EXISTS (SELECT 1 FROM SYNC_STATE)",
        "INSERT OR IGNORE INTO SYNC_TOMBSTONE (UUID, KIND, PARENT, DELETED) SELECT m.UUID, 2, IFNULL (c.UUID, ''), ?1"
        " FROM RENEWAL_IDENTITY AS m LEFT JOIN CREDENTIAL_IDENTITY AS c ON c.CID = m.CID WHERE NOT EXISTS"
        " (SELECT 1 FROM RENEWAL_HISTORY AS r JOIN CREDENTIAL AS rc ON rc.CID = r.CID JOIN CGROUP AS g ON g.GID = rc.GID"
        " WHERE r.RDHID = m.RDHID AND r.CID = m.CID AND IFNULL (r.RDATE, '') = m.RDATE) AND @R(m.RDHID)"
        " AND EXISTS (SELECT 1 FROM SYNC_STATE)",
    };

    // A credential whose password inputs were edited is another credential: the old
    // one and its dates count as deleted.
    const char* const editedCredentialTombstones[] = {
        "INSERT OR IGNORE INTO SYNC_TOMBSTONE (UUID, KIND, PARENT, DELETED) SELECT m.UUID, 1, IFNULL (g.UUID, ''), ?2"
        " FROM CREDENTIAL_IDENTITY AS m LEFT JOIN GROUP_IDENTITY AS g ON g.GID = m.GID"
        " WHERE m.CID = ?1 AND EXISTS (SELECT 1 FROM SYNC_STATE)",
        "INSERT OR IGNORE INTO SYNC_TOMBSTONE (UUID, KIND, PARENT, DELETED) SELECT r.UUID, 2, m.UUID, ?2"
        " FROM RENEWAL_IDENTITY AS r JOIN CREDENTIAL_IDENTITY AS m ON m.CID = r.CID"
        " WHERE r.CID = ?1 AND EXISTS (SELECT 1 FROM SYNC_STATE)",
    };

    // Both tables are needed: the tombstone statements read SYNC_STATE and write SYNC_TOMBSTONE,
    // and would not compile if either were absent.
    bool haveSyncTables (qobj_db& store)
    {
        return firstNumber (store, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"
                                   " AND name IN ('SYNC_STATE', 'SYNC_TOMBSTONE')")
            == 2;
    }

    // Whether the store has ever synced is tested inside each statement, so before the first sync
    // these run without adding anything.
    bool recordTombstones (qobj_db& store, juce::int64 nowMs, Scope scope)
    {
        for (auto* sql : tombstones)
            if (! run (store, sql, nowMs, scope))
                return false;

        return true;
    }

    // Removed rows, rows no list shows, edited rows.
    const char* const cleanUps[] = {
        "DELETE FROM GROUP_IDENTITY WHERE GID NOT IN (SELECT GID FROM CGROUP) AND @G(GID)",
        "UPDATE GROUP_IDENTITY SET TITLE = IFNULL (g.TITLE, ''), NOTES = IFNULL (g.NOTES, ''),"
        " ICON_ID = IFNULL (g.ICON_ID, ''), CHANGED = MAX (?1, GROUP_IDENTITY.CHANGED + 1)"
        " FROM CGROUP AS g WHERE g.GID = GROUP_IDENTITY.GID AND @G(GROUP_IDENTITY.GID) AND (IFNULL (g.TITLE, '') <> GROUP_IDENTITY.TITLE"
        " OR IFNULL (g.NOTES, '') <> GROUP_IDENTITY.NOTES OR IFNULL (g.ICON_ID, '') <> GROUP_IDENTITY.ICON_ID)",
        "DELETE FROM CREDENTIAL_IDENTITY WHERE CID NOT IN"
        " (SELECT c.CID FROM CREDENTIAL AS c JOIN CGROUP AS g ON g.GID = c.GID) AND @C(CID)",
        "UPDATE CREDENTIAL_IDENTITY SET GID = c.GID, CHANGED = MAX (?1, CREDENTIAL_IDENTITY.CHANGED + 1)"
        " FROM CREDENTIAL AS c WHERE c.CID = CREDENTIAL_IDENTITY.CID AND c.GID <> CREDENTIAL_IDENTITY.GID"
        " AND @C(CREDENTIAL_IDENTITY.CID)",
        "DELETE FROM RENEWAL_IDENTITY WHERE NOT EXISTS (SELECT 1 FROM RENEWAL_HISTORY AS r"
        " JOIN CREDENTIAL AS c ON c.CID = r.CID JOIN CGROUP AS g ON g.GID = c.GID"
        " WHERE r.RDHID = RENEWAL_IDENTITY.RDHID AND r.CID = RENEWAL_IDENTITY.CID"
        " AND IFNULL (r.RDATE, '') = RENEWAL_IDENTITY.RDATE) AND @R(RDHID)",
    };

    /** Credentials whose password inputs were edited: they and their dates become new. */
    bool reidentifyEditedCredentials (qobj_db& store, juce::int64 nowMs, bool withTombstones, Scope scope)
    {
        // The CIDs are gathered first and the query is closed at the end of the block, because the
        // loop below deletes from the table the query reads.
        std::vector<juce::int64> edited;

        {
            // NULL is compared as empty text or 0, the same form in which the identity row was
            // saved. Without that, a NULL host would never count as equal or different, and edits
            // to or from NULL would go unnoticed.
            auto query = compile (store.connection(),
                                  scoped ("SELECT m.CID FROM CREDENTIAL_IDENTITY AS m JOIN CREDENTIAL AS c ON c.CID = m.CID"
                                          " WHERE (IFNULL (c.HOST, '') <> m.HOST OR IFNULL (c.ACCOUNT, '') <> m.ACCOUNT"
                                          " OR IFNULL (c.COMPLEXITY, 0) <> m.COMPLEXITY OR IFNULL (c.PLENGTH, 0) <> m.PLENGTH)"
                                          " AND @C(m.CID)",
                                          scope));

            if (query == nullptr)
                return false;

            while (sqlite3_step (query.get()) == SQLITE_ROW)
                edited.push_back (columnInt (query.get(), 0));
        }

        // Compiled once and reused for every edited credential.
        auto forget = compile (store.connection(), "DELETE FROM CREDENTIAL_IDENTITY WHERE CID = ?");
        auto dates = compile (store.connection(), "SELECT RDHID FROM RENEWAL_IDENTITY WHERE CID = ?");
        auto rename = compile (store.connection(), "UPDATE RENEWAL_IDENTITY SET UUID = ? WHERE RDHID = ?");

        if (forget == nullptr || dates == nullptr || rename == nullptr)
            return false;

        for (auto cid : edited)
        {
            // The deletions have to be written before the old identities go: both statements read
            // the credential's old UUID, and the second also reads the old UUIDs of its dates.
            for (auto* sql : editedCredentialTombstones)
            {
                if (! withTombstones)
                    break;

                auto mark = compile (store.connection(), sql);

                if (mark == nullptr || ! bindInt (mark.get(), 1, cid) || ! bindInt (mark.get(), 2, nowMs)
                    || ! stepDone (mark.get()))
                    return false;
            }

            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            // Deleting the identity row is what makes the credential new: the later search for
            // rows without identity finds it and gives it another UUID and recording time.
            sqlite3_reset (forget.get());
            bindInt (forget.get(), 1, cid);

            if (! stepDone (forget.get()))
                return false;

            // Collected before any renaming, so that no update touches the table while it is being
            // read.
            std::vector<juce::int64> rows;
            sqlite3_reset (dates.get());
            bindInt (dates.get(), 1, cid);

            while (sqlite3_step (dates.get()) == SQLITE_ROW)
                rows.push_back (columnInt (dates.get(), 0));

            for (auto rdhid : rows)
            {
                sqlite3_reset (rename.get());
                // Only the UUID changes. The date keeps its RECORDED and PLACED values, and with
                // them its place in the order.
                bindText (rename.get(), 1, identities::newIdentity());
                bindInt (rename.get(), 2, rdhid);

                if (! stepDone (rename.get()))
                    return false;
            }
        }

        return true;
    }

    // Expects the table and all 16 triggers, 17 in total, since one absent trigger would let
    // writes pass unnoted. The escape makes the underscores literal; in LIKE a bare one matches
    // any character. A trigger added under this prefix has to be counted in changeTrackingTriggers
    // too.
    bool haveChangeTracking (qobj_db& store)
    {
        return firstNumber (store, "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'STORE_CHANGE')"
                                   " OR (type = 'trigger' AND name LIKE 'STORE\\_CHANGE\\_%' ESCAPE '\\')")
            == 1 + identities::changeTrackingTriggers;
    }

    // Two pairs, the first for kind 4 and the second for kind 5. Each pair searches the live table
    // and the identity table, because a removed or moved row may be left in just one of them. If
    // group 7 goes, its credential 12 is noted as kinds 1 and 5, and kind 5 then brings in the
    // dates of credential 12.
    const char* const widenChanges[] = {
        // A group that appeared, went or moved decides whether the credentials in it,
        // or last seen in it, show...
        "INSERT OR IGNORE INTO STORE_CHANGE SELECT k.KIND, CID FROM CREDENTIAL, (SELECT 1 AS KIND UNION ALL SELECT 5) AS k"
        " WHERE GID IN (SELECT ID FROM STORE_CHANGE WHERE KIND = 4)",
        "INSERT OR IGNORE INTO STORE_CHANGE SELECT k.KIND, CID FROM CREDENTIAL_IDENTITY, (SELECT 1 AS KIND UNION ALL SELECT 5) AS k"
        " WHERE GID IN (SELECT ID FROM STORE_CHANGE WHERE KIND = 4)",
        // ...and such a credential whether its renewal dates do.
        "INSERT OR IGNORE INTO STORE_CHANGE SELECT 2, RDHID FROM RENEWAL_HISTORY"
        " WHERE CID IN (SELECT ID FROM STORE_CHANGE WHERE KIND = 5)",
        "INSERT OR IGNORE INTO STORE_CHANGE SELECT 2, RDHID FROM RENEWAL_IDENTITY"
        " WHERE CID IN (SELECT ID FROM STORE_CHANGE WHERE KIND = 5)",
    };

    /** Which rows the refresh must look at: the noted ones and those depending on them,
        or everything when the triggers were missing (they are put back; what was
        written without them is unknown) or a pass over everything was asked for.
    */
    std::optional<Scope> changesToLookAt (qobj_db& store)
    {
        // The schema creates only what is absent, so triggers still in place are kept.
        if (! haveChangeTracking (store))
            return sqlite3_exec (store.connection(), identities::changeTrackingSchema, nullptr, nullptr, nullptr) == SQLITE_OK
                     ? std::optional<Scope> (Scope::everything)
                     : std::nullopt;

        // This note is written by the schema itself and stays until a refresh completes, so a
        // refresh that fails and is rolled back leaves the full pass still due.
        if (firstNumber (store, "SELECT EXISTS (SELECT 1 FROM STORE_CHANGE WHERE KIND = 3)") != 0)
            return Scope::everything;

        // Groups come first because their pair adds kind 5 notes, which the second round has to
        // see. The existence test spares the wider searches when no row of that kind appeared,
        // went or moved.
        for (int kind = 0; kind < 2; ++kind)
        {
            const char* exists = kind == 0 ? "SELECT EXISTS (SELECT 1 FROM STORE_CHANGE WHERE KIND = 4)"
                                           : "SELECT EXISTS (SELECT 1 FROM STORE_CHANGE WHERE KIND = 5)";

            if (firstNumber (store, exists) != 0
                && ! (run (store, widenChanges[2 * kind]) && run (store, widenChanges[2 * kind + 1])))
                return std::nullopt;
        }

        return Scope::noted;
    }

// A random version 4 identity per row, from the same randomness as newIdentity():
// one statement for all rows, since a first merge identifies a hundred thousand.
#define QUORVEL_NEW_IDENTITY_SQL                                                                          \
    "lower (hex (randomblob (4))) || '-' || lower (hex (randomblob (2))) || '-4'"                         \
    " || substr (lower (hex (randomblob (2))), 2) || '-' || substr ('89ab', 1 + (abs (random()) % 4), 1)" \
    " || substr (lower (hex (randomblob (2))), 2) || '-' || lower (hex (randomblob (6)))"

    /** Gives every row the insert's select finds an identity, with recording times in
        row order (?1 + position) after every time already held.
    */
    bool identifyNewRows (qobj_db& store, const char* countQuery, const char* maxQuery, const char* insert,
                          juce::int64 nowMs, Scope scope)
    {
        // The count query has to select the same rows as the insert: the count decides how far
        // before now the numbering starts.
        const auto count = firstNumber (store, countQuery, scope);

        if (count == 0)
            return true;

        // The first new time travels in the nowMs argument and so becomes ?1. Row n, counted from
        // 0, gets ?1 + n.
        return run (store, insert, firstNewTime (store, maxQuery, nowMs, count), scope);
    }
}

namespace identities
{
    juce::String newIdentity()
    {
        juce::uint8 bytes[16];
        sqlite3_randomness ((int) sizeof (bytes), bytes);
        // Sets the version digit to 4 and keeps the random lower half, so 0xab becomes 0x4b. The
        // next line forces the top two bits to 10, so 0xff becomes 0xbf and that digit is always
        // 8, 9, a or b.
        bytes[6] = (juce::uint8) ((bytes[6] & 0x0f) | 0x40);
        bytes[8] = (juce::uint8) ((bytes[8] & 0x3f) | 0x80);

        // Written by hand: a first merge gives a hundred thousand rows their identity.
        static constexpr char digits[] = "0123456789abcdef";
        // 32 digits and 4 dashes fill 36 places. The text is not terminated, so its length is
        // passed on when the string is made.
        char text[37];
        size_t out = 0;

        for (size_t i = 0; i < sizeof (bytes); ++i)
        {
            // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text[out++] = '-';

            text[out++] = digits[bytes[i] >> 4];
            text[out++] = digits[bytes[i] & 0x0f];
        }

        return juce::String (text, out);
    }

    bool haveTables (qobj_db& store)
    {
        return firstNumber (store, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"
                                   " AND name IN ('GROUP_IDENTITY', 'CREDENTIAL_IDENTITY', 'RENEWAL_IDENTITY')")
            == 3;
    }

    juce::Result refresh (qobj_db& store, juce::int64 nowMs)
    {
        if (! haveTables (store))
            return juce::Result::fail ("the database has no identity tables (it could not be upgraded)");

        // Has to come before any clean-up: the widening finds credentials by the group they were
        // last seen in, which the clean-ups overwrite or delete.
        const auto scope = changesToLookAt (store);

        if (! scope.has_value())
            return juce::Result::fail ("the changed rows could not be read: " + lastError (store));

        const bool withTombstones = haveSyncTables (store);
        // Runs while the identities of removed rows are still there to be copied.
        bool ok = (! withTombstones || recordTombstones (store, nowMs, *scope));

        // Edited credentials are handled before the update that follows a move, so that a deletion
        // names the group the old credential was in. The update of dates comes last and looks at
        // CREDENTIAL itself, so dates survive while their edited credential has no identity.
        // Change times always rise: with 5000 held and a clock at 4000, the row gets 5001.
        ok = ok && run (store, cleanUps[0], nowMs, *scope) && run (store, cleanUps[1], nowMs, *scope)
          && run (store, cleanUps[2], nowMs, *scope) && reidentifyEditedCredentials (store, nowMs, withTombstones, *scope)
          && run (store, cleanUps[3], nowMs, *scope) && run (store, cleanUps[4], nowMs, *scope);

        // Takes copies of title, notes and icon along with the identity; later refreshes compare
        // against these to notice an edit.
        ok = ok && identifyNewRows (store, "SELECT COUNT(*) FROM CGROUP WHERE GID NOT IN (SELECT GID FROM GROUP_IDENTITY) AND @G(GID)", "SELECT IFNULL (MAX (RECORDED), 0) FROM GROUP_IDENTITY", "INSERT INTO GROUP_IDENTITY (GID, UUID, RECORDED, CHANGED, TITLE, NOTES, ICON_ID)"
                                                                                                                                                                                                 " SELECT GID, " QUORVEL_NEW_IDENTITY_SQL ", ?1 + n, ?1 + n, TITLE, NOTES, ICON_ID FROM"
                                                                                                                                                                                                 " (SELECT GID, ROW_NUMBER() OVER (ORDER BY GID) - 1 AS n, IFNULL (TITLE, '') AS TITLE,"
                                                                                                                                                                                                 " IFNULL (NOTES, '') AS NOTES, IFNULL (ICON_ID, '') AS ICON_ID FROM CGROUP"
                                                                                                                                                                                                 " WHERE GID NOT IN (SELECT GID FROM GROUP_IDENTITY) AND @G(GID)) ORDER BY GID",
                                    nowMs, *scope);

        // Also picks up the credentials whose identity was just dropped for an edit. The join with
        // CGROUP leaves out those whose group is gone.
        ok = ok && identifyNewRows (store, "SELECT COUNT(*) FROM CREDENTIAL AS c JOIN CGROUP AS g ON g.GID = c.GID"
                                           " WHERE c.CID NOT IN (SELECT CID FROM CREDENTIAL_IDENTITY) AND @C(c.CID)",
                                    "SELECT IFNULL (MAX (RECORDED), 0) FROM CREDENTIAL_IDENTITY", "INSERT INTO CREDENTIAL_IDENTITY (CID, UUID, RECORDED, CHANGED, GID, HOST, ACCOUNT, COMPLEXITY, PLENGTH)"
                                                                                                  " SELECT CID, " QUORVEL_NEW_IDENTITY_SQL ", ?1 + n, ?1 + n, GID, HOST, ACCOUNT, COMPLEXITY, PLENGTH FROM"
                                                                                                  " (SELECT c.CID, ROW_NUMBER() OVER (ORDER BY c.CID) - 1 AS n, c.GID, IFNULL (c.HOST, '') AS HOST,"
                                                                                                  " IFNULL (c.ACCOUNT, '') AS ACCOUNT, IFNULL (c.COMPLEXITY, 0) AS COMPLEXITY,"
                                                                                                  " IFNULL (c.PLENGTH, 0) AS PLENGTH FROM CREDENTIAL AS c JOIN CGROUP AS g ON g.GID = c.GID"
                                                                                                  " WHERE c.CID NOT IN (SELECT CID FROM CREDENTIAL_IDENTITY) AND @C(c.CID)) ORDER BY CID",
                                    nowMs, *scope);

        // Has to follow the credentials, because it joins their identity table: a date is
        // identified only once its credential is. PLACED is a time multiplied by 1000, so the
        // start has to clear both columns. With a highest PLACED of 5000400 the division gives
        // 5000, the next time is at least 5001, and its PLACED of 5001000 is the highest.
        ok = ok && identifyNewRows (store, "SELECT COUNT(*) FROM RENEWAL_HISTORY AS r JOIN CREDENTIAL_IDENTITY AS c ON c.CID = r.CID"
                                           " WHERE r.RDHID NOT IN (SELECT RDHID FROM RENEWAL_IDENTITY) AND @R(r.RDHID)",
                                    "SELECT MAX ((SELECT IFNULL (MAX (RECORDED), 0) FROM RENEWAL_IDENTITY), (SELECT IFNULL (MAX (PLACED), 0) / 1000 FROM RENEWAL_IDENTITY))", "INSERT INTO RENEWAL_IDENTITY (RDHID, UUID, RECORDED, PLACED, CID, RDATE)"
                                                                                                                                                                              " SELECT RDHID, " QUORVEL_NEW_IDENTITY_SQL ", ?1 + n, (?1 + n) * 1000, CID, RDATE FROM"
                                                                                                                                                                              " (SELECT r.RDHID, ROW_NUMBER() OVER (ORDER BY r.RDHID) - 1 AS n, r.CID, IFNULL (r.RDATE, '') AS RDATE"
                                                                                                                                                                              " FROM RENEWAL_HISTORY AS r JOIN CREDENTIAL_IDENTITY AS c ON c.CID = r.CID"
                                                                                                                                                                              " WHERE r.RDHID NOT IN (SELECT RDHID FROM RENEWAL_IDENTITY) AND @R(r.RDHID)) ORDER BY RDHID",
                                    nowMs, *scope);

        // Everything noted is in line now (our own writes above noted rows already looked at).
        ok = ok && run (store, "DELETE FROM STORE_CHANGE");

        // On failure the notes have not been cleared for good once the caller rolls back, so the
        // next refresh looks at the same rows again.
        return ok ? juce::Result::ok() : juce::Result::fail ("the identities could not be brought up to date: " + lastError (store));
    }
}
