// Quorvel — two-way sync of the store with a PostgreSQL server: connecting, pull, push.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/ServerSync.h"
#include "store/sync/PgConnection.h"
#include "store/sync/RowRules.h"
#include "store/sync/ServerSchema.h"
#include "store/sync/SyncState.h"
#include "store/Identities.h"
#include "store/MergeImport.h"
#include "store/MergeRules.h"
#include <libpq-fe.h>
#include <algorithm>
#include <map>
#include <set>

using namespace server_sync;

namespace
{
    // One takes the singular, and zero the plural along with the rest: "1 group", "0 groups", "2
    // groups".
    juce::String countOf (int count, const char* one, const char* many)
    {
        return juce::String (count) + " " + (count == 1 ? one : many);
    }

    // Kinds with a count of zero are left out, and the last part is joined with "and": counts of
    // 2, 1, 0 and 3 read "2 groups, 1 credential and 3 deletions". With nothing to tell, the
    // result is empty.
    juce::String describeCounts (const SyncCounts& counts)
    {
        juce::StringArray parts;

        if (counts.groups > 0)
            parts.add (countOf (counts.groups, "group", "groups"));

        if (counts.credentials > 0)
            parts.add (countOf (counts.credentials, "credential", "credentials"));

        if (counts.renewals > 0)
            parts.add (countOf (counts.renewals, "renewal date", "renewal dates"));

        if (counts.deletions > 0)
            parts.add (countOf (counts.deletions, "deletion", "deletions"));

        if (parts.size() <= 1)
            return parts.joinIntoString ({});

        const auto last = parts[parts.size() - 1];
        parts.remove (parts.size() - 1);
        return parts.joinIntoString (", ") + " and " + last;
    }

    /** Login refusals are the user's to fix; anything else means the server is out of reach. */
    bool isLoginRefusal (const juce::String& reason)
    {
        // The test goes by the wording of the message, so it holds for English texts. "does not
        // exist" also matches a missing database, which is why describeConnectFailure looks for
        // that case first.
        return reason.containsIgnoreCase ("authentication") || reason.containsIgnoreCase ("password")
            || reason.containsIgnoreCase ("does not exist") || reason.containsIgnoreCase ("no pg_hba.conf entry")
            || reason.containsIgnoreCase ("permission denied");
    }
}

juce::String describeSyncReport (const SyncReport& report)
{
    juce::StringArray parts;

    if (! report.pulled.isEmpty())
        parts.add ("pulled " + describeCounts (report.pulled));

    if (! report.pushed.isEmpty())
        parts.add ("pushed " + describeCounts (report.pushed));

    return parts.isEmpty() ? juce::String ("already in step") : parts.joinIntoString ("; ");
}

juce::Result checkConnectionString (const juce::String& conninfo)
{
    // An empty string is valid here, meaning that no server is set up. syncStoreWithServer refuses
    // it on its own, with a message that says so.
    if (conninfo.trim().isEmpty())
        return juce::Result::ok();

    char* error = nullptr;
    // libpq parses the string without connecting. It returns either an option list, to be freed
    // with PQconninfoFree, or null with a message, to be freed with PQfreemem. The message may
    // itself be null when memory ran out, hence the fallback text below.
    auto* options = PQconninfoParse (conninfo.toRawUTF8(), &error);

    if (options != nullptr)
    {
        PQconninfoFree (options);
        return juce::Result::ok();
    }

    const auto reason = juce::String::fromUTF8 (error != nullptr ? error : "it cannot be read").trim();
    PQfreemem (error);
    return juce::Result::fail ("The server connection string is not valid: " + reason);
}

const char* const passwordAdvice = "Passwords are not saved: put it in ~/.pgpass (mode 600, a line"
                                   " host:port:database:user:password) or in a service file.";

// Takes the string apart with libpq and joins it again without the password. The original text
// comes back untouched when it cannot be parsed or held no password, so a user's own spacing and
// quoting change only when something was removed.
juce::String withoutPassword (const juce::String& conninfo, bool& hadPassword)
{
    hadPassword = false;
    char* error = nullptr;
    auto* options = PQconninfoParse (conninfo.toRawUTF8(), &error);
    PQfreemem (error);

    if (options == nullptr)
        return conninfo;

    juce::StringArray pairs;

    for (auto* option = options; option->keyword != nullptr; ++option)
    {
        // libpq lists every option it knows; those not given have a null value and are not written
        // out.
        if (option->val == nullptr)
            continue;

        const juce::String keyword (option->keyword);

        if (keyword == "password")
        {
            // An empty password is skipped without counting as one. If nothing else was found, the
            // original string is returned.
            hadPassword = hadPassword || *option->val != 0;
            continue;
        }

        // Quoted, so that any value reads back as itself.
        const auto value = juce::String::fromUTF8 (option->val).replace ("\\", "\\\\").replace ("'", "\\'");
        // Backslashes are doubled before quotes are escaped. In the other order, the backslash
        // added for a quote would be doubled too. The value a'b\c becomes 'a\'b\\c'.
        pairs.add (keyword + "='" + value + "'");
    }

    PQconninfoFree (options);
    return hadPassword ? pairs.joinIntoString (" ") : conninfo;
}

namespace
{
    juce::int64 systemNow()
    {
        return juce::Time::currentTimeMillis();
    }

    // Shared by the whole process and set through setSyncStepHook. Sync::reached() calls it only
    // when the options bring no reachedStep of their own.
    SyncStepHook stepHook = nullptr;

    /** A failed step: what to tell the user. */
    struct Failure
    {
        juce::String message;
    };

    //==============================================================================
    /** The server's rows of the vault, read or about to be written. */
    struct ServerRows
    {
        // Rows are keyed by identity, and live and deleted ones are kept apart, so code below can
        // tell a deletion from an unchanged row by which map holds it. For a deleted row the value
        // is its deletion time.
        std::map<juce::String, GroupRow> groups;
        std::map<juce::String, CredentialRow> credentials;
        std::map<juce::String, RenewalRow> renewals;
        std::map<juce::String, juce::int64> deletedGroups, deletedCredentials, deletedRenewals;
        // A deleted date's credential, needed because applyServerDeletions leaves such a date
        // alone when its credential is kept.
        std::map<juce::String, juce::String> parentOfDeletedRenewal;
    };

    // Expects a result that problemWithGroups has passed. The numbers follow groupColumns, and the
    // braces fill GroupRow in the order of its members, so neither order can change alone. The two
    // readers below work alike.
    void readGroups (const PgResult& r, ServerRows& into)
    {
        for (int i = 0; i < r.rows(); ++i)
        {
            if (r.flag (i, 6))
                into.deletedGroups[r.text (i, 0)] = r.number (i, 7);
            else
                into.groups[r.text (i, 0)] = { r.text (i, 0), r.number (i, 1), r.number (i, 2), r.text (i, 3), r.text (i, 4), r.text (i, 5) };
        }
    }

    void readCredentials (const PgResult& r, ServerRows& into)
    {
        for (int i = 0; i < r.rows(); ++i)
        {
            // The casts to int lose nothing: the check before has held a live row's complexity to
            // 1 to 3 and its length to 1 to 64.
            if (r.flag (i, 8))
                into.deletedCredentials[r.text (i, 0)] = r.number (i, 9);
            else
                into.credentials[r.text (i, 0)] = { r.text (i, 0), r.text (i, 1), r.number (i, 2), r.number (i, 3), r.text (i, 4),
                                                    r.text (i, 5), (int) r.number (i, 6), (int) r.number (i, 7) };
        }
    }

    void readRenewals (const PgResult& r, ServerRows& into)
    {
        for (int i = 0; i < r.rows(); ++i)
        {
            if (r.flag (i, 4))
            {
                into.deletedRenewals[r.text (i, 0)] = r.number (i, 5);
                into.parentOfDeletedRenewal[r.text (i, 0)] = r.text (i, 1);
            }
            else
            {
                // Column 6 is the computed place, so a date stored without one arrives here with
                // its recording time times 1000.
                into.renewals[r.text (i, 0)] = { r.text (i, 0), r.text (i, 1), r.text (i, 2), r.number (i, 3), r.number (i, 6) };
            }
        }
    }

