// Quorvel — the store's sync side tables: the server last synced with, deletions to send, what the server holds.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/SyncState.h"
#include "store/Statement.h"

using namespace store_detail;

namespace server_sync
{
    namespace
    {
        // What the server holds of a row is remembered as one text of its values; the
        // same text is made here from rows read from the server and in SQL from the
        // store's rows, so a row is sent exactly when the two differ. Times that a merge
        // keeps per side when the values agree (a group's or credential's recording and
        // change times) stay out of it, or two machines would send them back and forth
        // for ever; a date's times are in it, since every machine takes the server's.
        const juce::String separator ("\x1f");

#define QUORVEL_SEP " || char (31) || "
        // SYNC_WRITTEN lists the rows that may need sending, as a kind (0 group, 1 credential, 2
        // renewal) and the row's local id. These queries look only at listed rows, so a sync need
        // not compare the whole store. Each yields the row's UUID, then the values to send, then
        // its print as P. The order of values in P must match the print() method of the same row
        // type, or unchanged rows would look changed.
        const char* const groupPrints =
            "SELECT g.UUID AS UUID, g.RECORDED, g.CHANGED, g.TITLE, g.NOTES, g.ICON_ID,"
            " g.TITLE" QUORVEL_SEP "g.NOTES" QUORVEL_SEP "g.ICON_ID AS P"
            " FROM SYNC_WRITTEN AS w JOIN GROUP_IDENTITY AS g ON g.GID = w.ID WHERE w.KIND = 0";
        // The print names the group by UUID, not by its local GID, since only the UUID means the
        // same row on the server. Moving a credential to another group therefore changes its
        // print.
        const char* const credentialPrints =
            "SELECT c.UUID AS UUID, g.UUID, c.RECORDED, c.CHANGED, c.HOST, c.ACCOUNT, c.COMPLEXITY, c.PLENGTH,"
            " g.UUID" QUORVEL_SEP "c.HOST" QUORVEL_SEP "c.ACCOUNT" QUORVEL_SEP
            "c.COMPLEXITY" QUORVEL_SEP "c.PLENGTH AS P FROM SYNC_WRITTEN AS w JOIN CREDENTIAL_IDENTITY AS c ON c.CID = w.ID"
            " JOIN GROUP_IDENTITY AS g ON g.GID = c.GID WHERE w.KIND = 1";
        // RECORDED and PLACED lead this print, so a date whose times alone were changed is sent
        // again.
        const char* const renewalPrints =
            "SELECT r.UUID AS UUID, c.UUID, r.RDATE, r.RECORDED, r.PLACED,"
            " r.RECORDED" QUORVEL_SEP "r.PLACED" QUORVEL_SEP "c.UUID" QUORVEL_SEP "r.RDATE AS P"
            " FROM SYNC_WRITTEN AS w JOIN RENEWAL_IDENTITY AS r ON r.RDHID = w.ID"
            " JOIN CREDENTIAL_IDENTITY AS c ON c.CID = r.CID WHERE w.KIND = 2";
#undef QUORVEL_SEP

        // Keeps the rows whose print is missing from SYNC_KNOWN or differs from it. The LEFT JOIN
        // is what lets a new row through: it has no known print, so PRINT is NULL, and a plain <>
        // against NULL would drop it.
        juce::String changedOnly (const char* prints)
        {
            return juce::String ("SELECT x.* FROM (") + prints
                 + ") AS x LEFT JOIN SYNC_KNOWN AS k ON k.UUID = x.UUID WHERE k.PRINT IS NULL OR k.PRINT <> x.P";
        }
    }

    // Must give the same text as P in groupPrints, byte for byte. The separator keeps neighbouring
    // values apart: title "ab" with notes "c" differs from title "a" with notes "bc".
    juce::String GroupRow::print() const
    {
        return title + separator + notes + separator + iconId;
    }

