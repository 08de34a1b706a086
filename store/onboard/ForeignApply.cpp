// Quorvel — an import from another program merged into the store in one transaction, or tried and rolled back.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Identities.h"
#include "store/onboard/ForeignPlan.h"

// Merges the plan into the store one group at a time inside a single transaction, noting for each
// group what was new and what was there, then commits or rolls back. A preview thus runs the real
// merge and undoes it. The totals are sums over those group lines, so they are zero after a
// failure, which clears the lines.
int ForeignOutcome::toAdd() const noexcept
{
    int total = 0;

    for (const auto& group : groups)
        total += group.toAdd;

    return total;
}

int ForeignOutcome::present() const noexcept
{
    int total = 0;

    for (const auto& group : groups)
        total += group.present;

    return total;
}

int ForeignOutcome::newGroups() const noexcept
{
    int total = 0;

    for (const auto& group : groups)
        total += group.exists ? 0 : 1;

    return total;
}

ForeignOutcome applyForeignPlan (qobj_db& store, const ForeignPlan& plan, bool commit, const MergeOptions& options)
{
    using Kind = ImportResult::Kind;
    ForeignOutcome outcome;

    const auto stop = [&outcome] (Kind kind, const juce::String& message) {
        outcome.kind = kind;
        outcome.message = message;
        outcome.groups.clear();
        return outcome;
    };

    const auto cancelled = [&options] { return options.shouldCancel != nullptr && options.shouldCancel(); };

    if (cancelled())
        return stop (Kind::cancelled, mergeCancelledMessage);

    if (! store.isOpen() || ! store.beginTransaction())
        return stop (Kind::databaseFailed, "Nothing was imported: the database is not available.");

    // For every exit by failure once the transaction is open; before that, stop alone is used, as
    // there is nothing to roll back.
    const auto giveUp = [&store, &stop] (Kind kind, const juce::String& message) {
        juce::ignoreUnused (store.rollbackTransaction());
        return stop (kind, message);
    };

    // Done inside the transaction, so that a preview or a failure undoes the refresh as well.
    const auto refreshed = identities::refresh (store, options.now != nullptr ? options.now()
                                                                              : juce::Time::currentTimeMillis());

    if (refreshed.failed())
        return giveUp (Kind::databaseFailed, "Nothing was imported: " + refreshed.getErrorMessage() + ".");

    // Group by group, so that the preview can say what each one adds; one transaction still.
    for (const auto& group : plan.source.groups)
    {
        MergeSource one;
        one.groups.push_back (group);
        const auto merged = mergeInsideTransaction (store, one, options);

        if (merged.failed())
            return giveUp (merged.kind, merged.kind == Kind::cancelled ? merged.message
                                                                       : merged.message.replace ("merged", "imported"));

        ForeignGroupOutcome line;
        line.title = group.title;
        line.exists = merged.summary.groupsAdded == 0;
        line.toAdd = merged.summary.credentialsAdded;
        // alreadyPresent counts a group that was there as one item itself: with 3 present in an
        // existing group, 2 are credentials.
        line.present = merged.summary.alreadyPresent - (line.exists ? 1 : 0);
        outcome.groups.push_back (line);
    }

    // The last point at which a cancel still counts; after the commit the import stands.
    if (cancelled())
        return giveUp (Kind::cancelled, mergeCancelledMessage);

    if (! commit)
    {
        // The group lines stay in the outcome: they are the preview.
        juce::ignoreUnused (store.rollbackTransaction());
        return outcome;
    }

    if (! store.commitTransaction())
        return giveUp (Kind::databaseFailed, "Nothing was imported: the database could not store the import.");

    return outcome;
}
