// Quorvel — the store's sync side tables: the server last synced with, deletions to send, what the server holds.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/Database.h"
#include "store/Statement.h"
#include <map>
#include <set>
#include <vector>

namespace server_sync
{
    enum class RowKind
    {
        group = 0,
        credential = 1,
        renewal = 2
    };

    /** A row removed from the store, not yet sent to the server. */
    struct Tombstone
    {
        RowKind kind = RowKind::group;
        juce::String parent;   // the group of a credential, the credential of a date
        juce::int64 deleted = 0;
    };

    /** A live row as the server holds it (also what is sent). */
    struct GroupRow
    {
        juce::String uuid;
        juce::int64 recorded = 0, changed = 0;
        juce::String title, notes, iconId;
        juce::String print() const;
    };

    struct CredentialRow
    {
        juce::String uuid, groupUuid;
        juce::int64 recorded = 0, changed = 0;
        juce::String host, account;
        int complexity = 0, length = 0;
        juce::String print() const;
    };

    struct RenewalRow
    {
        juce::String uuid, credentialUuid, date;
        juce::int64 recorded = 0, placed = 0;
        juce::String print() const;
    };

    /** The store's rows whose values differ from what the server is known to hold. */
    struct LocalChanges
    {
        std::vector<GroupRow> groups;
        std::vector<CredentialRow> credentials;
        std::vector<RenewalRow> renewals;

        int size() const noexcept { return (int) (groups.size() + credentials.size() + renewals.size()); }
    };

    /** The side tables, used inside the sync's store transaction. Every call returns
        false when a statement failed; the caller then rolls back.
    */
    class SyncState
    {
    public:
        explicit SyncState (qobj_db& s) : store (s) {}

        /** The last change applied from this vault; another vault than last time
            starts over (nothing known, from change 0).
        */
        bool startWith (const juce::String& vaultKey, juce::int64& lastSeq);
        bool setLastSeq (const juce::String& vaultKey, juce::int64 lastSeq);

        /** Once changes are sent and known: forgets the rows written since the last sync,
            but those whose values still differ from what the server holds.
        */
        bool markSent();

        bool readTombstones (std::map<juce::String, Tombstone>& out);
        bool forgetTombstones (const std::vector<juce::String>& uuids);
        bool addTombstone (const juce::String& uuid, const Tombstone& tombstone);

        /** Records what the server holds of a row now. */
        bool know (const juce::String& uuid, const juce::String& print);
        /** Forgets a row that is gone. */
        bool forget (const juce::String& uuid);
        /** Marks a row the server holds (perhaps as deleted) to be sent again. */
        bool resend (const juce::String& uuid);
        /** True when the server is known to hold the row of this identity. */
        bool isKnown (const juce::String& uuid);

        /** A credential to be sent that the server is not known to hold goes with all its
            dates: sent back after the server took it as deleted, it may hold them as deleted.
        */
        bool resendDatesOfUnknownCredentials();

        /** The rows written since the last sync whose values differ from the server's. */
        bool readChanges (LocalChanges& out);
        /** After sending them: the server holds these values. */
        bool knowChanges (const LocalChanges& sent);

        //==============================================================================
        /** A local credential by identity: its row id and its latest recording time of a date (-1 without dates). */
        bool findCredential (const juce::String& uuid, juce::int64& cid, juce::int64& latestRenewal);
        bool findGroup (const juce::String& uuid, juce::int64& gid);
        /** The group's credentials: identity, row id, latest recording time of a date. */
        bool credentialsOfGroup (juce::int64 gid, std::vector<std::tuple<juce::String, juce::int64, juce::int64>>& out);
        /** Identities of the credential's dates and of its group. */
        bool relatedOfCredential (juce::int64 cid, std::vector<juce::String>& out);

        /** A credential of this store: identity, row id, group identity and the values its passwords come from. */
        struct CredentialValues
        {
            juce::String uuid;
            juce::int64 cid = 0;
            juce::String groupUuid, host, account;
            int complexity = 0, length = 0;
        };

        bool credentialValues (juce::int64 cid, CredentialValues& out);
        /** The other credentials of the same group with the same values. */
        bool twinsOf (const CredentialValues& credential, std::vector<CredentialValues>& out);
        /** Every set of two or more credentials of one group with the same values. */
        bool twinSets (std::vector<std::vector<CredentialValues>>& out);
        /** A credential's dates: identity, date, recorded and placed times. */
        bool datesOf (juce::int64 cid, std::vector<std::tuple<juce::String, juce::String, juce::int64, juce::int64>>& out);

        /** Removes rows and their side rows directly, so that no deletion is recorded for them. */
        bool deleteCredential (juce::int64 cid);
        bool deleteGroup (juce::int64 gid);
        /** True in removed when the date was there. */
        bool deleteRenewal (const juce::String& uuid, bool& removed);

    private:
        bool exec (const char* sql, const std::vector<juce::String>& texts = {}, const std::vector<juce::int64>& numbers = {});

        qobj_db& store;
        store_detail::Statement knowStatement, knownStatement;
    };
}