    // Mirrors P in credentialPrints. Numbers are written in plain decimal, as SQLite writes an
    // integer when it joins it to text.
    juce::String CredentialRow::print() const
    {
        return groupUuid + separator + host
             + separator + account + separator + juce::String (complexity) + separator + juce::String (length);
    }

    // Mirrors P in renewalPrints: recorded 5 and placed 7 give "5", "7", the credential's UUID and
    // the date, joined by the separator.
    juce::String RenewalRow::print() const
    {
        return juce::String (recorded) + separator + juce::String (placed) + separator + credentialUuid + separator + date;
    }

    //==============================================================================
    bool SyncState::exec (const char* sql, const std::vector<juce::String>& texts, const std::vector<juce::int64>& numbers)
    {
        auto statement = compile (store.connection(), sql);

        if (statement == nullptr)
            return false;

        // SQLite counts parameters from 1. The index carries on from the texts into the numbers:
        // with two texts, the first number is parameter 3.
        int index = 1;

        for (const auto& text : texts)
            bindText (statement.get(), index++, text);

        for (auto number : numbers)
            bindInt (statement.get(), index++, number);

        return stepDone (statement.get());
    }

    // Has to run before the other steps of a sync rely on SYNC_KNOWN, because it decides whether
    // that table speaks of this server's vault. lastSeq comes back as the stored position for the
    // same vault, or 0 for a new one.
    bool SyncState::startWith (const juce::String& vaultKey, juce::int64& lastSeq)
    {
        auto query = compile (store.connection(), "SELECT SERVER_KEY, LAST_SEQ FROM SYNC_STATE");

        if (query == nullptr)
            return false;

        bool same = false;
        lastSeq = 0;

        while (sqlite3_step (query.get()) == SQLITE_ROW)
        {
            if (columnText (query.get(), 0) == vaultKey)
            {
                same = true;
                lastSeq = columnInt (query.get(), 1);
            }
        }

        // The same vault: known prints and pending marks stay valid, so the sync carries on from
        // lastSeq.
        if (same)
            return true;

        // What was known of another vault says nothing of this one.
        return exec ("DELETE FROM SYNC_STATE") && exec ("DELETE FROM SYNC_KNOWN")
            && exec ("INSERT INTO SYNC_STATE (SERVER_KEY, LAST_SEQ) VALUES (?, ?)", { vaultKey }, { 0 })
            && exec ("INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 0, GID FROM GROUP_IDENTITY UNION ALL"
                     " SELECT 1, CID FROM CREDENTIAL_IDENTITY UNION ALL SELECT 2, RDHID FROM RENEWAL_IDENTITY");
    }

    // An UPDATE only: it touches nothing unless startWith has stored this vault's key. The SQL
    // names the number before the key, hence the numbered parameters.
    bool SyncState::setLastSeq (const juce::String& vaultKey, juce::int64 lastSeq)
    {
        return exec ("UPDATE SYNC_STATE SET LAST_SEQ = ?2 WHERE SERVER_KEY = ?1", { vaultKey }, { lastSeq });
    }

    // Call it after knowChanges has stored the prints of what was sent; before that, those rows
    // would still count as different and stay listed.
    bool SyncState::markSent()
    {
        // The changes were read before they went to the server, and the store may have
        // been written since: what still differs from the server stays to be sent.
        LocalChanges unsent;

        // The differing rows are read before the list is emptied, because readChanges finds rows
        // only through SYNC_WRITTEN. If a title went out as "A" and became "B" meanwhile, the
        // known print still says "A", so the group is read here and listed again below.
        if (! readChanges (unsent) || ! exec ("DELETE FROM SYNC_WRITTEN"))
            return false;

        std::vector<juce::String> uuids;

        for (auto& g : unsent.groups)
            uuids.push_back (g.uuid);

        for (auto& c : unsent.credentials)
            uuids.push_back (c.uuid);

        for (auto& r : unsent.renewals)
            uuids.push_back (r.uuid);

        // The UUID alone does not say which table holds the row, so all three are asked and the
        // one that has it supplies kind and local id. A row deleted in the meantime matches none
        // and adds nothing.
        for (auto& uuid : uuids)
            if (! exec ("INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 0, GID FROM GROUP_IDENTITY WHERE UUID = ?1"
                        " UNION ALL SELECT 1, CID FROM CREDENTIAL_IDENTITY WHERE UUID = ?1"
                        " UNION ALL SELECT 2, RDHID FROM RENEWAL_IDENTITY WHERE UUID = ?1",
                        { uuid }))
                return false;

        return true;
    }

