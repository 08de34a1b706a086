// Quorvel — two-way sync of the store with a PostgreSQL server: connecting, pull, push.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/ServerSync.h"
#include "store/sync/PgConnection.h"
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
    juce::String countOf (int count, const char* one, const char* many)
    {
        return juce::String (count) + " " + (count == 1 ? one : many);
    }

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
    if (conninfo.trim().isEmpty())
        return juce::Result::ok();

    char* error = nullptr;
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

namespace
{
    juce::int64 systemNow()
    {
        return juce::Time::currentTimeMillis();
    }

    /** Lets tests stop a sync at a given step: QUORVEL_SYNC_TEST_HOLD=step:file makes
        the sync create the file there and wait while it exists.
    */
    void holdForTests (const char* step)
    {
        const auto hold = juce::SystemStats::getEnvironmentVariable ("QUORVEL_SYNC_TEST_HOLD", {});

        if (hold.isEmpty() || ! hold.startsWith (juce::String (step) + ":"))
            return;

        const juce::File marker (hold.fromFirstOccurrenceOf (":", false, false));
        marker.create();

        for (int i = 0; i < 1200 && marker.exists(); ++i)
            juce::Thread::sleep (50);
    }

    /** A failed step: what to tell the user. */
    struct Failure
    {
        juce::String message;
    };

    //==============================================================================
    /** The server's rows of the vault, read or about to be written. */
    struct ServerRows
    {
        std::map<juce::String, GroupRow> groups;
        std::map<juce::String, CredentialRow> credentials;
        std::map<juce::String, RenewalRow> renewals;
        std::map<juce::String, juce::int64> deletedGroups, deletedCredentials, deletedRenewals;
        std::map<juce::String, juce::String> parentOfDeletedRenewal;
    };

