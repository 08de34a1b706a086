// Quorvel — the merge: matching incoming rows against the identity side tables and adding what is missing.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/MergeImport.h"
#include "store/ExportFileReader.h"
#include "store/Identities.h"
#include "store/MergeRules.h"
#include "store/Statement.h"
#include <algorithm>
#include <map>
#include <set>

using namespace store_detail;

// Merges groups, credentials and renewal dates from an export file, another store or a prepared
// source into a store, adding what it cannot match. Each source becomes a MergeSource;
// mergeIntoStore then opens a transaction, refreshes the identity tables and calls
// mergeInsideTransaction, which walks the source with one Merger. Groups and credentials are
// looked for by identity first and by their values next, and merge_rules decides which version
// wins. New, moved and removed rows are written to the data table and its identity table alike, so
// that the two stay in step. mergeInsideTransaction leaves commit and rollback to its caller.
const char* const mergeCancelledMessage = "Merge cancelled: nothing was changed.";

namespace
{
    // Zero takes the plural: a count of 0 gives "0 groups", a count of 1 gives "1 group".
    juce::String countOf (int count, const char* one, const char* many)
    {
        return juce::String (count) + " " + (count == 1 ? one : many);
    }

    // Milliseconds since 1970, the unit of the times that the merge stamps on rows which came
    // without any.
    juce::int64 systemNow()
    {
        return juce::Time::currentTimeMillis();
    }

    /** One compiled statement, reset and rebound for every use. */
    struct Reusable
    {
        // A statement that does not compile, say because its table is missing, is left null here
        // without an error; Merger::ready looks for that.
        Reusable (qobj_db& store, const char* sql) : statement (compile (store.connection(), sql)) {}

        // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
        // comes first. Clearing sets the parameters to NULL, which keeps a value of the previous
        // use out of this one. The previous result row is gone after this call, so its columns
        // must be copied out before the same statement is used again.
        sqlite3_stmt* use()
        {
            if (statement != nullptr)
            {
                sqlite3_reset (statement.get());
                sqlite3_clear_bindings (statement.get());
            }

            return statement.get();
        }

        Statement statement;
    };

    // One date of a credential during the merge, either read from the store or about to be added.
    // rdhid has a meaning only while isNew is false; touched says that the identity row of an
    // existing date must be written again.
    struct LocalRenewal
    {
        juce::int64 rdhid = 0, recorded = 0;
        merge_rules::RenewalOrder order;
        bool isNew = false, touched = false;

        merge_rules::RenewalTimes times() const { return { recorded, order.placed }; }
    };

    // Holds the state of one merge: the compiled statements, the options and the ids of the rows
    // already met. It expects an open transaction and refreshed identity tables, and ready must
    // have returned true before mergeGroup is called. One object has to serve the whole source,
    // because the sets of met rows keep two incoming rows of a server from landing on one local
    // row.
    class Merger
    {
    public:
        Merger (qobj_db& s, juce::int64 nowMs, const MergeOptions& options, const MergeSource& incoming)
            : store (s), now (nowMs), fromServer (options.fromServer), knownToServer (options.knownToServer),
              editedHere (options.editedHere)
        {
            // A local row bearing an identity that is coming in is that row, never a
            // candidate for another by its values.
            for (const auto& group : incoming.groups)
            {
                // The whole source is gathered before any row is merged, since the incoming row
                // that owns a local one may come later than the row being matched.
                incomingIdentities.insert (group.identity);

                for (const auto& credential : group.credentials)
                    incomingIdentities.insert (credential.identity);
            }
        }

        // The list is kept by hand: a statement added to the members below must be added here too,
        // or its failure to compile shows only when it is used.
        bool ready() const
        {
            for (auto* r : { &groupByIdentity, &groupByTitle, &groupIdentityTaken, &addGroupIdentity, &updateGroupRow,
                             &updateGroupIdentity, &credentialByIdentity, &credentialByKey, &credentialIdentityTaken,
                             &addCredential, &addCredentialIdentity, &moveCredential, &moveCredentialIdentity,
                             &renameCredential, &renewalsOf, &renewalIdentityTaken, &renewalByIdentity, &addRenewal,
                             &addRenewalIdentity, &removeRenewal, &removeRenewalIdentity, &updateRenewalIdentity })
                if (r->statement == nullptr)
                    return false;

            return true;
        }

        /** False when a statement failed: the caller rolls back. */
        bool mergeGroup (const MergeGroup& incoming, MergeSummary& summary, const std::function<bool()>& cancelled)
        {
            // A gid that is still 0 after matchGroup means that no local group was found.
            // groupIdentity is filled by matching and by inserting alike, and the credentials need
            // it to judge whether they should move here.
            juce::int64 gid = 0;
            juce::String groupIdentity;

            if (! matchGroup (incoming, gid, groupIdentity))
                return false;

            if (gid == 0)
            {
                if (! insertGroup (incoming, gid, groupIdentity))
                    return false;

                ++summary.groupsAdded;
            }
            else
            {
                // A matched group counts as present even when its values were replaced; the
                // summary has no count for updates.
                ++summary.alreadyPresent;
            }

            for (const auto& credential : incoming.credentials)
            {
                if (cancelled())
                {
                    // A plain false would read as a database failure, so the flag tells
                    // mergeInsideTransaction which result to give. Credentials merged before this
                    // point are undone by the caller's rollback.
                    wasCancelled = true;
                    return false;
                }

                // One failed credential ends the whole merge, unlike importFile, which skips the
                // row and goes on.
                if (! mergeCredential (credential, gid, groupIdentity, summary))
                    return false;
            }

            return true;
        }

        bool wasCancelled = false;