    // Adds to the map without clearing it; an entry already there under the same UUID is replaced.
    bool SyncState::readTombstones (std::map<juce::String, Tombstone>& out)
    {
        auto query = compile (store.connection(), "SELECT UUID, KIND, PARENT, DELETED FROM SYNC_TOMBSTONE");

        if (query == nullptr)
            return false;

        while (sqlite3_step (query.get()) == SQLITE_ROW)
        {
            Tombstone t;
            // Limits the stored number to 0..2 before the cast: a 7 would be read as 2, a -1 as 0.
            t.kind = (RowKind) juce::jlimit (0, 2, (int) columnInt (query.get(), 1));
            t.parent = columnText (query.get(), 2);
            t.deleted = columnInt (query.get(), 3);
            out[columnText (query.get(), 0)] = t;
        }

        return true;
    }

    bool SyncState::forgetTombstones (const std::vector<juce::String>& uuids)
    {
        for (const auto& uuid : uuids)
            if (! exec ("DELETE FROM SYNC_TOMBSTONE WHERE UUID = ?", { uuid }))
                return false;

        return true;
    }

    // A tombstone that conflicts with a stored one is dropped, so the first deletion time stands.
    // The columns are listed texts first to suit the binding order of exec.
    bool SyncState::addTombstone (const juce::String& uuid, const Tombstone& t)
    {
        return exec ("INSERT OR IGNORE INTO SYNC_TOMBSTONE (UUID, PARENT, KIND, DELETED) VALUES (?, ?, ?, ?)",
                     { uuid, t.parent }, { (juce::int64) t.kind, t.deleted });
    }

    // Records what the server now holds of a row. From then on readChanges skips the row until its
    // values give another print.
    bool SyncState::know (const juce::String& uuid, const juce::String& print)
    {
        // Once per row a first sync pulls: compiled once.
        if (knowStatement == nullptr)
            knowStatement = compile (store.connection(), "INSERT OR REPLACE INTO SYNC_KNOWN (UUID, PRINT) VALUES (?, ?)");

        if (knowStatement == nullptr)
            return false;

        // A statement that has been stepped refuses new bindings until it is reset. Both
        // parameters are bound anew on each call, so nothing of the previous row remains.
        sqlite3_reset (knowStatement.get());
        return bindText (knowStatement.get(), 1, uuid) && bindText (knowStatement.get(), 2, print) && stepDone (knowStatement.get());
    }

    // Makes a row count as never seen by the server. Removing the print is not enough: the row
    // must also be listed in SYNC_WRITTEN, or readChanges would not look at it. If the store no
    // longer has the row, only the print goes.
    bool SyncState::forget (const juce::String& uuid)
    {
        return exec ("DELETE FROM SYNC_KNOWN WHERE UUID = ?", { uuid })
            && exec ("INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 0, GID FROM GROUP_IDENTITY WHERE UUID = ?1"
                     " UNION ALL SELECT 1, CID FROM CREDENTIAL_IDENTITY WHERE UUID = ?1"
                     " UNION ALL SELECT 2, RDHID FROM RENEWAL_IDENTITY WHERE UUID = ?1",
                     { uuid });
    }