    // The condition goes into the statement as it stands. The callers pass fixed text, and values
    // travel separately as $1.
    juce::String select (const char* columns, const char* table, const char* where)
    {
        return juce::String ("SELECT ") + columns + " FROM quorvel." + table + " WHERE " + where;
    }

    //==============================================================================
    class Sync
    {
    public:
        // Holds references to the connection, the store and the options, so all three must outlive
        // it. One object serves one sync: the caller opens the server's transaction, calls run(),
        // commits on the server, and then calls noteSent(). The maps filled along the way are
        // never cleared for a second run.
        Sync (PgConnection& s, qobj_db& st, const SyncOptions& o) : server (s), store (st), state (st), options (o) {}

        SyncReport report;
        // Set by serverOk() when the connection itself was lost. The caller uses it to report the
        // server as unreachable, not as refusing.
        bool lost = false;

        // Notes for the user about rows that were passed over without failing the sync.
        juce::StringArray leftOut;
        // The server's last change number as seen in finish(). noteSent() stores it, once the
        // server's commit has made it true.
        juce::int64 reachedSeq = 0;

        /** The sync in four steps, so that the store is written only briefly and never
            while the server is being waited for: (0) the store's own bookkeeping, (1)
            everything read from the server, (2) the merge, in the store's one write
            transaction, (3) the push, committed on the server, then (4) a short write
            noting what the server now holds. A failure after (2) leaves the server's
            changes taken in; the next sync sends whatever was not sent, matched by
            identity, nothing twice.
        */
        std::optional<Failure> run (const juce::String& vaultKey)
        {
            // One time is taken for the whole sync, so the refreshes, the merge and the deletions
            // made by foldInto all carry the same moment.
            now = options.now != nullptr ? options.now() : systemNow();
            key = vaultKey;

            // One sync of a vault at a time: a row of the vault's own, locked until the
            // server's transaction ends. Row-level security keeps every other role from
            // seeing, and so from locking, it.
            if (! serverOk (server.query ("INSERT INTO quorvel.sync_lock AS l (taken) VALUES ($1::bigint)"
                                          " ON CONFLICT (owner) DO UPDATE SET taken = EXCLUDED.taken",
                                          { juce::String (now) })))
                return failure;

            // Runs and commits before anything is pulled, so the store is not locked during the
            // slow reads. The position that startWith reports is dropped here and read again just
            // below.
            if (auto bookkept = inStoreTransaction ([this] {
                    juce::int64 unused = 0;
                    return storeOk (identities::refresh (store, now).wasOk() && state.startWith (key, unused));
                });
                ! bookkept)
                return failure;

            // The position read here is where pull() starts. merge() compares it with the store's
            // position at that time.
            if (! storeOk (state.startWith (key, lastSeq)))
                return failure;

            // The order matters. pull() loads the local deletions that the second step judges, and
            // that step may add rows to pulled whose parents the third step then has to find.
            for (auto step : { &Sync::pull, &Sync::resolveLocalDeletions, &Sync::fetchParents })
                if (! runStep (step))
                    return failure;

            // The last point where stopping leaves no pulled change in the store, as the next call
            // writes them.
            if (cancelled())
                return Failure { "Sync cancelled: nothing was changed." };

            if (! inStoreTransaction ([this] { return merge(); }))
                return failure;

            // push() has to come before pushDeletions(). A credential moved out of a deleted group
            // must have its new group on the server before the deletions sweep up whatever still
            // names the old one. finish() comes last so that it counts the numbers both have
            // taken.
            for (auto step : { &Sync::push, &Sync::pushDeletions, &Sync::finish })
                if (! runStep (step))
                    return failure;

            return {};
        }

        /** After the server's commit: what it holds now. */
        std::optional<Failure> noteSent()
        {
            // The known values, the sent marks, the forgotten deletions and the new position are
            // stored in one transaction. Were the position stored without the rest, the records of
            // what was sent and what the server has would disagree. An unchanged position is not
            // written again.
            if (inStoreTransaction ([this] {
                    return storeOk (state.knowChanges (changes) && state.markSent() && state.forgetTombstones (sentDeletions)
                                    && forgetAll (sentDeletions) && (reachedSeq == lastSeq || state.setLastSeq (key, reachedSeq)));
                }))
                return {};

            return Failure { "The store could not note what the server now holds; the next sync completes it." };
        }

    private:
        bool cancelled() const { return options.shouldCancel != nullptr && options.shouldCancel(); }

        // Asks about cancelling before each step, then calls it through the member pointer. A step
        // that returns false must have set failure: run() returns that member, and an empty one
        // would read as success.
        bool runStep (bool (Sync::*step)())
        {
            if (cancelled())
            {
                failure = Failure { "Sync cancelled: nothing was changed." };
                return false;
            }

            return (this->*step)();
        }

        // A reachedStep in the options takes precedence over the process-wide hook, and only one
        // of the two is called.
        void reached (const char* step) const
        {
            if (options.reachedStep != nullptr)
                options.reachedStep (step);
            else if (stepHook != nullptr)
                stepHook (step);
        }

        /** Runs work in one write transaction of the store, committed when it returns true. */
        template <typename Work>
        bool inStoreTransaction (Work&& work)
        {
            // The work must set failure itself before it returns false, since the rollback path
            // below adds no message of its own.
            if (! store.beginTransaction())
            {
                failure = Failure { "The store is busy or cannot be written: " + juce::String (sqlite3_errmsg (store.connection())) };
                return false;
            }

            if (! work())
            {
                juce::ignoreUnused (store.rollbackTransaction());
                return false;
            }

            if (! store.commitTransaction())
            {
                // The message is read before the rollback, because SQLite keeps only the text of
                // the latest call on a connection.
                failure = storeFailure();
                juce::ignoreUnused (store.rollbackTransaction());
                return false;
            }

            return true;
        }

        /** The server's changes merged into the store, and what is to be sent read. */
        bool merge()
        {
            // No store transaction was open while the server was being read, so the position is
            // checked again now that this one holds the store. If it was 40 before and is 55 now,
            // the pulled rows belong to an older state and the sync stops.
            juce::int64 seq = 0;

            if (! storeOk (state.startWith (key, seq)))
                return false;

            if (seq != lastSeq)
            {
                failure = Failure { "The store was synced by another program meanwhile; sync again." };
                return false;
            }

            // Brings in what was written to the store since the first refresh, so edits made
            // during the pull are seen by the merge and by readChanges.
            if (auto refreshed = identities::refresh (store, now); refreshed.failed())
            {
                failure = Failure { "The store could not be read: " + refreshed.getErrorMessage() };
                return false;
            }

            // Each call relies on the ones before it. Dropped deletions are forgotten before their
            // rows return, deletions are applied before the merge, emptied groups go after the
            // merge has moved their credentials, and twins are folded once all rows are in place.
            // Rows are marked for resending last, before the changes are read.
            if (! storeOk (state.forgetTombstones (droppedTombstones)) || ! applyServerDeletions() || ! mergePulled()
                || ! removeEmptiedGroups() || ! foldTwins() || ! resendPlacedHere())
                return false;

            // What the sync wrote is in line already; looking at it now keeps the next
            // sync's refresh to what is written after this one.
            if (auto settled = identities::refresh (store, now); settled.failed())
            {
                failure = Failure { "The store could not be updated: " + settled.getErrorMessage() };
                return false;
            }

            // changes is read at the very end, so it holds the outcome of the merge, the folding
            // and the resends. push() sends exactly this copy, and noteSent() records the same
            // one.
            return storeOk (state.resendDatesOfUnknownCredentials() && state.readChanges (changes));
        }

        /** The rows of a result the store may take; otherwise the whole sync is refused. */
        bool rowsOk (const PgResult& result, juce::String (*problemWith) (const PgResult&))
        {
            // The check covers the whole result, so a single bad row refuses the sync. This
            // happens before any pulled row reaches the store.
            const auto problem = problemWith (result);

            if (problem.isEmpty())
                return true;

            failure = Failure { "The server sent what the store does not take (" + problem + "); nothing was stored." };
            return false;
        }