    const char* const groupColumns = "uuid, recorded, changed, title, notes, icon_id, deleted, deleted_at";
    const char* const credentialColumns = "uuid, group_uuid, recorded, changed, host, account, complexity, length, deleted, deleted_at";
    const char* const renewalColumns = "uuid, credential_uuid, rdate, recorded, deleted, deleted_at, COALESCE (placed, recorded * 1000)";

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
                into.renewals[r.text (i, 0)] = { r.text (i, 0), r.text (i, 1), r.text (i, 2), r.number (i, 3), r.number (i, 6) };
            }
        }
    }

    juce::String select (const char* columns, const char* table, const char* where)
    {
        return juce::String ("SELECT ") + columns + " FROM quorvel." + table + " WHERE " + where;
    }

    //==============================================================================
    class Sync
    {
    public:
        Sync (PgConnection& s, qobj_db& st, const SyncOptions& o) : server (s), store (st), state (st), options (o) {}

        SyncReport report;
        bool lost = false;

        /** Everything up to, not including, the two commits. */
        std::optional<Failure> run (const juce::String& vaultKey)
        {
            now = options.now != nullptr ? options.now() : systemNow();
            key = vaultKey;

            if (! serverOk (server.query ("SELECT pg_advisory_xact_lock (hashtextextended ('quorvel vault ' || current_user, 0))")))
                return failure;

            if (auto refreshed = identities::refresh (store, now); refreshed.failed())
                return Failure { "The store could not be read: " + refreshed.getErrorMessage() };

            if (! state.startWith (key, lastSeq))
                return storeFailure();

            for (auto step : { &Sync::pull, &Sync::resolveLocalDeletions, &Sync::applyServerDeletions, &Sync::mergePulled,
                               &Sync::removeEmptiedGroups,
                               &Sync::push, &Sync::finish })
            {
                if (cancelled())
                    return Failure { "Sync cancelled: nothing was changed." };

                if (! (this->*step)())
                    return failure;
            }

            // What the sync wrote is in line already; looking at it now keeps the next
            // sync's refresh to what is written after this one.
            if (auto settled = identities::refresh (store, now); settled.failed())
                return Failure { "The store could not be updated: " + settled.getErrorMessage() };

            return {};
        }

    private:
        bool cancelled() const { return options.shouldCancel != nullptr && options.shouldCancel(); }

        bool serverOk (const PgResult& result)
        {
            if (result.ok())
                return true;

            lost = server.lostWith (result);
            failure = Failure { lost ? "The connection to the server was lost: " + result.error()
                                     : "The server refused the sync: " + result.error() };
            return false;
        }

        std::optional<Failure> storeFailure()
        {
            return Failure { "The store could not be updated: " + juce::String (sqlite3_errmsg (store.connection())) };
        }

        bool storeOk (bool ok)
        {
            if (! ok)
                failure = storeFailure();

            return ok;
        }

        //==============================================================================
        bool pull()
        {
            const std::vector<juce::String> since { juce::String (lastSeq) };
            const auto groups = server.query (select (groupColumns, "groups", "seq > $1::bigint").toRawUTF8(), since);

            if (! serverOk (groups))
                return false;

            holdForTests ("pull");
            const auto credentials = server.query (select (credentialColumns, "credentials", "seq > $1::bigint").toRawUTF8(), since);

            if (! serverOk (credentials))
                return false;

            const auto renewals = server.query (select (renewalColumns, "renewals", "seq > $1::bigint").toRawUTF8(), since);

            if (! serverOk (renewals))
                return false;

            readGroups (groups, pulled);
            readCredentials (credentials, pulled);
            readRenewals (renewals, pulled);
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

            for (auto& [uuid, t] : pending)
                if (t.kind != RowKind::renewal)
                    (t.kind == RowKind::credential ? credentialUuids : groupUuids).push_back (uuid);

            if (credentialUuids.empty() && groupUuids.empty())
                return true;

            const auto affected = server.query (
                "SELECT c.uuid, c.group_uuid, COALESCE ((SELECT max (r.recorded) FROM quorvel.renewals AS r"
                " WHERE r.owner = c.owner AND r.credential_uuid = c.uuid AND NOT r.deleted), -1)"
                " FROM quorvel.credentials AS c WHERE NOT c.deleted AND (c.uuid = ANY ($1::text[]) OR c.group_uuid = ANY ($2::text[]))",
                { textArray (credentialUuids), textArray (groupUuids) });

            if (! serverOk (affected))
                return false;

            std::vector<juce::String> kept;
            std::vector<std::pair<juce::String, Tombstone>> alsoDeleted;

            for (int i = 0; i < affected.rows(); ++i)
            {
                const auto uuid = affected.text (i, 0), group = affected.text (i, 1);
                const auto latest = affected.number (i, 2);
                const auto own = pending.find (uuid);
                const auto ofGroup = pending.find (group);
                const auto deletedAt = own != pending.end() ? own->second.deleted : ofGroup->second.deleted;

                if (latest > deletedAt)
                    kept.push_back (uuid);
                else if (own == pending.end())
                    alsoDeleted.push_back ({ uuid, { RowKind::credential, group, deletedAt } });
            }

            if (kept.empty())
            {
                for (auto& [uuid, t] : alsoDeleted)
                    pending[uuid] = t;

                return true;
            }

            // The kept credentials come back from the server whole, with their groups.
            const auto credentials = server.query (select (credentialColumns, "credentials", "uuid = ANY ($1::text[])").toRawUTF8(),
                                                   { textArray (kept) });
            if (! serverOk (credentials))
                return false;

            const auto renewals = server.query (select (renewalColumns, "renewals", "NOT deleted AND credential_uuid = ANY ($1::text[])").toRawUTF8(),
                                                { textArray (kept) });

            if (! serverOk (renewals))
                return false;

            ServerRows revived;
            readCredentials (credentials, revived);
            readRenewals (renewals, revived);

            std::vector<juce::String> groupsOfKept;

            for (auto& [uuid, c] : revived.credentials)
                groupsOfKept.push_back (c.groupUuid);

            const auto groups = server.query (select (groupColumns, "groups", "uuid = ANY ($1::text[])").toRawUTF8(),
                                              { textArray (groupsOfKept) });

            if (! serverOk (groups))
                return false;

            readGroups (groups, revived);
            std::set<juce::String> revivedGroups (groupsOfKept.begin(), groupsOfKept.end());
            std::vector<juce::String> dropped;

            for (auto& [uuid, t] : pending)
            {
                const bool keptRow = (t.kind == RowKind::group && revivedGroups.count (uuid) > 0)
                                  || (t.kind == RowKind::credential && revived.credentials.count (uuid) > 0)
                                  || (t.kind == RowKind::renewal && revived.credentials.count (t.parent) > 0);

                if (keptRow)
                    dropped.push_back (uuid);
            }

            for (auto& uuid : dropped)
                pending.erase (uuid);

            for (auto& [uuid, t] : alsoDeleted)
                pending[uuid] = t;

            for (auto& [uuid, g] : revived.groups)
                pulled.groups[uuid] = g;

            for (auto& [uuid, c] : revived.credentials)
                pulled.credentials[uuid] = c;

            for (auto& [uuid, r] : revived.renewals)
                pulled.renewals[uuid] = r;

            return storeOk (state.forgetTombstones (dropped));
        }

        //==============================================================================
        /** Deletions from the server, against dates recorded here after them. */
        bool applyServerDeletions()
        {
            std::set<juce::String> keptCredentials;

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

            for (auto& [uuid, deletedAt] : pulled.deletedGroups)
            {
                juce::int64 gid = 0;
                std::vector<std::tuple<juce::String, juce::int64, juce::int64>> credentials;

                if (! storeOk (state.findGroup (uuid, gid)))
                    return false;

                if (gid == 0 || pending.count (uuid) > 0)
                    continue;

                if (! storeOk (state.credentialsOfGroup (gid, credentials)))
                    return false;

                bool movedOut = false;

                for (auto& [credentialUuid, cid, latest] : credentials)
                {
                    // Moved to another group on the server since: not the group's to take.
                    // The merge moves it; the group goes afterwards.
                    if (pulled.credentials.count (credentialUuid) > 0)
                        movedOut = true;
                    else if (! storeOk (keepOrDelete (credentialUuid, cid, latest, deletedAt)))
                        return false;
                }

                const bool anyKept = std::any_of (credentials.begin(), credentials.end(), [&keptCredentials] (auto& c) {
                    return keptCredentials.count (std::get<0> (c)) > 0;
                });

                if (movedOut && ! anyKept)
                    groupsToRemove.push_back (uuid);
                else if (! anyKept)
                {
                    ++report.pulled.deletions;

                    if (! storeOk (state.deleteGroup (gid) && state.forget (uuid)))
                        return false;
                }
            }

            for (auto& [uuid, deletedAt] : pulled.deletedCredentials)
            {
                juce::int64 cid = 0, latest = -1;

                if (! storeOk (state.findCredential (uuid, cid, latest)))
                    return false;

                if (cid != 0 && pending.count (uuid) == 0 && ! storeOk (keepOrDelete (uuid, cid, latest, deletedAt)))
                    return false;
            }

            for (auto& [uuid, deletedAt] : pulled.deletedRenewals)
            {
                juce::ignoreUnused (deletedAt);

                if (keptCredentials.count (pulled.parentOfDeletedRenewal[uuid]) > 0 || pending.count (uuid) > 0)
                    continue;

                bool removed = false;

                if (! storeOk (state.deleteRenewal (uuid, removed) && state.forget (uuid)))
                    return false;

                if (removed)
                    ++report.pulled.deletions;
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

                if (! storeOk (state.findGroup (uuid, gid) && (gid == 0 || state.credentialsOfGroup (gid, credentials))))
                    return false;

                if (gid == 0)
                    continue;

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
            std::vector<juce::String> missingCredentials;

            for (auto& [uuid, r] : pulled.renewals)
                if (pulled.credentials.count (r.credentialUuid) == 0)
                    missingCredentials.push_back (r.credentialUuid);

            if (! missingCredentials.empty())
            {
                const auto rows = server.query (select (credentialColumns, "credentials", "NOT deleted AND uuid = ANY ($1::text[])").toRawUTF8(),
                                                { textArray (missingCredentials) });

                if (! serverOk (rows))
                    return false;

                readCredentials (rows, parents);
            }

            std::vector<juce::String> missingGroups;

            for (auto* credentials : { &pulled.credentials, &parents.credentials })
                for (auto& [uuid, c] : *credentials)
                    if (pulled.groups.count (c.groupUuid) == 0)
                        missingGroups.push_back (c.groupUuid);

            if (! missingGroups.empty())
            {
                const auto rows = server.query (select (groupColumns, "groups", "NOT deleted AND uuid = ANY ($1::text[])").toRawUTF8(),
                                                { textArray (missingGroups) });

                if (! serverOk (rows))
                    return false;

                readGroups (rows, parents);
            }

            return true;
        }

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

            if (! fetchParents())
                return false;

            // Built group by group, credential by credential, as the merge takes it.
            std::map<juce::String, MergeGroup> groups;
            std::map<juce::String, MergeCredential> credentials;
            std::vector<juce::String> knownNow;

            const auto wantGroup = [&] (const juce::String& uuid) -> MergeGroup* {
                if (isDeletedHere (uuid))
                    return nullptr;

                if (auto found = groups.find (uuid); found != groups.end())
                    return &found->second;

                auto* row = groupRow (uuid);
                return row != nullptr ? &groups.emplace (uuid, toMerge (*row)).first->second : nullptr;
            };

            const auto wantCredential = [&] (const juce::String& uuid) -> MergeCredential* {
                if (isDeletedHere (uuid))
                    return nullptr;

                if (auto found = credentials.find (uuid); found != credentials.end())
                    return &found->second;

                auto* row = credentialRow (uuid);

                if (row == nullptr || wantGroup (row->groupUuid) == nullptr)
                    return nullptr;

                return &credentials.emplace (uuid, toMerge (*row)).first->second;
            };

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

                if (auto* credential = wantCredential (r.credentialUuid))
                {
                    credential->renewals.push_back ({ r.date, r.uuid, r.recorded, r.placed });
                    ++report.pulled.renewals;
                }
            }

            MergeSource incoming;
            std::map<juce::String, size_t> groupIndex;

            for (auto& [uuid, g] : groups)
            {
                groupIndex[uuid] = incoming.groups.size();
                incoming.groups.push_back (std::move (g));
            }

            for (auto& [uuid, c] : credentials)
            {
                std::sort (c.renewals.begin(), c.renewals.end(), [] (const MergeRenewal& a, const MergeRenewal& b) {
                    return merge_rules::placedBefore ({ *a.placed, a.date, a.identity }, { *b.placed, b.date, b.identity });
                });

                incoming.groups[groupIndex[credentialRow (uuid)->groupUuid]].credentials.push_back (std::move (c));
            }

            MergeOptions mergeOptions;
            mergeOptions.now = [this] { return now; };
            mergeOptions.fromServer = true;
            mergeOptions.knownToServer = [this] (const juce::String& uuid) { return state.isKnown (uuid); };
            const auto merged = mergeInsideTransaction (store, incoming, mergeOptions);

            if (merged.failed())
            {
                failure = Failure { "The store could not take the server's changes: " + merged.getErrorMessage() };
                return false;
            }

            // What the server holds of every row it sent.
            for (auto& [uuid, m] : groups)
                if (! storeOk (state.know (uuid, groupRow (uuid)->print())))
                    return false;

            for (auto& [uuid, m] : credentials)
                if (! storeOk (state.know (uuid, credentialRow (uuid)->print())))
                    return false;

            for (auto& [uuid, r] : pulled.renewals)
                if (credentials.count (r.credentialUuid) > 0 && ! isDeletedHere (uuid) && ! storeOk (state.know (uuid, r.print())))
                    return false;

            return true;
        }

        //==============================================================================
        bool push()
        {
            LocalChanges changes;

            if (! storeOk (state.readChanges (changes)))
                return false;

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

            holdForTests ("push");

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

            report.pushed.groups = (int) changes.groups.size();
            report.pushed.credentials = (int) changes.credentials.size();
            report.pushed.renewals = (int) changes.renewals.size();

            return storeOk (state.knowChanges (changes) && state.markSent()) && pushDeletions();
        }

        bool pushDeletions()
        {
            if (pending.empty())
                return true;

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

            report.pushed.deletions = (int) sent.size();
            return storeOk (state.forgetTombstones (sent) && forgetAll (sent));
        }

        //==============================================================================
        bool finish()
        {
            // Our own writes are part of what we have: the next pull starts after them.
            const auto last = server.query ("SELECT GREATEST ((SELECT max (seq) FROM quorvel.groups),"
                                            " (SELECT max (seq) FROM quorvel.credentials), (SELECT max (seq) FROM quorvel.renewals))");

            if (! serverOk (last))
                return false;

            const auto seq = last.isNull (0, 0) ? 0 : last.number (0, 0);
            return seq == lastSeq || storeOk (state.setLastSeq (key, seq));
        }

        //==============================================================================
        PgConnection& server;
        qobj_db& store;
        SyncState state;
        const SyncOptions& options;

        juce::int64 now = 0, lastSeq = 0;
        juce::String key;
        ServerRows pulled, parents;
        std::map<juce::String, Tombstone> pending;
        std::vector<juce::String> groupsToRemove;
        std::optional<Failure> failure;
    };
}