    // Unlike forget, this leaves the row's entry in place, so isKnown still says yes. A row with
    // no entry gets none here, but is listed and sent as new.
    bool SyncState::resend (const juce::String& uuid)
    {
        // An empty print matches no row's: the row is sent, and still counts as known.
        return exec ("UPDATE SYNC_KNOWN SET PRINT = '' WHERE UUID = ?", { uuid })
            && exec ("INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 0, GID FROM GROUP_IDENTITY WHERE UUID = ?1"
                     " UNION ALL SELECT 1, CID FROM CREDENTIAL_IDENTITY WHERE UUID = ?1"
                     " UNION ALL SELECT 2, RDHID FROM RENEWAL_IDENTITY WHERE UUID = ?1",
                     { uuid });
    }

    // Asks only whether an entry exists, whatever its print, so a row marked by resend is known.
    // False covers both an unknown row and a query that could not be run.
    bool SyncState::isKnown (const juce::String& uuid)
    {
        if (knownStatement == nullptr)
            knownStatement = compile (store.connection(), "SELECT 1 FROM SYNC_KNOWN WHERE UUID = ?");

        if (knownStatement == nullptr)
            return false;

        sqlite3_reset (knownStatement.get());
        return bindText (knownStatement.get(), 1, uuid) && sqlite3_step (knownStatement.get()) == SQLITE_ROW;
    }

    // Covers credentials that are listed to be sent but have no known print, for instance after
    // forget. It must run before readChanges, which then picks up their dates along with them.
    bool SyncState::resendDatesOfUnknownCredentials()
    {
        // Their dates are known as the server last held them, perhaps live: an empty
        // print makes them differ. A new credential's dates are unknown and sent anyway.
        const juce::String dates ("SELECT r.UUID, r.RDHID FROM SYNC_WRITTEN AS w JOIN CREDENTIAL_IDENTITY AS c ON c.CID = w.ID"
                                  " JOIN RENEWAL_IDENTITY AS r ON r.CID = c.CID"
                                  " WHERE w.KIND = 1 AND NOT EXISTS (SELECT 1 FROM SYNC_KNOWN AS k WHERE k.UUID = c.UUID)");

        // Both statements select through the same subquery. It depends on the credentials' marks
        // and on their missing prints, and the first statement changes neither, so the second
        // finds the same dates. The joined strings live until exec returns, which keeps the raw
        // pointers valid.
        return exec (("UPDATE SYNC_KNOWN SET PRINT = '' WHERE UUID IN (SELECT UUID FROM (" + dates + "))").toRawUTF8())
            && exec (("INSERT OR IGNORE INTO SYNC_WRITTEN SELECT 2, RDHID FROM (" + dates + ")").toRawUTF8());
    }

    // Appends to out without clearing it. All three queries are compiled before any row is read,
    // so a failure to compile leaves out untouched.
    bool SyncState::readChanges (LocalChanges& out)
    {
        auto groups = compile (store.connection(), changedOnly (groupPrints));
        auto credentials = compile (store.connection(), changedOnly (credentialPrints));
        auto renewals = compile (store.connection(), changedOnly (renewalPrints));

        if (groups == nullptr || credentials == nullptr || renewals == nullptr)
            return false;

        while (sqlite3_step (groups.get()) == SQLITE_ROW)
        {
            auto* r = groups.get();
            // The column numbers follow the SELECT list in groupPrints. The last column, P, serves
            // only the comparison and is not read.
            out.groups.push_back ({ columnText (r, 0), columnInt (r, 1), columnInt (r, 2), columnText (r, 3),
                                    columnText (r, 4), columnText (r, 5) });
        }

        while (sqlite3_step (credentials.get()) == SQLITE_ROW)
        {
            auto* r = credentials.get();
            out.credentials.push_back ({ columnText (r, 0), columnText (r, 1), columnInt (r, 2), columnInt (r, 3),
                                         columnText (r, 4), columnText (r, 5), (int) columnInt (r, 6), (int) columnInt (r, 7) });
        }

        while (sqlite3_step (renewals.get()) == SQLITE_ROW)
        {
            auto* r = renewals.get();
            out.renewals.push_back ({ columnText (r, 0), columnText (r, 1), columnText (r, 2), columnInt (r, 3), columnInt (r, 4) });
        }

        return true;
    }