        bool serverOk (const PgResult& result)
        {
            if (result.ok())
                return true;

            // Whether the connection was lost is noted first, whatever message is chosen below. A
            // cancelled query or an exceeded budget also shows up as a failed result, so those two
            // are asked about before the result's own error is believed.
            lost = server.lostWith (result);

            if (server.wasCancelled())
                failure = Failure { "Sync cancelled." };
            else if (server.overBudget())
                failure = Failure { "The server sent more than one sync takes (at most " + juce::String (maxPulledRows) + " rows and "
                                    + juce::String (maxPulledBytes / (1024 * 1024)) + " MiB); nothing was stored." };
            else if (result.state() == "55P03")
                failure = Failure { "Another sync of this vault is still running (its lock was not released in time); sync again later." };
            else
                failure = Failure { lost ? "The connection to the server was lost: " + result.error()
                                         : "The server refused the sync: " + result.error() };

            return false;
        }

        // Takes the text SQLite holds for the latest call, so it has to be called before the store
        // is used again.
        std::optional<Failure> storeFailure()
        {
            return Failure { "The store could not be updated: " + juce::String (sqlite3_errmsg (store.connection())) };
        }

        // Passes the outcome through, so calls can be chained with && inside one storeOk and the
        // first failing one supplies the message.
        bool storeOk (bool ok)
        {
            if (! ok)
                failure = storeFailure();

            return ok;
        }

        //==============================================================================
        bool pull()
        {
            // Asks for rows numbered above the last position: with 40 stored, 41 is the first one
            // taken. The value is sent as text and cast on the server. Deleted rows come along, as
            // a deletion is an update and takes a new number too.
            const std::vector<juce::String> since { juce::String (lastSeq) };
            const auto groups = server.query (select (groupColumns, "groups", "seq > $1::bigint").toRawUTF8(), since, &budget);

            if (! serverOk (groups) || ! rowsOk (groups, problemWithGroups))
                return false;

            // The step is announced between the first and the second query, while the server's
            // transaction is open.
            reached ("pull");
            const auto credentials = server.query (select (credentialColumns, "credentials", "seq > $1::bigint").toRawUTF8(), since, &budget);

            if (! serverOk (credentials) || ! rowsOk (credentials, problemWithCredentials))
                return false;

            const auto renewals = server.query (select (renewalColumns, "renewals", "seq > $1::bigint").toRawUTF8(), since, &budget);

            if (! serverOk (renewals) || ! rowsOk (renewals, problemWithRenewals))
                return false;

            // The rows are taken over only after all three results have passed, so pulled never
            // holds groups without the checks on their credentials and dates.
            readGroups (groups, pulled);
            readCredentials (credentials, pulled);
            readRenewals (renewals, pulled);
            // Loads the deletions made here and not yet sent. From here on, pending answers the
            // question whether a row is gone in this store.
            return storeOk (state.readTombstones (pending));
        }

        //==============================================================================
        /** Deletions made here and not sent yet, against dates the server recorded after
            them: a credential with a later date stays, with all its dates, and so does
            its group; the others go.
        */
        bool resolveLocalDeletions()
        {
            std::vector<juce::String> credentialUuids, groupUuids;

            // Deleted dates are left out, as no later date can stand against them; they simply
            // stay in pending and are sent.
            for (auto& [uuid, t] : pending)
                if (t.kind != RowKind::renewal)
                    (t.kind == RowKind::credential ? credentialUuids : groupUuids).push_back (uuid);

            if (credentialUuids.empty() && groupUuids.empty())
                return true;

            // Finds the live credentials touched by the deletions, whether named themselves or
            // through their group, each with the time of its latest live date. Without such a date
            // the time is -1, which lies below any recording time the row checks accept.
            const auto affected = server.query (
                "SELECT c.uuid, c.group_uuid, COALESCE ((SELECT max (r.recorded) FROM quorvel.renewals AS r"
                " WHERE r.owner = c.owner AND r.credential_uuid = c.uuid AND NOT r.deleted), -1)"
                " FROM quorvel.credentials AS c WHERE NOT c.deleted AND (c.uuid = ANY ($1::text[]) OR c.group_uuid = ANY ($2::text[]))",
                { textArray (credentialUuids), textArray (groupUuids) }, &budget);

            if (! serverOk (affected))
                return false;

            if (! affected.hasColumns ({ pg_type::text, pg_type::text, pg_type::int8 }))
            {
                failure = Failure { "The server gave an answer of the wrong form when asked for deleted credentials; nothing was stored." };
                return false;
            }

            // The verdicts are collected first and applied to pending only after the loop, when it
            // is known whether anything is kept.
            std::vector<juce::String> kept;
            std::vector<std::pair<juce::String, Tombstone>> alsoDeleted;

            for (int i = 0; i < affected.rows(); ++i)
            {
                const auto uuid = affected.text (i, 0), group = affected.text (i, 1);
                const auto latest = affected.number (i, 2);
                const auto own = pending.find (uuid);
                const auto ofGroup = pending.find (group);

                // The query asked only for these; a server that answers with others is not followed.
                if (own == pending.end() && ofGroup == pending.end())
                {
                    // These rows have not been through the row checks, so the identity is cut to
                    // 64 characters for the message.
                    leftOut.add ("The server answered with a credential no deletion here asked for (" + uuid.substring (0, 64)
                                 + "); it was left out.");
                    continue;
                }

                if (own == pending.end())
                {
                    // Reached when only the credential's group was deleted here. A cid of 0 means
                    // the store does not have this credential.
                    juce::int64 cid = 0, latestHere = -1;
                    SyncState::CredentialValues here;

                    if (! storeOk (state.findCredential (uuid, cid, latestHere) && (cid == 0 || state.credentialValues (cid, here))))
                        return false;

                    // Still here, so not in the group here when it went (moved out of it
                    // here, or into it elsewhere unknown to this store): the deletion never
                    // held it. Sent again with its group here, or the server would delete
                    // it with the group it has it in.
                    if (cid != 0)
                    {
                        placedHere[uuid] = here.groupUuid;
                        continue;
                    }
                }

                // A credential deleted on its own is judged by its own time, even if its group was
                // deleted as well.
                const auto deletedAt = own != pending.end() ? own->second.deleted : ofGroup->second.deleted;

                // The date must be later, not equal: against a deletion at 1000, a date recorded
                // at 1001 keeps the credential and one at 1000 does not. A credential that goes
                // only through its group gets a deletion of its own with the group's time.
                if (latest > deletedAt)
                    kept.push_back (uuid);
                else if (own == pending.end())
                    alsoDeleted.push_back ({ uuid, { RowKind::credential, group, deletedAt } });
            }

            // With nothing to bring back, no further queries are needed; the extra deletions join
            // those to be sent.
            if (kept.empty())
            {
                for (auto& [uuid, t] : alsoDeleted)
                    pending[uuid] = t;

                return true;
            }

            // The kept credentials come back from the server whole, with their groups.
            const auto credentials = server.query (select (credentialColumns, "credentials", "uuid = ANY ($1::text[])").toRawUTF8(),
                                                   { textArray (kept) }, &budget);
            if (! serverOk (credentials) || ! rowsOk (credentials, problemWithCredentials))
                return false;

            // Asks for all live dates of the kept credentials, not just those above the last
            // position, because the store has deleted its own copies.
            const auto renewals = server.query (select (renewalColumns, "renewals", "NOT deleted AND credential_uuid = ANY ($1::text[])").toRawUTF8(),
                                                { textArray (kept) }, &budget);

            if (! serverOk (renewals) || ! rowsOk (renewals, problemWithRenewals))
                return false;

            // Gathered apart from pulled, so nothing is mixed in until all three results have
            // passed their checks.
            ServerRows revived;
            readCredentials (credentials, revived);
            readRenewals (renewals, revived);

            std::vector<juce::String> groupsOfKept;

            for (auto& [uuid, c] : revived.credentials)
                groupsOfKept.push_back (c.groupUuid);

            const auto groups = server.query (select (groupColumns, "groups", "uuid = ANY ($1::text[])").toRawUTF8(),
                                              { textArray (groupsOfKept) }, &budget);

            if (! serverOk (groups) || ! rowsOk (groups, problemWithGroups))
                return false;

            readGroups (groups, revived);
            // Names the groups that must not be deleted now, as a kept credential sits in them.
            std::set<juce::String> revivedGroups (groupsOfKept.begin(), groupsOfKept.end());
            std::vector<juce::String> dropped;

            // Withdraws the deletion of a kept credential, of its group and of its dates. Say a
            // group deleted at 1000 held A with a date from 1200 and B with one from 900. The
            // group and A return, while B still goes, through its own entry in alsoDeleted.
            for (auto& [uuid, t] : pending)
            {
                const bool keptRow = (t.kind == RowKind::group && revivedGroups.count (uuid) > 0)
                                  || (t.kind == RowKind::credential && revived.credentials.count (uuid) > 0)
                                  || (t.kind == RowKind::renewal && revived.credentials.count (t.parent) > 0);

                if (keptRow)
                    dropped.push_back (uuid);
            }

            // Erased in a second loop, since erasing from the map while the loop above walks it
            // would invalidate its iterator.
            for (auto& uuid : dropped)
                pending.erase (uuid);

            for (auto& [uuid, t] : alsoDeleted)
                pending[uuid] = t;

            // From here the revived rows count as pulled, so mergePulled() restores them and
            // fetchParents() finds them. Where the pull had brought the same row, the copy read
            // later replaces it.
            for (auto& [uuid, g] : revived.groups)
                pulled.groups[uuid] = g;

            for (auto& [uuid, c] : revived.credentials)
                pulled.credentials[uuid] = c;

            for (auto& [uuid, r] : revived.renewals)
                pulled.renewals[uuid] = r;

            // Forgotten in the store's transaction, with the merge that brings them back.
            droppedTombstones = dropped;
            return true;
        }