    private:
        //==============================================================================
        bool identityTaken (Reusable& query, const juce::String& identity)
        {
            auto* s = query.use();
            bindText (s, 1, identity);
            return sqlite3_step (s) == SQLITE_ROW;
        }

        /** The incoming identity when it is free here, else a new one. */
        juce::String identityFor (Reusable& taken, const juce::String& incoming)
        {
            // An identity can be taken although nothing matched: matchCredential turns down a row
            // with the same identity but other values. The incoming credential is then added
            // beside that row under a new identity, so the two never share one.
            return incoming.isNotEmpty() && ! identityTaken (taken, incoming) ? incoming : identities::newIdentity();
        }

        //==============================================================================
        bool matchGroup (const MergeGroup& incoming, juce::int64& gid, juce::String& identity)
        {
            // When neither identity nor title finds a group, gid stays 0 and the method still
            // returns true; false is kept for failed writes.
            const merge_rules::GroupValues values { incoming.title, incoming.notes, incoming.iconId };
            sqlite3_stmt* row = nullptr;
            bool byIdentity = false;

            if (incoming.identity.isNotEmpty())
            {
                row = groupByIdentity.use();
                bindText (row, 1, incoming.identity);
                // A group found this way may have another title than the incoming one, which is
                // how a renamed group is recognised. The flag is kept because a match by identity
                // is treated differently from one by title below.
                byIdentity = sqlite3_step (row) == SQLITE_ROW;
            }

            if (! byIdentity)
            {
                row = groupByTitle.use();
                bindText (row, 1, incoming.title);
                bool found = false;

                // found is tested before the next step, so the statement stays on the accepted row
                // and its columns can still be read below.
                while (! found && sqlite3_step (row) == SQLITE_ROW)
                    found = mayMatchByValues (columnInt (row, 0), columnText (row, 1), metGroups);

                if (! found)
                    return true;
            }

            // Both queries select the same six columns in the same order, so one piece of code
            // reads either row. The identity check further down uses a statement of its own and
            // does not disturb this one.
            gid = columnInt (row, 0);
            metGroups.insert (gid);
            identity = columnText (row, 1);
            const auto changed = columnInt (row, 2);
            const merge_rules::GroupValues local { columnText (row, 3), columnText (row, 4), columnText (row, 5) };

            // A group matched by title may take over the incoming identity, so that a later merge
            // finds it by identity even after a rename. The check keeps the identity from being
            // given to a second group.
            if (! byIdentity && merge_rules::adoptIncomingIdentity (identity, incoming.identity, fromServer)
                && ! identityTaken (groupIdentityTaken, incoming.identity))
                identity = incoming.identity;

            // Local values stay unless the incoming group carries a change time and differs from
            // them. Groups from an export file carry no change time, so they never alter a group
            // that is already here. Past that, either the server rule for unedited groups or the
            // comparison of both versions has to agree; the server rule is offered only for a
            // match by identity.
            const bool replace = incoming.changed.has_value() && ! (local == values)
                              && (merge_rules::serverValuesReplaceUnedited (fromServer && byIdentity, isEditedHere (identity))
                                  || merge_rules::incomingGroupWins (changed, local, incoming.changed, values));
            const auto& kept = replace ? values : local;

            auto* group = updateGroupRow.use();
            bindText (group, 1, kept.title);
            bindText (group, 2, kept.notes);
            bindText (group, 3, kept.iconId);
            bindInt (group, 4, gid);

            if (replace && ! stepDone (group))
                return false;

            // The identity row is written even when the values are kept, because the identity may
            // have been adopted above. CHANGED follows the values: with 100 here and 200 incoming,
            // a replacement stores 200, while a kept group stays at 100.
            auto* side = updateGroupIdentity.use();
            bindText (side, 1, identity);
            bindInt (side, 2, replace ? *incoming.changed : changed);
            bindText (side, 3, kept.title);
            bindText (side, 4, kept.notes);
            bindText (side, 5, kept.iconId);
            bindInt (side, 6, gid);
            return stepDone (side);
        }

        // With no callback to ask, each row counts as edited here, so the rule for unedited rows
        // is never told that a row is unedited without evidence.
        bool isEditedHere (const juce::String& identity) const
        {
            return editedHere == nullptr || editedHere (identity);
        }

        /** Whether a local row found by its values may be taken for the incoming one. */
        bool mayMatchByValues (juce::int64 id, const juce::String& identity, const std::set<juce::int64>& met) const
        {
            // A file with two groups of one title merges both into the first such group
            // here, as it always has; a server's two groups stay two.
            if (! fromServer)
                return true;

            // The set of met rows keeps equal server groups apart. If two new server groups are
            // both titled "Mail" and one local group is too, the first may take the local row; the
            // second then finds it among the met ones and is added as a group of its own.
            return met.count (id) == 0 && incomingIdentities.count (identity) == 0
                && merge_rules::mayMatchByValues (true, knownToServer != nullptr && knownToServer (identity));
        }

        bool insertGroup (const MergeGroup& incoming, juce::int64& gid, juce::String& identity)
        {
            group_record group;
            group.TITLE = incoming.title;
            group.NOTES = incoming.notes;
            group.ICON_ID = incoming.iconId;

            if (! store.insertGroup (group))
                return false;

            // The id must be read before the identity insert below changes it. Marking the new row
            // as met stops a later server group of the same title from matching it.
            gid = store.lastInsertedRowId();
            metGroups.insert (gid);
            identity = identityFor (groupIdentityTaken, incoming.identity);
            // The times fall back in two steps: recorded to the time of the merge, and changed to
            // recorded. A group with neither gets the merge time for both; one with only recorded
            // = 50 gets 50 for both.
            const auto recorded = incoming.recorded.value_or (now);

            auto* side = addGroupIdentity.use();
            bindInt (side, 1, gid);
            bindText (side, 2, identity);
            bindInt (side, 3, recorded);
            bindInt (side, 4, incoming.changed.value_or (recorded));
            bindText (side, 5, incoming.title);
            bindText (side, 6, incoming.notes);
            bindText (side, 7, incoming.iconId);
            return stepDone (side);
        }