    // The prints come from the rows that were sent, not from the store as it is now. An edit made
    // after reading therefore still differs from the known print, which markSent relies on.
    bool SyncState::knowChanges (const LocalChanges& sent)
    {
        for (auto& g : sent.groups)
            if (! know (g.uuid, g.print()))
                return false;

        for (auto& c : sent.credentials)
            if (! know (c.uuid, c.print()))
                return false;

        for (auto& r : sent.renewals)
            if (! know (r.uuid, r.print()))
                return false;

        return true;
    }

    //==============================================================================
    bool SyncState::findCredential (const juce::String& uuid, juce::int64& cid, juce::int64& latestRenewal)
    {
        auto query = compile (store.connection(), "SELECT c.CID, IFNULL ((SELECT MAX (r.RECORDED) FROM RENEWAL_IDENTITY AS r"
                                                  " WHERE r.CID = c.CID), -1) FROM CREDENTIAL_IDENTITY AS c WHERE c.UUID = ?");

        if (query == nullptr)
            return false;

        bindText (query.get(), 1, uuid);
        cid = 0;
        latestRenewal = -1;

        if (sqlite3_step (query.get()) == SQLITE_ROW)
        {
            cid = columnInt (query.get(), 0);
            latestRenewal = columnInt (query.get(), 1);
        }

        return true;
    }

    // As in findCredential, a group that does not exist gives true with gid 0.
    bool SyncState::findGroup (const juce::String& uuid, juce::int64& gid)
    {
        auto query = compile (store.connection(), "SELECT GID FROM GROUP_IDENTITY WHERE UUID = ?");

        if (query == nullptr)
            return false;

        bindText (query.get(), 1, uuid);
        gid = sqlite3_step (query.get()) == SQLITE_ROW ? columnInt (query.get(), 0) : 0;
        return true;
    }

    // Each tuple holds the credential's UUID, its CID and the greatest RECORDED of its dates, with
    // -1 for a credential that has none.
    bool SyncState::credentialsOfGroup (juce::int64 gid, std::vector<std::tuple<juce::String, juce::int64, juce::int64>>& out)
    {
        auto query = compile (store.connection(), "SELECT c.UUID, c.CID, IFNULL ((SELECT MAX (r.RECORDED) FROM RENEWAL_IDENTITY AS r"
                                                  " WHERE r.CID = c.CID), -1) FROM CREDENTIAL_IDENTITY AS c WHERE c.GID = ?");

        if (query == nullptr)
            return false;

        bindInt (query.get(), 1, gid);

        while (sqlite3_step (query.get()) == SQLITE_ROW)
            out.emplace_back (columnText (query.get(), 0), columnInt (query.get(), 1), columnInt (query.get(), 2));

        return true;
    }

    // Collects the UUIDs around a credential: those of its dates and that of its group. The
    // credential's own UUID is not among them. ?1 stands in both halves, so one binding serves
    // both.
    bool SyncState::relatedOfCredential (juce::int64 cid, std::vector<juce::String>& out)
    {
        auto query = compile (store.connection(), "SELECT UUID FROM RENEWAL_IDENTITY WHERE CID = ?1 UNION ALL"
                                                  " SELECT g.UUID FROM CREDENTIAL_IDENTITY AS c JOIN GROUP_IDENTITY AS g"
                                                  " ON g.GID = c.GID WHERE c.CID = ?1");

        if (query == nullptr)
            return false;

        bindInt (query.get(), 1, cid);

        while (sqlite3_step (query.get()) == SQLITE_ROW)
            out.push_back (columnText (query.get(), 0));

        return true;
    }