        //==============================================================================
        /** Deletions from the server, against dates recorded here after them. */
        bool applyServerDeletions()
        {
            // Filled by the group and credential passes and read by the date pass, which is why
            // the dates come last.
            std::set<juce::String> keptCredentials;

            // Decides one credential. If a date is later than the deletion, it stays and is marked
            // for sending together with the rows related to it; otherwise it is deleted and its
            // sync record forgotten. It returns false only when the store fails; the verdict
            // itself is read from keptCredentials.
            const auto keepOrDelete = [this, &keptCredentials] (const juce::String& uuid, juce::int64 cid, juce::int64 latest,
                                                                juce::int64 deletedAt) {
                if (latest > deletedAt)
                {
                    // Sent back as live: the server no longer holds it as it is here.
                    keptCredentials.insert (uuid);
                    std::vector<juce::String> related { uuid };

                    if (! state.relatedOfCredential (cid, related))
                        return false;

                    for (auto& row : related)
                        if (! state.resend (row))
                            return false;

                    return true;
                }

                ++report.pulled.deletions;
                return state.deleteCredential (cid) && state.forget (uuid);
            };

            // A credential moved into a group here, not yet sent, goes with the group the
            // server deleted; the server still has it live in its old group, so it is told.
            const auto deleteMovedIn = [this] (const juce::String& uuid, const juce::String& group, juce::int64 deletedAt) {
                // Nothing needs telling when the server sent the credential's deletion itself, as
                // pushDeletions marks a deleted group's credentials too, or when a deletion is
                // waiting here already.
                if (pulled.deletedCredentials.count (uuid) > 0 || pending.count (uuid) > 0)
                    return true;

                const Tombstone gone { RowKind::credential, group, deletedAt };
                // Entered in both places: pending lets this sync send it, and the stored tombstone
                // lets a later one do so if this one fails after the merge.
                pending[uuid] = gone;
                return state.addTombstone (uuid, gone);
            };

            for (auto& [uuid, deletedAt] : pulled.deletedGroups)
            {
                juce::int64 gid = 0;
                std::vector<std::tuple<juce::String, juce::int64, juce::int64>> credentials;

                if (! storeOk (state.findGroup (uuid, gid)))
                    return false;

                // Skips a group the store does not have, and one deleted here too, whose own
                // deletion is sent instead.
                if (gid == 0 || pending.count (uuid) > 0)
                    continue;

                if (! storeOk (state.credentialsOfGroup (gid, credentials)))
                    return false;

                // Remembers that some credential of the group has come with the pull and is to be
                // moved by the merge.
                bool movedOut = false;

                for (auto& [credentialUuid, cid, latest] : credentials)
                {
                    // Moved to another group on the server since: not the group's to take.
                    // The merge moves it; the group goes afterwards.
                    if (pulled.credentials.count (credentialUuid) > 0)
                        movedOut = true;
                    else if (! storeOk (keepOrDelete (credentialUuid, cid, std::max (latest, latestPulledDate (credentialUuid)), deletedAt)
                                        && (keptCredentials.count (credentialUuid) > 0 || deleteMovedIn (credentialUuid, uuid, deletedAt))))
                        return false;
                }

                // One kept credential is enough to keep the group.
                const bool anyKept = std::any_of (credentials.begin(), credentials.end(), [&keptCredentials] (auto& c) {
                    return keptCredentials.count (std::get<0> (c)) > 0;
                });

                // A group with credentials about to move cannot be deleted yet, as they are still
                // in it here. removeEmptiedGroups() looks at it again after the merge.
                if (movedOut && ! anyKept)
                    groupsToRemove.push_back (uuid);
                else if (! anyKept)
                {
                    ++report.pulled.deletions;

                    if (! storeOk (state.deleteGroup (gid) && state.forget (uuid)))
                        return false;
                }
            }

            // A credential deleted with its group in the pass above is no longer found here, so it
            // is neither judged nor counted twice.
            for (auto& [uuid, deletedAt] : pulled.deletedCredentials)
            {
                juce::int64 cid = 0, latest = -1;

                if (! storeOk (state.findCredential (uuid, cid, latest)))
                    return false;

                if (cid == 0 || pending.count (uuid) > 0)
                    continue;

                bool twin = false;

                if (! storeOk (hasLiveTwin (cid, twin)))
                    return false;

                // An equal credential stays: this one joins it after the merge, dates and all.
                if (! twin && ! storeOk (keepOrDelete (uuid, cid, latest, deletedAt)))
                    return false;
            }

            for (auto& [uuid, deletedAt] : pulled.deletedRenewals)
            {
                juce::ignoreUnused (deletedAt);

                // A kept credential keeps its dates as well, whatever the server deleted under it.
                if (keptCredentials.count (pulled.parentOfDeletedRenewal[uuid]) > 0 || pending.count (uuid) > 0)
                    continue;

                bool removed = false;

                if (! storeOk (state.deleteRenewal (uuid, removed) && state.forget (uuid)))
                    return false;

                // Counted only when a date was really removed, as it may have gone with its
                // credential already.
                if (removed)
                    ++report.pulled.deletions;
            }

            return true;
        }

        /** The latest recording time of the pulled dates of a credential (-1 without any). */
        juce::int64 latestPulledDate (const juce::String& credentialUuid)
        {
            // Read once per sync: a group deletion may meet many credentials.
            if (latestPulled.empty())
                for (auto& [uuid, r] : pulled.renewals)
                    if (auto [at, added] = latestPulled.try_emplace (r.credentialUuid, r.recorded); ! added)
                        at->second = std::max (at->second, r.recorded);

            // The table is built at the first call, so pulled.renewals must be complete by then;
            // pull() and resolveLocalDeletions() have both run. The -1 loses against any checked
            // recording time, so std::max in the caller then yields the local date.
            const auto found = latestPulled.find (credentialUuid);
            return found != latestPulled.end() ? found->second : -1;
        }