        //==============================================================================
        bool mergeCredential (const MergeCredential& incoming, juce::int64 gid, const juce::String& groupIdentity,
                              MergeSummary& summary)
        {
            juce::int64 cid = 0;
            bool isNew = false;

            if (! matchCredential (incoming, gid, groupIdentity, cid))
                return false;

            if (cid == 0)
            {
                if (! insertCredential (incoming, gid, cid))
                    return false;

                // Tells mergeRenewals that there are no stored dates to read for this row.
                isNew = true;
                ++summary.credentialsAdded;
            }
            else
            {
                ++summary.alreadyPresent;
            }

            return mergeRenewals (incoming, cid, isNew, summary);
        }

        // The column numbers are those of credentialByIdentity. A row of credentialByKey has only
        // three columns and must not be passed here; its query has compared the values already.
        bool sameValues (sqlite3_stmt* row, const MergeCredential& incoming)
        {
            return merge_rules::sameCredential (columnText (row, 4), columnText (row, 5), (int) columnInt (row, 6),
                                                (int) columnInt (row, 7), incoming.host, incoming.account,
                                                incoming.complexity, incoming.length);
        }

        bool matchCredential (const MergeCredential& incoming, juce::int64 gid, const juce::String& groupIdentity,
                              juce::int64& cid)
        {
            if (incoming.identity.isNotEmpty())
            {
                auto* row = credentialByIdentity.use();
                bindText (row, 1, incoming.identity);

                // The identity alone is not enough. A local credential with the same identity but
                // another host, account, complexity or length counts as a different one: the
                // search goes on by values, and a new row is added if that finds nothing.
                if (sqlite3_step (row) == SQLITE_ROW && sameValues (row, incoming))
                {
                    cid = columnInt (row, 0);
                    metCredentials.insert (cid);
                    const auto localGid = columnInt (row, 1);
                    const auto changed = columnInt (row, 3);
                    const auto localGroupIdentity = columnText (row, 8);

                    // The credential is here but in another group. It moves only when the incoming
                    // one carries a change time, and then by the server rule for unedited rows or
                    // by comparing both placements. groupIdentity is the identity the target group
                    // has here after matching, which may differ from the one in the source.
                    if (localGid != gid && incoming.changed.has_value()
                        && (merge_rules::serverValuesReplaceUnedited (fromServer, isEditedHere (incoming.identity))
                            || merge_rules::incomingPlacementWins (changed, localGroupIdentity, incoming.changed, groupIdentity)))
                    {
                        auto* move = moveCredential.use();
                        bindInt (move, 1, gid);
                        bindInt (move, 2, cid);

                        // CHANGED takes the incoming time, not the time of this merge, so later
                        // comparisons see when the move was made at its source.
                        auto* side = moveCredentialIdentity.use();
                        bindInt (side, 1, gid);
                        bindInt (side, 2, *incoming.changed);
                        bindInt (side, 3, cid);

                        // The data row goes first and the identity row follows only if that
                        // worked. A failure of either ends in a rollback, so the two tables cannot
                        // be left naming different groups.
                        if (! stepDone (move) || ! stepDone (side))
                            return false;
                    }

                    return true;
                }
            }

            // The search by values stays inside the target group. An equal credential in another
            // group is not matched, so the incoming one is added here as a further row.
            auto* row = credentialByKey.use();
            bindInt (row, 1, gid);
            bindText (row, 2, incoming.host);
            bindText (row, 3, incoming.account);
            bindInt (row, 4, incoming.complexity);
            bindInt (row, 5, incoming.length);
            bool found = false;

            // As in matchGroup, the loop stops without stepping past the accepted row, whose
            // columns are read next.
            while (! found && sqlite3_step (row) == SQLITE_ROW)
                found = mayMatchByValues (columnInt (row, 0), columnText (row, 2), metCredentials);

            if (! found)
                return true;

            cid = columnInt (row, 0);
            metCredentials.insert (cid);
            const auto identity = columnText (row, 2);

            // All four values are equal already, so at most the identity changes. CHANGED is left
            // alone, since a new identity is no edit of the credential.
            if (merge_rules::adoptIncomingIdentity (identity, incoming.identity, fromServer)
                && ! identityTaken (credentialIdentityTaken, incoming.identity))
            {
                auto* rename = renameCredential.use();
                bindText (rename, 1, incoming.identity);
                bindInt (rename, 2, cid);
                return stepDone (rename);
            }

            return true;
        }

        // The data row has to come first, because the identity row is keyed by the CID that SQLite
        // gives it.
        bool insertCredential (const MergeCredential& incoming, juce::int64 gid, juce::int64& cid)
        {
            auto* row = addCredential.use();
            bindInt (row, 1, gid);
            bindText (row, 2, incoming.host);
            bindText (row, 3, incoming.account);
            bindInt (row, 4, incoming.complexity);
            bindInt (row, 5, incoming.length);

            if (! stepDone (row))
                return false;

            cid = store.lastInsertedRowId();
            // The id set matters for a server source only. In a file that lists one credential
            // twice in a group, the second copy finds the row added for the first and counts as
            // already present.
            metCredentials.insert (cid);
            const auto recorded = incoming.recorded.value_or (now);

            auto* side = addCredentialIdentity.use();
            bindInt (side, 1, cid);
            bindText (side, 2, identityFor (credentialIdentityTaken, incoming.identity));
            bindInt (side, 3, recorded);
            bindInt (side, 4, incoming.changed.value_or (recorded));
            bindInt (side, 5, gid);
            bindText (side, 6, incoming.host);
            bindText (side, 7, incoming.account);
            bindInt (side, 8, incoming.complexity);
            bindInt (side, 9, incoming.length);
            return stepDone (side);
        }