SyncOutcome syncStoreWithServer (const juce::File& storeFile, const juce::String& conninfo, const SyncOptions& options)
{
    SyncOutcome outcome;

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

    if (const auto opened = server.open (conninfo, options.connectTimeoutSeconds); opened.failed())
    {
        const auto reason = opened.getErrorMessage();
        const bool unreachable = ! isLoginRefusal (reason);
        return fail ((unreachable ? "Cannot reach the server: " : "The server refused the login: ") + reason, unreachable);
    }

    juce::String vaultKey;

    if (const auto schema = ensureServerSchema (server, vaultKey); schema.failed())
        return fail (schema.getErrorMessage(), server.isBroken());

    if (! storeFile.existsAsFile())
        return fail ("There is no store at \"" + storeFile.getFullPathName() + "\".");

    qobj_db store;

    if (const auto opened = store.open (storeFile); opened.failed())
        return fail (opened.getErrorMessage());

    if (! server.query ("BEGIN").ok())
        return fail ("The connection to the server was lost: " + server.lastError(), true);

    if (! store.beginTransaction())
    {
        server.query ("ROLLBACK");
        return fail ("The store is busy or cannot be written: " + juce::String (sqlite3_errmsg (store.connection())));
    }

    Sync sync (server, store, options);
    const auto failed = sync.run (vaultKey);

    // The server first: once it holds the changes, a store that then fails to commit
    // only means the next sync meets them again, matched by identity.
    if (failed.has_value() || ! server.query ("COMMIT").ok())
    {
        const bool lost = sync.lost || server.isBroken();
        server.query ("ROLLBACK");
        juce::ignoreUnused (store.rollbackTransaction());
        return fail (failed.has_value() ? failed->message : "The server could not store the sync: " + server.lastError(), lost);
    }

    if (! store.commitTransaction())
    {
        juce::ignoreUnused (store.rollbackTransaction());
        return fail ("The store could not save the sync; the next sync completes it.");
    }

    outcome.report = sync.report;
    outcome.report.finishedAtMs = options.now != nullptr ? options.now() : systemNow();
    return outcome;
}
