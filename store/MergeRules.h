// Quorvel — the rules that decide how two stores' groups, credentials and renewal dates become one.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** Every decision a merge takes, in one place (the README's "Merging" says the same):

    Matching (nothing is duplicated)
    - a group matches the group of the same identity; failing that, the first group
      (lowest GID) with the same title;
    - a credential matches the credential of the same identity with the same host,
      account, complexity and length; failing that, the one in the matched group with
      that host, account, complexity and length. Another complexity or length is
      another credential: both stay, each regenerates its own passwords;
    - a renewal date matches the matched credential's row with the same date text.
    Whatever matches nothing is added (nothing is lost); nothing is ever removed.

    Identities: a row matched by its values whose identities differ keeps the smaller
    identity on both sides, so that repeated merges meet the same rows by identity.
    Syncing with a server, the server's identity wins instead: it is the one every
    machine meets, so an edit made before the other machines learnt of the match
    still reaches them by identity.

    Edits: a group's title, notes and icon, and the group a credential is in, come from
    the side that changed them last (change times; equal times: the greater values).
    An incoming row without change time (an export file) changes nothing that exists.

    Newest renewal, across machines: a credential's dates are ordered by recording
    time, then by date text, then by identity; the last one is the newest, and the
    store keeps its RENEWAL_HISTORY rows in that order so that the unchanged reading
    (the row recorded last) gives it. A date present on both sides was first recorded
    at the earlier of its two times. A date without recording time (from an export
    file) becomes the newest only when it is later, as text, than every date the
    credential has; otherwise it goes just before the newest, which stays newest.
    A credential's first date without recording time is recorded at the merge's time.

    Deletions (the server sync; merging a file still removes nothing): a row removed
    from a store that has synced is kept as a deletion (identity, kind, the time it was
    noticed) until sent. A deletion never removes a renewal date recorded after it on
    another machine: a deleted credential goes only if none of its dates, on either
    side, was recorded after the deletion; otherwise it stays with all its dates and is
    sent back as live. A deleted group's credentials go unless kept that way, and then
    the group stays too.
*/
namespace merge_rules
{
    /** Where a renewal date stands in its credential's history. */
    struct RenewalOrder
    {
        juce::int64 recorded = 0;
        juce::String date;
        juce::String identity;
    };

    /** True when a was recorded before b: a is older. */
    bool recordedBefore (const RenewalOrder& a, const RenewalOrder& b);

    /** The recording time of a date both sides hold. */
    juce::int64 mergedRecordingTime (juce::int64 local, juce::int64 incoming);

    /** True when a date that came without recording time goes after its credential's
        newest: it is later, as text, than latestDate, the greatest date the credential
        has. Otherwise it goes just before the newest, which is moved on a few
        milliseconds to make room and stays the newest. Such dates keep their incoming
        order among themselves.
    */
    bool untimedDateIsNewest (const juce::String& date, const juce::String& latestDate);

    /** True when a row matched by its values should take the incoming identity:
        the smaller one wins, except that a server's identity always wins (serverSide),
        since every machine meets the server's rows and so settles on them.
    */
    bool adoptIncomingIdentity (const juce::String& local, const juce::String& incoming, bool serverSide = false);

    /** A group's editable values. */
    struct GroupValues
    {
        juce::String title, notes, iconId;
        bool operator== (const GroupValues& other) const;
    };

    /** True when the incoming values replace the local ones. */
    bool incomingGroupWins (juce::int64 localChanged, const GroupValues& local,
                            const std::optional<juce::int64>& incomingChanged, const GroupValues& incoming);

    /** True when the incoming side's group for a credential replaces the local one;
        the groups are compared by identity when the times are equal.
    */
    bool incomingPlacementWins (juce::int64 localChanged, const juce::String& localGroup,
                                const std::optional<juce::int64>& incomingChanged, const juce::String& incomingGroup);

    /** Host, account, complexity and length: what a credential's passwords come from. */
    bool sameCredential (const juce::String& hostA, const juce::String& accountA, int complexityA, int lengthA,
                         const juce::String& hostB, const juce::String& accountB, int complexityB, int lengthB);
}