        //==============================================================================
        bool mergeRenewals (const MergeCredential& incoming, juce::int64 cid, bool credentialIsNew, MergeSummary& summary)
        {
            // Dates missing from the source are no reason to delete local ones; without incoming
            // dates there is nothing to do.
            if (incoming.renewals.empty())
                return true;

            std::vector<LocalRenewal> rows;

            if (! credentialIsNew)
            {
                // Stored rows go into the vector first and in RDHID order, and new ones are
                // appended behind them. writeRenewals depends on both to tell which rows are
                // already in place.
                auto* query = renewalsOf.use();
                bindInt (query, 1, cid);

                while (sqlite3_step (query) == SQLITE_ROW)
                    rows.push_back ({ columnInt (query, 0), columnInt (query, 3), { columnInt (query, 4), columnText (query, 1), columnText (query, 2) } });
            }

            std::map<juce::String, size_t> byDate;

            // emplace keeps the first entry for a date, so if a credential holds the same date
            // twice, an incoming copy is merged with the row of the lower RDHID.
            for (size_t i = 0; i < rows.size(); ++i)
                byDate.emplace (rows[i].order.date, i);

            bool changedAny = false;
            std::vector<size_t> untimed;

            for (const auto& date : incoming.renewals)
            {
                // Dates are matched by their text. When the source lists a new date twice, the
                // second copy finds the row appended for the first, so one counts as added and the
                // other as already present.
                if (auto found = byDate.find (date.date); found != byDate.end())
                {
                    ++summary.alreadyPresent;
                    auto& row = rows[found->second];

                    if (date.recorded.has_value())
                    {
                        const auto merged = merge_rules::mergedTimes (row.times(), timesOf (date), fromServer);
                        // The comparison has to come before the two assignments below, after which
                        // the times would be equal. A flag set by an earlier copy of the date is
                        // kept.
                        row.touched = row.touched || merged != row.times();
                        row.recorded = merged.recorded;
                        row.order.placed = merged.placed;
                    }

                    // A date known here under another identity may take the incoming one, provided
                    // no other row holds it. That alone is enough to have the identity row written
                    // again.
                    if (merge_rules::adoptIncomingIdentity (row.order.identity, date.identity, fromServer)
                        && ! identityTaken (renewalIdentityTaken, date.identity))
                    {
                        row.order.identity = date.identity;
                        row.touched = true;
                    }

                    changedAny = changedAny || row.touched;
                    continue;
                }

                // This must come before identityFor. Once the row under the other credential is
                // removed, the incoming identity is free and can be kept; in the opposite order
                // the moved date would get a new identity.
                if (fromServer && ! takeOverRenewal (date.identity, cid))
                    return false;

                LocalRenewal added;
                added.isNew = true;
                added.order.date = date.date;
                added.order.identity = identityFor (renewalIdentityTaken, date.identity);

                if (date.recorded.has_value())
                {
                    added.recorded = *date.recorded;
                    added.order.placed = timesOf (date).placed;
                }
                else
                {
                    // The current size is the index that the new row gets from push_back below.
                    // Its times are left open until placeUntimed has seen the other rows.
                    untimed.push_back (rows.size());
                }

                byDate.emplace (added.order.date, rows.size());
                rows.push_back (added);
                ++summary.renewalsAdded;
                changedAny = true;
            }

            // Untimed dates are placed only after the whole list has been read, because their
            // place depends on the newest timed date, which may come last. If no date was added or
            // altered, nothing is written at all.
            placeUntimed (rows, untimed);
            return ! changedAny || writeRenewals (cid, rows);
        }

        /** Syncing: a date the server holds under this credential that this store holds
            under another (an equal credential that joined this one) moves here.
        */
        bool takeOverRenewal (const juce::String& identity, juce::int64 cid)
        {
            if (identity.isEmpty())
                return true;

            auto* row = renewalByIdentity.use();
            bindText (row, 1, identity);

            // A row already under this credential stays where it is. Its identity is then still
            // taken, so identityFor gives the incoming date a new one.
            if (sqlite3_step (row) != SQLITE_ROW || columnInt (row, 1) == cid)
                return true;

            // Only the old row is removed here, from both tables; mergeRenewals appends the date
            // under cid afterwards. The id is read before the delete, while the query still stands
            // on its row.
            const auto rdhid = columnInt (row, 0);
            auto* remove = removeRenewal.use();
            bindInt (remove, 1, rdhid);
            auto* side = removeRenewalIdentity.use();
            bindInt (side, 1, rdhid);
            return stepDone (remove) && stepDone (side);
        }

        static merge_rules::RenewalTimes timesOf (const MergeRenewal& date)
        {
            const auto recorded = date.recorded.value_or (0);
            // A missing place is derived from the recorded time: recorded = 5 gives 5 times
            // placedPerMillisecond. mergeRenewals calls this only for dates that have a recorded
            // time, so the fallback of 0 above does not reach the store.
            return { recorded, date.placed.value_or (recorded * merge_rules::placedPerMillisecond) };
        }