        /** True in twin when another credential of the same group with the same values
            stays: one here that the server has not deleted, or one the pull brings.
        */
        bool hasLiveTwin (juce::int64 cid, bool& twin)
        {
            // Looks in two places because the merge has not run yet: the equal credentials already
            // in the store, then those still waiting in pulled. One that is deleted on the server
            // or here does not count, as it would not be left for the dates to join.
            SyncState::CredentialValues mine;
            std::vector<SyncState::CredentialValues> others;
            twin = false;

            if (! state.credentialValues (cid, mine) || ! state.twinsOf (mine, others))
                return false;

            for (auto& other : others)
                twin = twin || (pulled.deletedCredentials.count (other.uuid) == 0 && ! isDeletedHere (other.uuid));

            // The credential's own identity is excluded, and the rest must agree in group, host,
            // account, complexity and length.
            for (auto& [uuid, c] : pulled.credentials)
                twin = twin
                    || (uuid != mine.uuid && c.groupUuid == mine.groupUuid && ! isDeletedHere (uuid)
                        && merge_rules::sameCredential (c.host, c.account, c.complexity, c.length, mine.host, mine.account,
                                                        mine.complexity, mine.length));

            return true;
        }

        /** Credentials of one group with the same values are one credential (the same
            passwords): two such rows arise when one kept by a later date meets an equal
            one made meanwhile on another machine. Each set becomes its first credential
            that the server has not deleted, by identity; the others' dates join it and
            they go, as deletions sent to the server.
        */
        bool foldTwins()
        {
            // Runs after the merge, so the sets include credentials that the pull has just
            // brought.
            std::vector<std::vector<SyncState::CredentialValues>> sets;

            if (! storeOk (state.twinSets (sets)))
                return false;

            for (auto& set : sets)
            {
                // Prefers a credential the server still has live, which spares the server a
                // revival. If it has deleted the whole set, the first one is taken.
                auto survivor = std::find_if (set.begin(), set.end(), [this] (const SyncState::CredentialValues& c) {
                    return pulled.deletedCredentials.count (c.uuid) == 0;
                });

                if (survivor == set.end())
                    survivor = set.begin();

                for (auto it = set.begin(); it != set.end(); ++it)
                    if (it != survivor && ! foldInto (*it, *survivor))
                        return false;
            }

            return true;
        }

        bool foldInto (const SyncState::CredentialValues& loser, const SyncState::CredentialValues& survivor)
        {
            // The dates of both are read before the loser is deleted, as they are needed
            // afterwards to build what moves over. Each tuple holds identity, date, recording time
            // and place.
            std::vector<std::tuple<juce::String, juce::String, juce::int64, juce::int64>> dates, survivorDates;

            if (! storeOk (state.datesOf (loser.cid, dates) && state.datesOf (survivor.cid, survivorDates)))
                return false;

            std::set<juce::String> held;

            // Dates are compared by their text, not by identity: if both credentials hold the same
            // date, the survivor keeps its own and the loser's is dropped.
            for (auto& d : survivorDates)
                held.insert (std::get<1> (d));

            if (! storeOk (state.deleteCredential (loser.cid) && state.forget (loser.uuid)))
                return false;

            // A loser the server has already deleted needs no new deletion sent.
            if (pulled.deletedCredentials.count (loser.uuid) == 0)
            {
                const Tombstone gone { RowKind::credential, loser.groupUuid, now };

                if (! storeOk (state.addTombstone (loser.uuid, gone)))
                    return false;

                // pushDeletions reads pending and not the store, so without this line the deletion
                // would wait for the next sync.
                pending[loser.uuid] = gone;
            }

            // The dates the survivor lacks move to it with their identities and times,
            // so every machine that folds the same rows places them alike.
            MergeCredential joined;
            // The survivor is described by its identity and its present values, so the merge finds
            // it and has nothing to change but the dates.
            joined.identity = survivor.uuid;
            joined.host = survivor.host;
            joined.account = survivor.account;
            joined.complexity = survivor.complexity;
            joined.length = survivor.length;

            for (auto& [uuid, date, recorded, placed] : dates)
                if (held.count (date) == 0)
                    joined.renewals.push_back ({ date, uuid, recorded, placed });

            if (joined.renewals.empty())
                return true;

            // The group is given by its identity alone, with no title, notes or icon.
            MergeSource incoming;
            incoming.groups.emplace_back();
            incoming.groups.back().identity = survivor.groupUuid;
            incoming.groups.back().credentials.push_back (std::move (joined));
            MergeOptions joinOptions;
            joinOptions.now = [this] { return now; };

            // Uses the variant for an open transaction, since merge() already runs inside one.
            if (const auto merged = mergeInsideTransaction (store, incoming, joinOptions); merged.failed())
            {
                failure = Failure { "The store could not join two equal credentials: " + merged.getErrorMessage() };
                return false;
            }

            return true;
        }

        /** Groups deleted on the server whose credentials moved elsewhere: once the merge
            has moved them, the group goes; one still holding a credential here stays and
            is sent back as live.
        */
        bool removeEmptiedGroups()
        {
            for (auto& uuid : groupsToRemove)
            {
                juce::int64 gid = 0;
                std::vector<std::tuple<juce::String, juce::int64, juce::int64>> credentials;

                // The credentials are read again here because the merge has moved some since the
                // group was put on the list.
                if (! storeOk (state.findGroup (uuid, gid) && (gid == 0 || state.credentialsOfGroup (gid, credentials))))
                    return false;

                if (gid == 0)
                    continue;

                // Something still lives in the group, for instance a credential that did not move,
                // so the group is sent back as live instead of being deleted.
                if (! credentials.empty())
                {
                    if (! storeOk (state.resend (uuid)))
                        return false;

                    continue;
                }

                ++report.pulled.deletions;

                if (! storeOk (state.deleteGroup (gid) && state.forget (uuid)))
                    return false;
            }

            return true;
        }

        // Marks the credentials in placedHere to be sent with the group they have here. The mark
        // must be set before merge() reads the changes, or push() would leave them out and the
        // deletion of their old group on the server would take them along.
        bool resendPlacedHere()
        {
            for (auto& [uuid, group] : placedHere)
                if (! storeOk (state.resend (uuid)))
                    return false;

            return true;
        }

        // Stops at the first failure and sets no message itself; the caller wraps it in storeOk.
        bool forgetAll (const std::vector<juce::String>& uuids)
        {
            for (auto& uuid : uuids)
                if (! state.forget (uuid))
                    return false;

            return true;
        }

        //==============================================================================
        /** Gone here and not yet said so to the server: such rows, and rows under them, stay out. */
        bool isDeletedHere (const juce::String& uuid) const { return pending.count (uuid) > 0; }

        /** Pulled rows whose group or credential did not change come with their unchanged parents. */
        bool fetchParents()
        {
            // When only a date changed, its credential has a number below the last position and is
            // not in pulled. It is fetched into parents, and then its group likewise. An identity
            // may be listed twice, which does no harm inside ANY.
            std::vector<juce::String> missingCredentials;

            for (auto& [uuid, r] : pulled.renewals)
                if (pulled.credentials.count (r.credentialUuid) == 0)
                    missingCredentials.push_back (r.credentialUuid);

            if (! missingCredentials.empty())
            {
                const auto rows = server.query (select (credentialColumns, "credentials", "NOT deleted AND uuid = ANY ($1::text[])").toRawUTF8(),
                                                { textArray (missingCredentials) }, &budget);

                if (! serverOk (rows) || ! rowsOk (rows, problemWithCredentials))
                    return false;

                readCredentials (rows, parents);
            }

            std::vector<juce::String> missingGroups;

            // Goes through the fetched credentials as well as the pulled ones, so it has to follow
            // the first query. A date alone may need both levels.
            for (auto* credentials : { &pulled.credentials, &parents.credentials })
                for (auto& [uuid, c] : *credentials)
                    if (pulled.groups.count (c.groupUuid) == 0)
                        missingGroups.push_back (c.groupUuid);

            if (! missingGroups.empty())
            {
                const auto rows = server.query (select (groupColumns, "groups", "NOT deleted AND uuid = ANY ($1::text[])").toRawUTF8(),
                                                { textArray (missingGroups) }, &budget);

                if (! serverOk (rows) || ! rowsOk (rows, problemWithGroups))
                    return false;

                readGroups (rows, parents);
            }

            // A parent the server has deleted is not returned, and that is no failure here:
            // mergePulled() leaves out a row whose parent it cannot find.
            return true;
        }