    namespace
    {
        // The shared start of three queries, which append their own conditions and rely on the
        // aliases c and g. credentialValuesAt reads columns 0 to 6 by position; column 7, the
        // local GID, is there for twinSets.
        const char* const credentialValueColumns = "SELECT c.UUID, c.CID, g.UUID, c.HOST, c.ACCOUNT, c.COMPLEXITY, c.PLENGTH, c.GID"
                                                   " FROM CREDENTIAL_IDENTITY AS c JOIN GROUP_IDENTITY AS g ON g.GID = c.GID";

        SyncState::CredentialValues credentialValuesAt (sqlite3_stmt* row)
        {
            return { columnText (row, 0), columnInt (row, 1), columnText (row, 2), columnText (row, 3),
                     columnText (row, 4), (int) columnInt (row, 5), (int) columnInt (row, 6) };
        }
    }

    // A CID that is not in the store gives true and default values, so callers tell it by the
    // empty UUID.
    bool SyncState::credentialValues (juce::int64 cid, CredentialValues& out)
    {
        auto query = compile (store.connection(), juce::String (credentialValueColumns) + " WHERE c.CID = ?");

        if (query == nullptr)
            return false;

        bindInt (query.get(), 1, cid);
        out = {};

        if (sqlite3_step (query.get()) == SQLITE_ROW)
            out = credentialValuesAt (query.get());

        return true;
    }

    // Twins are different credentials with the same group, host, account, complexity and length.
    // The given one is left out by its CID. Sorting by UUID makes the order independent of local
    // ids.
    bool SyncState::twinsOf (const CredentialValues& credential, std::vector<CredentialValues>& out)
    {
        auto query = compile (store.connection(), juce::String (credentialValueColumns)
                                                      + " WHERE c.GID = ? AND c.HOST = ? AND c.ACCOUNT = ? AND c.COMPLEXITY = ?"
                                                        " AND c.PLENGTH = ? AND c.CID <> ? ORDER BY c.UUID");

        if (query == nullptr)
            return false;

        // CredentialValues carries the group's UUID, while the key columns hold the local GID, so
        // it is looked up first.
        juce::int64 gid = 0;

        if (! findGroup (credential.groupUuid, gid))
            return false;

        bindInt (query.get(), 1, gid);
        bindText (query.get(), 2, credential.host);
        bindText (query.get(), 3, credential.account);
        bindInt (query.get(), 4, credential.complexity);
        bindInt (query.get(), 5, credential.length);
        bindInt (query.get(), 6, credential.cid);

        while (sqlite3_step (query.get()) == SQLITE_ROW)
            out.push_back (credentialValuesAt (query.get()));

        return true;
    }

    // The inner query finds each key held by more than one credential; the join brings back the
    // credentials themselves. Sorting by the whole key puts twins next to each other, which the
    // loop needs to split the rows into sets.
    bool SyncState::twinSets (std::vector<std::vector<CredentialValues>>& out)
    {
        // Read along the key index: cheap even for a large store with no twins at all.
        auto query = compile (store.connection(), juce::String (credentialValueColumns)
                                                      + " JOIN (SELECT GID, HOST, ACCOUNT, COMPLEXITY, PLENGTH FROM CREDENTIAL_IDENTITY"
                                                        " GROUP BY GID, HOST, ACCOUNT, COMPLEXITY, PLENGTH HAVING count(*) > 1) AS t"
                                                        " ON t.GID = c.GID AND t.HOST = c.HOST AND t.ACCOUNT = c.ACCOUNT"
                                                        " AND t.COMPLEXITY = c.COMPLEXITY AND t.PLENGTH = c.PLENGTH"
                                                        " ORDER BY c.GID, c.HOST, c.ACCOUNT, c.COMPLEXITY, c.PLENGTH, c.UUID");

        if (query == nullptr)
            return false;

        juce::int64 lastGid = -1;

        while (sqlite3_step (query.get()) == SQLITE_ROW)
        {
            const auto c = credentialValuesAt (query.get());
            const auto gid = columnInt (query.get(), 7);
            // Compares with the first member of the current set, since all its members share the
            // key. Two rows for host "a" followed by two for host "b" give two sets of two. The
            // empty check comes first because back() needs an element.
            const bool sameSet = ! out.empty() && gid == lastGid && out.back().front().host == c.host
                              && out.back().front().account == c.account && out.back().front().complexity == c.complexity
                              && out.back().front().length == c.length;

            if (! sameSet)
                out.emplace_back();

            out.back().push_back (c);
            lastGid = gid;
        }

        return true;
    }