        /** Times for dates that came without them, in their incoming order: recorded
            at the merge (they are new here); placed after the credential's newest when
            later than all its dates, else just before the newest, which stays newest.
        */
        void placeUntimed (std::vector<LocalRenewal>& rows, const std::vector<size_t>& untimed)
        {
            if (untimed.empty())
                return;

            // Two separate maxima over the timed rows: newest is the row placed last, latestDate
            // the greatest date by text. They can come from different rows, for example when an
            // old date was entered last.
            std::optional<size_t> newest;
            juce::String latestDate;

            for (size_t i = 0; i < rows.size(); ++i)
            {
                // Untimed rows have no place yet and must not count as the newest.
                if (std::find (untimed.begin(), untimed.end(), i) != untimed.end())
                    continue;

                if (! newest.has_value() || merge_rules::placedBefore (rows[*newest].order, rows[i].order))
                    newest = i;

                if (rows[i].order.date.compare (latestDate) > 0)
                    latestDate = rows[i].order.date;
            }

            std::vector<size_t> before, after;

            for (auto i : untimed)
            {
                rows[i].recorded = now;
                // Without a timed row there is nothing to go before, so each date goes after. It
                // follows that newest has a value whenever before is not empty, which the next
                // block relies on. Both lists keep the incoming order.
                const bool goesAfter = ! newest.has_value() || merge_rules::untimedDateIsNewest (rows[i].order.date, latestDate);
                (goesAfter ? after : before).push_back (i);
            }

            if (! before.empty())
            {
                // The rule gets the number of dates so that it can leave room for all of them. If
                // it returns 997 for three dates, they are placed at 997, 998 and 999.
                auto placed = merge_rules::firstPlacedBeforeNewest (rows[*newest].order.placed, before.size());

                for (auto i : before)
                    rows[i].order.placed = placed++;
            }

            // If each date is untimed, the places start at the merge time converted to place units
            // and rise by one, so two dates get consecutive places in their incoming order.
            auto placed = newest.has_value() ? merge_rules::firstPlacedAfterNewest (rows[*newest].order.placed, now)
                                             : now * merge_rules::placedPerMillisecond;

            for (auto i : after)
                rows[i].order.placed = placed++;
        }

        /** Writes new and changed rows, keeping RENEWAL_HISTORY's row order the order of
            the rules: rows already in place stay, the rest are written again after them.
        */
        bool writeRenewals (juce::int64 cid, std::vector<LocalRenewal>& rows)
        {
            // Indices are sorted and the rows left where they are, so that comparing an index with
            // its position shows whether a row has moved.
            std::vector<size_t> wanted (rows.size());

            for (size_t i = 0; i < rows.size(); ++i)
                wanted[i] = i;

            std::stable_sort (wanted.begin(), wanted.end(), [&rows] (size_t a, size_t b) {
                return merge_rules::placedBefore (rows[a].order, rows[b].order);
            });

            // Existing rows come first in the vector, in RDHID order.
            size_t inPlace = 0;

            // Finds how many stored rows at the front can stay. With stored rows 0, 1, 2 and a new
            // row 3 that belongs after 0, the order is 0, 3, 1, 2: only row 0 stays, and 3, 1 and
            // 2 are written behind it. If row 3 belongs last, all three stay and one insert is
            // enough.
            while (inPlace < wanted.size() && wanted[inPlace] == inPlace && ! rows[inPlace].isNew)
                ++inPlace;

            for (size_t i = 0; i < inPlace; ++i)
            {
                // Rows that stay keep their RDHID and their date, so only the identity row can
                // need an update. Touched rows behind this stretch get their new values when they
                // are inserted again.
                if (! rows[i].touched)
                    continue;

                auto* side = updateRenewalIdentity.use();
                bindText (side, 1, rows[i].order.identity);
                bindInt (side, 2, rows[i].recorded);
                bindInt (side, 3, rows[i].order.placed);
                bindInt (side, 4, rows[i].rdhid);

                if (! stepDone (side))
                    return false;
            }

            // Stored rows that are out of place are deleted before any insert, so no date or
            // identity is in the tables twice while they are rewritten. New rows have nothing to
            // delete.
            for (size_t k = inPlace; k < wanted.size(); ++k)
            {
                auto& row = rows[wanted[k]];

                if (! row.isNew)
                {
                    auto* remove = removeRenewal.use();
                    bindInt (remove, 1, row.rdhid);
                    auto* side = removeRenewalIdentity.use();
                    bindInt (side, 1, row.rdhid);

                    if (! stepDone (remove) || ! stepDone (side))
                        return false;
                }
            }

            // Inserting in the wanted order makes the RDHIDs follow it, as SQLite normally gives a
            // new row an id above the highest in the table. A rewritten date therefore gets a new
            // RDHID but keeps its identity and times.
            for (size_t k = inPlace; k < wanted.size(); ++k)
            {
                const auto& row = rows[wanted[k]];

                auto* add = addRenewal.use();
                bindInt (add, 1, cid);
                bindText (add, 2, row.order.date);

                if (! stepDone (add))
                    return false;

                auto* side = addRenewalIdentity.use();
                // The id of the history row just inserted ties the two tables together, so no
                // other insert may come between them.
                bindInt (side, 1, store.lastInsertedRowId());
                bindText (side, 2, row.order.identity);
                bindInt (side, 3, row.recorded);
                bindInt (side, 4, row.order.placed);
                bindInt (side, 5, cid);
                bindText (side, 6, row.order.date);

                if (! stepDone (side))
                    return false;
            }

            return true;
        }