        // Carries over the group's own values; its credentials are added by mergePulled(). The
        // overload for credentials leaves the dates to be filled in the same way.
        static MergeGroup toMerge (const GroupRow& g)
        {
            MergeGroup m;
            m.iconId = g.iconId;
            m.title = g.title;
            m.notes = g.notes;
            m.identity = g.uuid;
            m.recorded = g.recorded;
            m.changed = g.changed;
            return m;
        }

        static MergeCredential toMerge (const CredentialRow& c)
        {
            MergeCredential m;
            m.host = c.host;
            m.account = c.account;
            m.complexity = c.complexity;
            m.length = c.length;
            m.identity = c.uuid;
            m.recorded = c.recorded;
            m.changed = c.changed;
            return m;
        }

        // Looks in the pulled rows first, then in the parents fetched besides. The pointer stays
        // valid as long as the map entry does, and null means that the server sent no live row of
        // that identity.
        const GroupRow* groupRow (const juce::String& uuid) const
        {
            for (auto* rows : { &pulled.groups, &parents.groups })
                if (auto found = rows->find (uuid); found != rows->end())
                    return &found->second;

            return nullptr;
        }

        const CredentialRow* credentialRow (const juce::String& uuid) const
        {
            for (auto* rows : { &pulled.credentials, &parents.credentials })
                if (auto found = rows->find (uuid); found != rows->end())
                    return &found->second;

            return nullptr;
        }

        bool mergePulled()
        {
            if (pulled.groups.empty() && pulled.credentials.empty() && pulled.renewals.empty())
                return true;

            // Built group by group, credential by credential, as the merge takes it.
            std::map<juce::String, MergeGroup> groups;
            // Both maps are filled on demand by the two lambdas below, so a parent appears once
            // however many rows ask for it. Pointers into a std::map survive later insertions,
            // which the lambdas rely on.
            std::map<juce::String, MergeCredential> credentials;

            // A credential moved here out of a group deleted here still takes the server's
            // dates, under the group it has here: that group by identity alone, which
            // changes none of its values.
            std::map<juce::String, MergeGroup> groupsHere;

            // A group that is no longer in the store gets no entry, and credentials under it are
            // then left out.
            for (auto& [uuid, group] : placedHere)
            {
                juce::int64 gid = 0;

                if (! storeOk (state.findGroup (group, gid)))
                    return false;

                if (gid != 0)
                    groupsHere[group].identity = group;
            }

            // The group in this store wins over the server's. The credential must have a row,
            // because the result of credentialRow is used unchecked; the callers see to that.
            const auto groupOf = [this] (const juce::String& credentialUuid) {
                const auto here = placedHere.find (credentialUuid);
                return here != placedHere.end() ? here->second : credentialRow (credentialUuid)->groupUuid;
            };

            // Gives the group to hang a credential on, creating it at first use from the server's
            // row, or else from the bare identity in groupsHere. Null means the group is deleted
            // here or unknown, and what belongs to it stays out.
            const auto wantGroup = [&] (const juce::String& uuid) -> MergeGroup* {
                if (isDeletedHere (uuid))
                    return nullptr;

                if (auto found = groups.find (uuid); found != groups.end())
                    return &found->second;

                if (auto* row = groupRow (uuid))
                    return &groups.emplace (uuid, toMerge (*row)).first->second;

                const auto here = groupsHere.find (uuid);
                return here != groupsHere.end() ? &groups.emplace (uuid, here->second).first->second : nullptr;
            };

            // Null when the credential is deleted here, was not sent, or has no usable group.
            // Asking for a credential also brings its group in, so each entry in credentials has
            // one in groups.
            const auto wantCredential = [&] (const juce::String& uuid) -> MergeCredential* {
                if (isDeletedHere (uuid))
                    return nullptr;

                if (auto found = credentials.find (uuid); found != credentials.end())
                    return &found->second;

                auto* row = credentialRow (uuid);

                // The row is tested first because groupOf() would otherwise follow a null pointer.
                if (row == nullptr || wantGroup (groupOf (uuid)) == nullptr)
                    return nullptr;

                return &credentials.emplace (uuid, toMerge (*row)).first->second;
            };

            // Only rows from pulled are counted. Parents that come in through the lambdas are
            // merged but not reported, as they did not change.
            for (auto& [uuid, g] : pulled.groups)
                if (wantGroup (uuid) != nullptr)
                    ++report.pulled.groups;

            for (auto& [uuid, c] : pulled.credentials)
                if (wantCredential (uuid) != nullptr)
                    ++report.pulled.credentials;

            for (auto& [uuid, r] : pulled.renewals)
            {
                if (isDeletedHere (uuid))
                    continue;

                // For a changed date alone, this one call brings in its credential and its group
                // from parents. If the credential is left out, so is the date, and it is not
                // counted.
                if (auto* credential = wantCredential (r.credentialUuid))
                {
                    credential->renewals.push_back ({ r.date, r.uuid, r.recorded, r.placed });
                    ++report.pulled.renewals;
                }
            }

            // Positions are stored, not pointers, because the vector may move its elements as it
            // grows.
            MergeSource incoming;
            std::map<juce::String, size_t> groupIndex;

            for (auto& [uuid, g] : groups)
            {
                groupIndex[uuid] = incoming.groups.size();
                // The value is moved out but the key stays, and the loop after the merge needs
                // just the keys.
                incoming.groups.push_back (std::move (g));
            }

            for (auto& [uuid, c] : credentials)
            {
                // Pulled dates arrive ordered by identity, as the map holds them, so they are put
                // in the order of their places here. Dereferencing placed is fine, since the loop
                // above filled it for each date.
                std::sort (c.renewals.begin(), c.renewals.end(), [] (const MergeRenewal& a, const MergeRenewal& b) {
                    return merge_rules::placedBefore ({ *a.placed, a.date, a.identity }, { *b.placed, b.date, b.identity });
                });

                incoming.groups[groupIndex[groupOf (uuid)]].credentials.push_back (std::move (c));
            }

            // Rows whose values the server has not had: only these weigh an edit's time
            // against the server's; the others simply take the server's values.
            LocalChanges unsent;

            // Has to be read before the merge, which changes the very rows this is about.
            if (! storeOk (state.readChanges (unsent)))
                return false;

            std::set<juce::String> editedHere;

            for (auto& g : unsent.groups)
                editedHere.insert (g.uuid);

            for (auto& c : unsent.credentials)
                editedHere.insert (c.uuid);

            MergeOptions mergeOptions;
            mergeOptions.now = [this] { return now; };
            mergeOptions.fromServer = true;
            mergeOptions.knownToServer = [this] (const juce::String& uuid) { return state.isKnown (uuid); };
            mergeOptions.editedHere = [&editedHere] (const juce::String& uuid) { return editedHere.count (uuid) > 0; };
            // The callbacks refer to locals of this method, so the options must not be used after
            // it returns.
            const auto merged = mergeInsideTransaction (store, incoming, mergeOptions);

            if (merged.failed())
            {
                failure = Failure { "The store could not take the server's changes: " + merged.getErrorMessage() };
                return false;
            }

            // What the server holds of every row it sent.
            for (auto& [uuid, m] : groups)
                if (auto* row = groupRow (uuid); row != nullptr && ! storeOk (state.know (uuid, row->print())))
                    return false;

            // What is noted is the server's row, not the merged one, so a value where the store
            // won over the server still differs from the noted one. Parents are noted as well, not
            // just pulled rows.
            for (auto& [uuid, m] : credentials)
                if (! storeOk (state.know (uuid, credentialRow (uuid)->print())))
                    return false;

            // Takes the same dates as the loop that filled the merge; a date that was left out is
            // not noted as known.
            for (auto& [uuid, r] : pulled.renewals)
                if (credentials.count (r.credentialUuid) > 0 && ! isDeletedHere (uuid) && ! storeOk (state.know (uuid, r.print())))
                    return false;

            return true;
        }