    // Gives UUID, date, RECORDED and PLACED of each date, in the order of the local row ids.
    bool SyncState::datesOf (juce::int64 cid, std::vector<std::tuple<juce::String, juce::String, juce::int64, juce::int64>>& out)
    {
        auto query = compile (store.connection(), "SELECT UUID, RDATE, RECORDED, PLACED FROM RENEWAL_IDENTITY WHERE CID = ? ORDER BY RDHID");

        if (query == nullptr)
            return false;

        bindInt (query.get(), 1, cid);

        while (sqlite3_step (query.get()) == SQLITE_ROW)
            out.emplace_back (columnText (query.get(), 0), columnText (query.get(), 1), columnInt (query.get(), 2),
                              columnInt (query.get(), 3));

        return true;
    }

    // Dates go before the credential they belong to, in both the plain and the identity tables.
    // The chain stops at the first failure with the earlier deletions already made, so undoing
    // them is up to the transaction around the call.
    bool SyncState::deleteCredential (juce::int64 cid)
    {
        return exec ("DELETE FROM RENEWAL_HISTORY WHERE CID = ?", {}, { cid })
            && exec ("DELETE FROM RENEWAL_IDENTITY WHERE CID = ?", {}, { cid })
            && exec ("DELETE FROM CREDENTIAL WHERE CID = ?", {}, { cid })
            && exec ("DELETE FROM CREDENTIAL_IDENTITY WHERE CID = ?", {}, { cid });
    }

    bool SyncState::deleteGroup (juce::int64 gid)
    {
        // The credentials are read into a list first, so that no query is still walking
        // CREDENTIAL_IDENTITY while its rows are deleted.
        std::vector<std::tuple<juce::String, juce::int64, juce::int64>> credentials;

        if (! credentialsOfGroup (gid, credentials))
            return false;

        for (auto& c : credentials)
            if (! deleteCredential (std::get<1> (c)))
                return false;

        // The group goes last: its credentials and their dates are gone by now, so none is left
        // pointing to a missing group.
        return exec ("DELETE FROM CGROUP WHERE GID = ?", {}, { gid })
            && exec ("DELETE FROM GROUP_IDENTITY WHERE GID = ?", {}, { gid });
    }

    // removed tells whether there was a date to delete. An unknown UUID is no error: the result is
    // true with removed false, so applying the same deletion twice does no harm.
    bool SyncState::deleteRenewal (const juce::String& uuid, bool& removed)
    {
        auto query = compile (store.connection(), "SELECT RDHID FROM RENEWAL_IDENTITY WHERE UUID = ?");

        if (query == nullptr)
            return false;

        bindText (query.get(), 1, uuid);
        removed = sqlite3_step (query.get()) == SQLITE_ROW;

        if (! removed)
            return true;

        // The UUID leads to the local id, and that id is what finds the date in both tables.
        const auto rdhid = columnInt (query.get(), 0);
        return exec ("DELETE FROM RENEWAL_HISTORY WHERE RDHID = ?", {}, { rdhid })
            && exec ("DELETE FROM RENEWAL_IDENTITY WHERE RDHID = ?", {}, { rdhid });
    }
}