        //==============================================================================
        qobj_db& store;
        // Taken once for the whole merge, so that the rows which need a default time all get the
        // same one.
        const juce::int64 now;
        const bool fromServer;
        const std::function<bool (const juce::String&)> knownToServer, editedHere;
        // Identities of groups and credentials share this set; those of renewal dates are not in
        // it, since dates are matched by their text.
        std::set<juce::String> incomingIdentities;
        // Filled for any source, but consulted by mayMatchByValues only when the source is a
        // server.
        std::set<juce::int64> metGroups, metCredentials;

        // The statements are compiled while the Merger is constructed. Members are initialised in
        // the order of their declaration, so the store reference must stay above them.
        Reusable groupByIdentity { store, "SELECT GID, UUID, CHANGED, TITLE, NOTES, ICON_ID FROM GROUP_IDENTITY WHERE UUID = ?" };
        // Titles need not be unique; the order by GID makes the lowest acceptable row the match
        // each time. The columns must stay those of groupByIdentity, because matchGroup reads both
        // alike.
        Reusable groupByTitle { store, "SELECT GID, UUID, CHANGED, TITLE, NOTES, ICON_ID FROM GROUP_IDENTITY"
                                       " WHERE TITLE = ? ORDER BY GID" };
        Reusable groupIdentityTaken { store, "SELECT 1 FROM GROUP_IDENTITY WHERE UUID = ?" };
        Reusable addGroupIdentity { store, "INSERT INTO GROUP_IDENTITY (GID, UUID, RECORDED, CHANGED, TITLE, NOTES, ICON_ID)"
                                           " VALUES (?, ?, ?, ?, ?, ?, ?)" };
        Reusable updateGroupRow { store, "UPDATE CGROUP SET TITLE = ?, NOTES = ?, ICON_ID = ? WHERE GID = ?" };
        Reusable updateGroupIdentity { store, "UPDATE GROUP_IDENTITY SET UUID = ?, CHANGED = ?, TITLE = ?, NOTES = ?,"
                                              " ICON_ID = ? WHERE GID = ?" };

        // The left join keeps a credential whose group has no identity row in the result, with an
        // empty group identity in column 8. sameValues and matchCredential read these columns by
        // number, so their order must not change.
        Reusable credentialByIdentity { store, "SELECT c.CID, c.GID, c.UUID, c.CHANGED, c.HOST, c.ACCOUNT, c.COMPLEXITY,"
                                               " c.PLENGTH, IFNULL (g.UUID, '') FROM CREDENTIAL_IDENTITY AS c"
                                               " LEFT JOIN GROUP_IDENTITY AS g ON g.GID = c.GID WHERE c.UUID = ?" };
        Reusable credentialByKey { store, "SELECT CID, GID, UUID FROM CREDENTIAL_IDENTITY WHERE GID = ? AND HOST = ?"
                                          " AND ACCOUNT = ? AND COMPLEXITY = ? AND PLENGTH = ? ORDER BY CID" };
        Reusable credentialIdentityTaken { store, "SELECT 1 FROM CREDENTIAL_IDENTITY WHERE UUID = ?" };
        Reusable addCredential { store, "INSERT INTO CREDENTIAL (GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH) VALUES (?,?,?,?,?)" };
        Reusable addCredentialIdentity { store, "INSERT INTO CREDENTIAL_IDENTITY (CID, UUID, RECORDED, CHANGED, GID, HOST,"
                                                " ACCOUNT, COMPLEXITY, PLENGTH) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)" };
        Reusable moveCredential { store, "UPDATE CREDENTIAL SET GID = ? WHERE CID = ?" };
        Reusable moveCredentialIdentity { store, "UPDATE CREDENTIAL_IDENTITY SET GID = ?, CHANGED = ? WHERE CID = ?" };
        Reusable renameCredential { store, "UPDATE CREDENTIAL_IDENTITY SET UUID = ? WHERE CID = ?" };

        // mergeRenewals reads these columns by number, and the order by RDHID is what
        // writeRenewals takes for the present order of the dates.
        Reusable renewalsOf { store, "SELECT RDHID, RDATE, UUID, RECORDED, PLACED FROM RENEWAL_IDENTITY WHERE CID = ? ORDER BY RDHID" };
        Reusable renewalIdentityTaken { store, "SELECT 1 FROM RENEWAL_IDENTITY WHERE UUID = ?" };
        Reusable renewalByIdentity { store, "SELECT RDHID, CID FROM RENEWAL_IDENTITY WHERE UUID = ?" };
        Reusable addRenewal { store, "INSERT INTO RENEWAL_HISTORY (CID,RDATE) VALUES (?,?)" };
        Reusable addRenewalIdentity { store, "INSERT INTO RENEWAL_IDENTITY (RDHID, UUID, RECORDED, PLACED, CID, RDATE)"
                                             " VALUES (?, ?, ?, ?, ?, ?)" };
        Reusable removeRenewal { store, "DELETE FROM RENEWAL_HISTORY WHERE RDHID = ?" };
        Reusable removeRenewalIdentity { store, "DELETE FROM RENEWAL_IDENTITY WHERE RDHID = ?" };
        Reusable updateRenewalIdentity { store, "UPDATE RENEWAL_IDENTITY SET UUID = ?, RECORDED = ?, PLACED = ? WHERE RDHID = ?" };
    };

    // The summary keeps its default, so a merge that is undone reports no counts.
    MergeResult outcome (ImportResult::Kind kind, const juce::String& message)
    {
        MergeResult result;
        result.kind = kind;
        result.message = message;
        return result;
    }

    // The reason is a clause without a full stop: "the database is not available" becomes "Nothing
    // was merged: the database is not available."
    MergeResult failure (ImportResult::Kind kind, const juce::String& reason)
    {
        return outcome (kind, "Nothing was merged: " + reason + ".");
    }

