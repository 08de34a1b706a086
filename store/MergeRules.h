// Quorvel — the rules that decide how two stores' groups, credentials and renewal dates become one.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** Every decision a merge or sync takes, in one place (the README's "Merging" says the
    same). Whatever the order in which machines merge and sync, once each has synced
    twice with nothing new in between they hold the same groups, credentials and dates,
    and each credential the same newest date, so the same passwords.

    Matching (nothing is duplicated)
    - a group matches the group of the same identity. Failing that, merging a file:
      the first group (lowest GID) with the same title. Syncing: the first group with
      the same title that has never met the server (its identity is unknown there and
      nothing else in this pull claimed it). A group the server knows is only ever met
      by identity, so two groups of one title stay two groups on every machine, and a
      group renamed on one machine never takes over another group of its new title;
    - a credential matches the credential of the same identity with the same host,
      account, complexity and length; failing that, the one in the matched group with
      that host, account, complexity and length (syncing: one that never met the
      server). Another complexity or length is another credential: both stay, each
      regenerates its own passwords;
    - a renewal date matches the matched credential's row with the same date text.
    Whatever matches nothing is added (nothing is lost); a merge removes nothing.

    Identities: a row matched by its values whose identities differ keeps the smaller
    identity on both sides, so that repeated merges meet the same rows by identity.
    Syncing with a server, the server's identity wins instead: it is the one every
    machine meets, so an edit made before the other machines learnt of the match
    still reaches them by identity.

    Edits: a group's title, notes and icon, and the group a credential is in, come from
    the side that changed them last (change times; equal times: the greater values).
    Syncing, a row not edited here since the server last held it takes the server's
    values whatever the times (only edits on both sides are weighed by time). An
    incoming row without change time (an export file) changes nothing that exists.

    Renewal dates carry two times, both fixed when the date first enters a store and
    never changed after: recorded (when it was recorded; what deletions are weighed
    against) and placed (where it stands among its credential's dates).
    - A credential's dates are ordered by placed time, then date text, then identity;
      the last is the newest, and the store keeps its RENEWAL_HISTORY rows in that
      order so that the unchanged reading (the row recorded last) gives it.
    - A date recorded here (the generator, "renew", another program) is recorded and
      placed when first noticed, after every time the store holds: it is the newest.
    - A date merged from a file (no times) is new to this store: it is recorded at the
      merge. It is placed after every date of its credential, and so is the newest,
      only when it is later, as text, than all of them; otherwise it is placed just
      before the newest, which stays newest. Such dates keep their incoming order.
    - A date both sides hold keeps one pair of times: syncing, the server's (once a
      date is on the server every machine holds its times, so every machine finds
      the same newest date); merging two stores, the earlier of each.

    Deletions (the server sync; merging a file still removes nothing): a row removed
    from a store that has synced is kept as a deletion (identity, kind, the time it was
    noticed) until sent. A deletion never removes a renewal date recorded after it on
    another machine: a deleted credential goes only if none of its dates, on either
    side, was recorded after the deletion; otherwise it stays with all its dates and is
    sent back as live. A deleted group's credentials go unless kept that way, and then
    the group stays too. A group deletion takes the credentials in the group where it is
    applied. On the deleting machine, one not in the group there (moved out of it before
    it went, or moved into it elsewhere meanwhile) stays where that machine has it, with
    the server's dates, though the server had it in the deleted group. On a machine that
    moved a credential into the group before hearing of the deletion, it goes with the
    group (unless kept by a date recorded after the deletion, here or on the server), and
    that machine sends its deletion on. A date merged from a file after the deletion
    counts as recorded after it.

    One credential per group and values (the server sync): credentials of one group with
    the same host, account, complexity and length are one credential. A sync makes them
    one: the first by identity that the server has not deleted stays, the others' dates
    it lacks join it with their identities and times, and the others go as deletions. A
    credential deleted on the server that has such an equal credential joins it instead
    of being removed or kept, so none of its dates is lost. Syncing, a date the server
    holds under another credential than here moves to that credential.
*/
namespace merge_rules
{
    /** Where a renewal date stands in its credential's history. */
    struct RenewalOrder
    {
        juce::int64 placed = 0;
        juce::String date;
        juce::String identity;
    };

    /** True when a stands before b: b is the newer. */
    bool placedBefore (const RenewalOrder& a, const RenewalOrder& b);

    /** Placed times count thousandths of a millisecond: a date recorded at t ms is placed
        at t * placedPerMillisecond, and dates merged from a file fit in between.
    */
    inline constexpr juce::int64 placedPerMillisecond = 1000;

    /** A date's two times. */
    struct RenewalTimes
    {
        juce::int64 recorded = 0, placed = 0;
        bool operator== (const RenewalTimes& other) const { return recorded == other.recorded && placed == other.placed; }
        bool operator!= (const RenewalTimes& other) const { return ! operator== (other); }
    };

    /** The times of a date both sides hold: the server's (serverSide), else the earlier of each. */
    RenewalTimes mergedTimes (const RenewalTimes& local, const RenewalTimes& incoming, bool serverSide);

    /** True when a date that came without times goes after its credential's newest:
        it is later, as text, than latestDate, the greatest date the credential has.
    */
    bool untimedDateIsNewest (const juce::String& date, const juce::String& latestDate);

    /** Placed times for dates that came without times, in their incoming order: count
        dates just before a newest placed at newestPlaced (the first of them), or after
        it, none placed earlier than the time nowMs (the first of them).
    */
    juce::int64 firstPlacedBeforeNewest (juce::int64 newestPlaced, size_t count);
    juce::int64 firstPlacedAfterNewest (juce::int64 newestPlaced, juce::int64 nowMs);

    /** True when a row matched by its values should take the incoming identity:
        the smaller one wins, except that a server's identity always wins (serverSide),
        since every machine meets the server's rows and so settles on them.
    */
    bool adoptIncomingIdentity (const juce::String& local, const juce::String& incoming, bool serverSide = false);

    /** True when a local group or credential may be met by its values (title; group and
        key) rather than by identity. Syncing, only a row that never met the server may:
        one the server knows is another row than any other server row.
    */
    bool mayMatchByValues (bool serverSide, bool localKnownToServer);

    /** A group's editable values. */
    struct GroupValues
    {
        juce::String title, notes, iconId;
        bool operator== (const GroupValues& other) const;
    };

    /** True when the incoming values replace the local ones. */
    bool incomingGroupWins (juce::int64 localChanged, const GroupValues& local,
                            const std::optional<juce::int64>& incomingChanged, const GroupValues& incoming);

    /** Syncing: a local row still as the server last held it (serverSide, and not
        editedHere since) takes the server's values, whatever the change times: only an
        edit on each side is weighed by time. The local change time of a row met by title
        on its first sync is when it was first noticed here, no edit, and may be later
        than an edit made elsewhere before that sync.
    */
    bool serverValuesReplaceUnedited (bool serverSide, bool editedHere);

    /** True when the incoming side's group for a credential replaces the local one;
        the groups are compared by identity when the times are equal.
    */
    bool incomingPlacementWins (juce::int64 localChanged, const juce::String& localGroup,
                                const std::optional<juce::int64>& incomingChanged, const juce::String& incomingGroup);

    /** Host, account, complexity and length: what a credential's passwords come from. */
    bool sameCredential (const juce::String& hostA, const juce::String& accountA, int complexityA, int lengthA,
                         const juce::String& hostB, const juce::String& accountB, int complexityB, int lengthB);
}