        //==============================================================================
        bool push()
        {
            // All groups go in one statement as parallel arrays, where entry i of each array makes
            // row i. The arrays must be equally long and stand in the order of the column list. A
            // row already there is overwritten and loses its deletion mark, which is how a kept
            // row comes back to life. The other two tables are written the same way.
            if (! changes.groups.empty())
            {
                std::vector<juce::String> uuids, titles, notes, icons;
                std::vector<juce::int64> recorded, changed;

                for (auto& g : changes.groups)
                {
                    uuids.push_back (g.uuid);
                    recorded.push_back (g.recorded);
                    changed.push_back (g.changed);
                    titles.push_back (g.title);
                    notes.push_back (g.notes);
                    icons.push_back (g.iconId);
                }

                // owner is not sent: it defaults to the connected role and completes the key
                // (owner, uuid) that decides between insert and update. The trigger gives each
                // written row a new number in both cases.
                if (! serverOk (server.query ("INSERT INTO quorvel.groups (uuid, recorded, changed, title, notes, icon_id)"
                                              " SELECT * FROM unnest ($1::text[], $2::bigint[], $3::bigint[], $4::text[], $5::text[], $6::text[])"
                                              " ON CONFLICT (owner, uuid) DO UPDATE SET recorded = EXCLUDED.recorded,"
                                              " changed = EXCLUDED.changed, title = EXCLUDED.title, notes = EXCLUDED.notes,"
                                              " icon_id = EXCLUDED.icon_id, deleted = false, deleted_at = NULL",
                                              { textArray (uuids), numberArray (recorded), numberArray (changed), textArray (titles),
                                                textArray (notes), textArray (icons) })))
                    return false;
            }

            if (! changes.credentials.empty())
            {
                std::vector<juce::String> uuids, groups, hosts, accounts;
                std::vector<juce::int64> recorded, changed, complexities, lengths;

                for (auto& c : changes.credentials)
                {
                    uuids.push_back (c.uuid);
                    groups.push_back (c.groupUuid);
                    recorded.push_back (c.recorded);
                    changed.push_back (c.changed);
                    hosts.push_back (c.host);
                    accounts.push_back (c.account);
                    complexities.push_back (c.complexity);
                    lengths.push_back (c.length);
                }

                if (! serverOk (server.query ("INSERT INTO quorvel.credentials (uuid, group_uuid, recorded, changed, host, account,"
                                              " complexity, length) SELECT * FROM unnest ($1::text[], $2::text[], $3::bigint[],"
                                              " $4::bigint[], $5::text[], $6::text[], $7::integer[], $8::integer[])"
                                              " ON CONFLICT (owner, uuid) DO UPDATE SET group_uuid = EXCLUDED.group_uuid,"
                                              " recorded = EXCLUDED.recorded, changed = EXCLUDED.changed, host = EXCLUDED.host,"
                                              " account = EXCLUDED.account, complexity = EXCLUDED.complexity,"
                                              " length = EXCLUDED.length, deleted = false, deleted_at = NULL",
                                              { textArray (uuids), textArray (groups), numberArray (recorded), numberArray (changed),
                                                textArray (hosts), textArray (accounts), numberArray (complexities), numberArray (lengths) })))
                    return false;
            }

            // Announced when groups and credentials are written and dates are not, still inside
            // the server's transaction.
            reached ("push");

            if (! changes.renewals.empty())
            {
                std::vector<juce::String> uuids, credentials, dates;
                std::vector<juce::int64> recorded, placed;

                for (auto& r : changes.renewals)
                {
                    uuids.push_back (r.uuid);
                    credentials.push_back (r.credentialUuid);
                    dates.push_back (r.date);
                    recorded.push_back (r.recorded);
                    placed.push_back (r.placed);
                }

                if (! serverOk (server.query ("INSERT INTO quorvel.renewals (uuid, credential_uuid, rdate, recorded, placed)"
                                              " SELECT * FROM unnest ($1::text[], $2::text[], $3::text[], $4::bigint[], $5::bigint[])"
                                              " ON CONFLICT (owner, uuid) DO UPDATE SET credential_uuid = EXCLUDED.credential_uuid,"
                                              " rdate = EXCLUDED.rdate, recorded = EXCLUDED.recorded, placed = EXCLUDED.placed,"
                                              " deleted = false, deleted_at = NULL",
                                              { textArray (uuids), textArray (credentials), textArray (dates), numberArray (recorded),
                                                numberArray (placed) })))
                    return false;
            }

            // Counted from what was sent, whether the server inserted or updated the row.
            report.pushed.groups = (int) changes.groups.size();
            report.pushed.credentials = (int) changes.credentials.size();
            report.pushed.renewals = (int) changes.renewals.size();

            return true;
        }

        // Writes the deletions in two stages: first the rows named in pending, then whatever live
        // rows hang under them. In the second stage credentials come before dates, because dates
        // take their deletion time from credentials already marked.
        bool pushDeletions()
        {
            if (pending.empty())
                return true;

            // Indexed by the value of RowKind, which has to match the order of the statements
            // below: groups, credentials, renewals. The second stage relies on it too, taking
            // index 0 as groups and 1 as credentials.
            std::vector<juce::String> uuids[3], parentsOf[3];
            std::vector<juce::int64> times[3];

            for (auto& [uuid, t] : pending)
            {
                const auto k = (size_t) t.kind;
                uuids[k].push_back (uuid);
                parentsOf[k].push_back (t.parent);
                times[k].push_back (t.deleted);
            }

            // A row the server never had is stored as deleted all the same: harmless, and
            // it keeps a copy that is still offline from bringing it back.
            const char* const statements[] = {
                "INSERT INTO quorvel.groups (uuid, recorded, changed, title, notes, icon_id, deleted, deleted_at)"
                " SELECT u, 0, 0, '', '', '', true, t FROM unnest ($1::text[], $2::text[], $3::bigint[]) AS x (u, p, t)"
                " ON CONFLICT (owner, uuid) DO UPDATE SET deleted = true, deleted_at = EXCLUDED.deleted_at",
                "INSERT INTO quorvel.credentials (uuid, group_uuid, recorded, changed, host, account, complexity, length, deleted, deleted_at)"
                " SELECT u, p, 0, 0, '', '', 0, 0, true, t FROM unnest ($1::text[], $2::text[], $3::bigint[]) AS x (u, p, t)"
                " ON CONFLICT (owner, uuid) DO UPDATE SET deleted = true, deleted_at = EXCLUDED.deleted_at",
                "INSERT INTO quorvel.renewals (uuid, credential_uuid, rdate, recorded, deleted, deleted_at)"
                " SELECT u, p, '', 0, true, t FROM unnest ($1::text[], $2::text[], $3::bigint[]) AS x (u, p, t)"
                " ON CONFLICT (owner, uuid) DO UPDATE SET deleted = true, deleted_at = EXCLUDED.deleted_at",
            };

            // All three statements take the same three arrays. That for groups has no use for the
            // parents but still names $2, so one call serves each kind.
            for (size_t k = 0; k < 3; ++k)
                if (! uuids[k].empty()
                    && ! serverOk (server.query (statements[k], { textArray (uuids[k]), textArray (parentsOf[k]), numberArray (times[k]) })))
                    return false;

            // What the deleted groups and credentials held goes with them.
            if (! serverOk (server.query ("UPDATE quorvel.credentials AS c SET deleted = true, deleted_at = g.deleted_at"
                                          " FROM quorvel.groups AS g WHERE g.owner = c.owner AND g.uuid = c.group_uuid"
                                          " AND g.deleted AND NOT c.deleted AND g.uuid = ANY ($1::text[])",
                                          { textArray (uuids[0]) }))
                || ! serverOk (server.query ("UPDATE quorvel.renewals AS r SET deleted = true, deleted_at = c.deleted_at"
                                             " FROM quorvel.credentials AS c WHERE c.owner = r.owner AND c.uuid = r.credential_uuid"
                                             " AND c.deleted AND NOT r.deleted AND (c.uuid = ANY ($1::text[]) OR c.group_uuid = ANY ($2::text[]))",
                                             { textArray (uuids[1]), textArray (uuids[0]) })))
                return false;

            std::vector<juce::String> sent;

            for (auto& [uuid, t] : pending)
                sent.push_back (uuid);

            // Counts the deletions sent by name. The rows swept up under them are not included.
            report.pushed.deletions = (int) sent.size();
            // Kept for noteSent(), which forgets these deletions in the store only after the
            // server has committed them.
            sentDeletions = sent;
            return true;
        }