    MergeResult cancelledResult()
    {
        return outcome (ImportResult::Kind::cancelled, mergeCancelledMessage);
    }

    // The caller may supply the clock, which makes the stamped times predictable. It is asked on
    // each call, so the refresh and the Merger can get slightly different times.
    juce::int64 timeNow (const MergeOptions& options)
    {
        return options.now != nullptr ? options.now() : systemNow();
    }
}

//==============================================================================
juce::String describeMergeSummary (const MergeSummary& summary)
{
    // One new group, no credentials, two dates and five matches read "1 group, 0 credentials and 2
    // renewal dates added; 5 already present".
    return countOf (summary.groupsAdded, "group", "groups") + ", "
         + countOf (summary.credentialsAdded, "credential", "credentials") + " and "
         + countOf (summary.renewalsAdded, "renewal date", "renewal dates") + " added; "
         + juce::String (summary.alreadyPresent) + " already present";
}

MergeResult mergeIntoStore (qobj_db& store, const MergeSource& incoming, const MergeOptions& options)
{
    using Kind = ImportResult::Kind;
    const auto cancelled = [&options] { return options.shouldCancel != nullptr && options.shouldCancel(); };

    // Asked before the transaction begins, when there is nothing to undo yet.
    if (cancelled())
        return cancelledResult();

    if (! store.isOpen() || ! store.beginTransaction())
        return failure (Kind::databaseFailed, "the database is not available");

    // The result is complete when it gets here, so a message taken from SQLite was read before
    // ROLLBACK could replace the connection's last error.
    const auto giveUp = [&store] (MergeResult result) {
        // ROLLBACK fails only when SQLite has already ended the transaction itself.
        juce::ignoreUnused (store.rollbackTransaction());
        return result;
    };

    // Matching reads only the identity tables, so they must agree with the data tables before the
    // merge starts. Doing this inside the same transaction means that a failed or cancelled merge
    // undoes the refresh as well.
    const auto refreshed = identities::refresh (store, timeNow (options));

    if (refreshed.failed())
        return giveUp (failure (Kind::databaseFailed, refreshed.getErrorMessage()));

    auto result = mergeInsideTransaction (store, incoming, options);

    if (result.failed())
        return giveUp (result);

    // The merge asks before each group and each credential but not after the last one; this is the
    // final chance to stop before the commit.
    if (cancelled())
        return giveUp (cancelledResult());

    if (! store.commitTransaction())
        return giveUp (failure (Kind::databaseFailed, "the database could not store the merge"));

    return result;
}

// For a caller that already holds a transaction and has refreshed the identities. When the result
// has failed, rows merged up to then still stand in the transaction, so the caller must roll back.
MergeResult mergeInsideTransaction (qobj_db& store, const MergeSource& incoming, const MergeOptions& options)
{
    using Kind = ImportResult::Kind;
    const auto cancelled = [&options] { return options.shouldCancel != nullptr && options.shouldCancel(); };
    MergeSummary summary;

    {
        // The block ends the Merger's life, and that of its compiled statements, before the caller
        // commits.
        Merger merger (store, timeNow (options), options, incoming);

        if (! merger.ready())
            return failure (Kind::databaseFailed, "the database cannot be merged into: "
                                                      + juce::String (sqlite3_errmsg (store.connection())));

        for (const auto& group : incoming.groups)
        {
            if (cancelled())
                return cancelledResult();

            // mergeGroup returns false for both a cancellation and a failure; the flag is looked
            // at first, since the connection has no error of interest after a cancellation.
            if (! merger.mergeGroup (group, summary, cancelled))
                return merger.wasCancelled ? cancelledResult()
                                           : failure (Kind::databaseFailed, "the database failed during the merge: "
                                                                                + juce::String (sqlite3_errmsg (store.connection())));
        }
    }

    MergeResult result;
    // Counts are handed over only here, once each group has gone through.
    result.summary = summary;
    return result;
}

// An export file gives values only, so identities and times stay unset in what this builds. The
// merge then matches groups by title and credentials by their values, changes no existing values
// and makes new identities for added rows.
juce::Result readExportFileForMerge (const juce::File& file, MergeSource& incoming, bool* tooLarge,
                                     const std::function<bool()>& shouldStop)
{
    std::vector<ExportGroup> groups;
    const auto read = readExportFile (file, maxImportTextSize, groups, tooLarge, shouldStop);

    // incoming is cleared only after a successful read, so a failure leaves it as it was.
    if (read.failed())
        return read;

    incoming.groups.clear();
    incoming.groups.reserve (groups.size());

    for (auto& fileGroup : groups)
    {
        MergeGroup group;
        group.iconId = fileGroup.iconId;
        group.title = fileGroup.title;
        group.notes = fileGroup.notes;
        group.credentials.reserve (fileGroup.credentials.size());

        for (auto& fileCredential : fileGroup.credentials)
        {
            MergeCredential credential;
            credential.host = fileCredential.host;
            credential.account = fileCredential.account;
            credential.complexity = fileCredential.complexity;
            credential.length = fileCredential.length;
            credential.renewals.reserve ((size_t) fileCredential.renewalDates.size());

            // The empty fields are the identity, the recorded time and the place, which makes each
            // date an untimed one for mergeRenewals.
            for (auto& date : fileCredential.renewalDates)
                credential.renewals.push_back ({ date, {}, {}, {} });

            group.credentials.push_back (std::move (credential));
        }

        incoming.groups.push_back (std::move (group));
    }

    return juce::Result::ok();
}

// The file is read in full before mergeIntoStore opens its transaction, so the store is not held
// while a large file is being parsed.
MergeResult mergeExportFile (qobj_db& store, const juce::File& file, const MergeOptions& options)
{
    const auto cancelled = [&options] { return options.shouldCancel != nullptr && options.shouldCancel(); };

    MergeSource incoming;
    bool tooLarge = false;
    const auto read = readExportFileForMerge (file, incoming, &tooLarge, options.shouldCancel);

    // Reading stops early when asked to; that is no fault of the file.
    if (read.failed())
        return cancelled() ? cancelledResult()
                           : failure (tooLarge ? ImportResult::Kind::tooLarge : ImportResult::Kind::badFile,
                                      read.getErrorMessage());

    return mergeIntoStore (store, incoming, options);
}

// This can write to the store it reads: the identities are refreshed and committed first, because
// everything below comes from the identity tables alone.
juce::Result readStoreForMerge (qobj_db& store, MergeSource& incoming, const MergeOptions& options)
{
    if (! store.isOpen() || ! store.beginTransaction())
        return juce::Result::fail ("the database is not available");

    auto refreshed = identities::refresh (store, timeNow (options));

    if (refreshed.failed() || ! store.commitTransaction())
    {
        // Reached when either the refresh or the commit failed; in both cases the transaction may
        // still be open and has to end before the store is used again.
        juce::ignoreUnused (store.rollbackTransaction());
        return refreshed.failed() ? refreshed : juce::Result::fail ("the identities could not be stored");
    }

    incoming.groups.clear();
    // Database ids are mapped to positions in the vectors, not to pointers, because push_back may
    // move the elements while the lists grow.
    std::map<juce::int64, size_t> groupIndex;
    std::map<juce::int64, std::pair<size_t, size_t>> credentialIndex;

    auto groups = compile (store.connection(), "SELECT GID, UUID, RECORDED, CHANGED, TITLE, NOTES, ICON_ID"
                                               " FROM GROUP_IDENTITY ORDER BY GID");
    auto credentials = compile (store.connection(), "SELECT CID, GID, UUID, RECORDED, CHANGED, HOST, ACCOUNT,"
                                                    " COMPLEXITY, PLENGTH FROM CREDENTIAL_IDENTITY ORDER BY CID");
    auto renewals = compile (store.connection(), "SELECT CID, UUID, RECORDED, RDATE, PLACED FROM RENEWAL_IDENTITY ORDER BY RDHID");

    if (groups == nullptr || credentials == nullptr || renewals == nullptr)
        return juce::Result::fail ("the database cannot be read");

    while (sqlite3_step (groups.get()) == SQLITE_ROW)
    {
        auto* row = groups.get();
        MergeGroup group;
        group.identity = columnText (row, 1);
        group.recorded = columnInt (row, 2);
        group.changed = columnInt (row, 3);
        group.title = columnText (row, 4);
        group.notes = columnText (row, 5);
        group.iconId = columnText (row, 6);
        // The size before push_back is the position that the group is about to get.
        groupIndex[columnInt (row, 0)] = incoming.groups.size();
        incoming.groups.push_back (std::move (group));
    }

    while (sqlite3_step (credentials.get()) == SQLITE_ROW)
    {
        auto* row = credentials.get();
        const auto owner = groupIndex.find (columnInt (row, 1));

        // A credential whose group has no identity row is left out. It never enters
        // credentialIndex, so its dates are left out as well.
        if (owner == groupIndex.end())
            continue;

        MergeCredential credential;
        credential.identity = columnText (row, 2);
        credential.recorded = columnInt (row, 3);
        credential.changed = columnInt (row, 4);
        credential.host = columnText (row, 5);
        credential.account = columnText (row, 6);
        credential.complexity = (int) columnInt (row, 7);
        credential.length = (int) columnInt (row, 8);

        auto& list = incoming.groups[owner->second].credentials;
        // The position has two parts, the group's index and the credential's index within that
        // group; both stay valid because nothing is removed or reordered afterwards.
        credentialIndex[columnInt (row, 0)] = { owner->second, list.size() };
        list.push_back (std::move (credential));
    }

    while (sqlite3_step (renewals.get()) == SQLITE_ROW)
    {
        auto* row = renewals.get();
        const auto owner = credentialIndex.find (columnInt (row, 0));

        // The fields go in as date, identity, recorded time and place, which is not the order of
        // the columns in the query. ORDER BY RDHID keeps the dates of a credential in their stored
        // order.
        if (owner != credentialIndex.end())
            incoming.groups[owner->second.first].credentials[owner->second.second].renewals.push_back ({ columnText (row, 3), columnText (row, 1), columnInt (row, 2), columnInt (row, 4) });
    }

    return juce::Result::ok();
}

// The other store is opened and read into memory, then merged like any source. Its rows carry
// identities and times, so unlike an export file it can replace group values and move credentials
// here.
MergeResult mergeStoreFile (qobj_db& store, const juce::File& otherStoreFile, const MergeOptions& options)
{
    if (! otherStoreFile.existsAsFile())
        return failure (ImportResult::Kind::badFile, "there is no database at \"" + otherStoreFile.getFullPathName() + "\"");

    qobj_db other;
    const auto opened = other.open (otherStoreFile);

    if (opened.failed())
        return failure (ImportResult::Kind::badFile, opened.getErrorMessage());

    MergeSource incoming;
    // This refreshes the identities in the other store too, so that file may be changed.
    // shouldCancel is not asked while it is read, only once mergeIntoStore starts.
    const auto read = readStoreForMerge (other, incoming, options);

    // Failures up to this point concern the other store and are reported as badFile; from the next
    // call on, databaseFailed speaks of the store being merged into.
    if (read.failed())
        return failure (ImportResult::Kind::badFile, read.getErrorMessage());

    return mergeIntoStore (store, incoming, options);
}