        //==============================================================================
        bool finish()
        {
            // Our own writes are part of what we have: the next pull starts after them.
            const auto last = server.query ("SELECT GREATEST ((SELECT max (seq) FROM quorvel.groups),"
                                            " (SELECT max (seq) FROM quorvel.credentials), (SELECT max (seq) FROM quorvel.renewals))");

            // The query runs in the sync's own transaction, so it sees the numbers just taken.
            // Other syncs of this vault wait at the lock row meanwhile, so no change of theirs can
            // slip in below this number.
            if (! serverOk (last))
                return false;

            if (! last.hasColumns ({ pg_type::int8 }) || last.rows() != 1 || ! (last.isNull (0, 0) || last.isInteger (0, 0)))
            {
                failure = Failure { "The server gave an answer of the wrong form when asked for its last change." };
                return false;
            }

            // GREATEST passes over null, so the answer is null only when all three tables are
            // empty for this role. With 12, null and 30 it is 30.
            reachedSeq = last.isNull (0, 0) ? 0 : last.number (0, 0);
            return true;
        }

        //==============================================================================
        PgConnection& server;
        qobj_db& store;
        SyncState state;
        const SyncOptions& options;

        // lastSeq is the position the sync started from. It stays unchanged to the end, so
        // noteSent() can tell whether the server has moved on.
        juce::int64 now = 0, lastSeq = 0;
        juce::String key;
        // pulled holds what changed since the last position plus the revived rows; parents holds
        // unchanged rows fetched to complete them. The two are kept apart because only the first
        // is counted and can bring deletions.
        ServerRows pulled, parents;
        // Deletions made here that the server has yet to hear of. It starts from the stored
        // tombstones, shrinks when a credential is kept, and grows with deletions that follow from
        // others. pushDeletions sends what is left.
        std::map<juce::String, Tombstone> pending;
        // droppedTombstones are withdrawn at the start of the merge; sentDeletions are forgotten
        // after the server's commit.
        std::vector<juce::String> droppedTombstones, sentDeletions;
        /** Credentials the server has in a group deleted here that were not in it here: their group here. */
        std::map<juce::String, juce::String> placedHere;
        // The rows to send, fixed at the end of the merge. Edits made in the store afterwards are
        // not part of it.
        LocalChanges changes;
        // One budget covers all the reads it is passed to, from the pull to the parents, so
        // several results that are each within the limits can still exceed them together. The
        // writes and the last query of finish() do not draw on it.
        ReadBudget budget { maxPulledRows, maxPulledBytes };
        std::vector<juce::String> groupsToRemove;
        std::map<juce::String, juce::int64> latestPulled;
        // The message of the step that failed; empty means success to the caller of run().
        std::optional<Failure> failure;
    };
}

// Applies to later syncs in the whole process that have no reachedStep of their own. A null hook
// turns it off.
void setSyncStepHook (SyncStepHook hook)
{
    stepHook = hook;
}

namespace
{
    /** What a failed connection means to the user, and whether it is only out of reach. */
    juce::String describeConnectFailure (const juce::String& reason, bool& unreachable)
    {
        // The tests go from the particular to the general. A missing database would also match
        // isLoginRefusal, and "does not support SSL" would also match the plain "SSL" below, so
        // each is looked for first. unreachable becomes true only when none of them fits.
        unreachable = false;
        const juce::String trust (" To trust the server, put the certificate of the authority that signed its certificate in"
                                  " ~/.postgresql/root.crt, or name that file with sslrootcert=FILE in the connection string.");

        if (reason.contains ("database \"") && reason.contains ("does not exist"))
            return "The server has no such database: " + reason + "; check the database name (dbname) in the connection string.";

        if (reason.containsIgnoreCase ("does not support SSL"))
            return "The server does not offer an encrypted link (TLS), which a server elsewhere must: " + reason
                 + ". Ask its administrator to turn TLS on." + trust;

        if (reason.containsIgnoreCase ("certificate") || reason.containsIgnoreCase ("SSL"))
            return "The server's identity could not be checked: " + reason + "." + trust;

        if (isLoginRefusal (reason))
            return "The server refused the login: " + reason;

        unreachable = true;
        return "Cannot reach the server: " + reason;
    }
}

SyncOutcome syncStoreWithServer (const juce::File& storeFile, const juce::String& conninfo, const SyncOptions& options)
{
    SyncOutcome outcome;

    // Returns a copy of the outcome as it stands, so a link warning or notes set earlier reach the
    // caller with the failure.
    const auto fail = [&outcome] (const juce::String& message, bool unreachable = false) {
        outcome.result = juce::Result::fail (message);
        outcome.unreachable = unreachable;
        return outcome;
    };

    if (conninfo.trim().isEmpty())
        return fail ("No server is set up for syncing.");

    if (const auto checked = checkConnectionString (conninfo); checked.failed())
        return fail (checked.getErrorMessage());

    PgConnection server;
    SessionLimits limits;
    limits.connectTimeoutSeconds = options.connectTimeoutSeconds;
    limits.statementTimeoutSeconds = options.statementTimeoutSeconds;
    limits.lockTimeoutSeconds = options.lockTimeoutSeconds;
    limits.shouldCancel = options.shouldCancel;

    if (const auto opened = server.open (conninfo, limits); opened.failed())
    {
        // Asked first, because a cancelled attempt also ends as a failed open and would otherwise
        // be described as a connection problem.
        if (server.wasCancelled())
            return fail ("Sync cancelled: nothing was changed.");

        bool unreachable = false;
        const auto message = describeConnectFailure (opened.getErrorMessage(), unreachable);
        return fail (message, unreachable);
    }

    // Taken right after connecting, so it is reported even if a later step fails.
    outcome.linkWarning = server.linkWarning();
    juce::String vaultKey;

    // Has to run before the BEGIN below, as a migration opens and commits a transaction of its
    // own. A tables problem is reported as such; the server counts as unreachable only if the
    // connection broke without the user cancelling.
    if (const auto schema = ensureServerSchema (server, vaultKey); schema.failed())
        return fail (server.wasCancelled() ? juce::String ("Sync cancelled: nothing was changed.") : schema.getErrorMessage(),
                     server.isBroken() && ! server.wasCancelled());

    // The store must exist already: syncing does not create one from the server's rows.
    if (! storeFile.existsAsFile())
        return fail ("There is no store at \"" + storeFile.getFullPathName() + "\".");

    qobj_db store;

    if (const auto opened = store.open (storeFile); opened.failed())
        return fail (opened.getErrorMessage());

    // This transaction spans the whole sync. It holds the vault's lock row from the start of run()
    // and makes the pushed rows visible to others all at once.
    if (! server.query ("BEGIN").ok())
        return fail ("The connection to the server was lost: " + server.lastError(), true);

    Sync sync (server, store, options);
    const auto failed = sync.run (vaultKey);
    // Copied before the result is looked at, so rows that were left out are reported for a failed
    // sync too.
    outcome.notes = sync.leftOut;

    // The server first: once it holds the changes, a store that then fails to note it
    // only means the next sync sends them again, matched by identity.
    if (failed.has_value() || ! server.query ("COMMIT").ok())
    {
        // Cancelling or going over the budget may break the connection as well, but neither means
        // that the server is out of reach.
        const bool lost = (sync.lost || server.isBroken()) && ! server.wasCancelled() && ! server.overBudget();
        server.query ("ROLLBACK");
        return fail (failed.has_value() ? failed->message : "The server could not store the sync: " + server.lastError(), lost);
    }

    // Called only after the server has committed. A failure here is reported as one although the
    // server has the changes; the deletions and marks not yet cleared in the store are dealt with
    // by the next sync.
    if (const auto noted = sync.noteSent(); noted.has_value())
        return fail (noted->message);

    // The counts are handed over on success only. The finishing time is read afresh, so it can be
    // later than the time the sync used for its rows.
    outcome.report = sync.report;
    outcome.report.finishedAtMs = options.now != nullptr ? options.now() : systemNow();
    return outcome;
}
