// Quorvel — the merge rules (see store/MergeRules.h and the README's "Merging").
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/MergeRules.h"
#include <tuple>

namespace merge_rules
{
    bool placedBefore (const RenewalOrder& a, const RenewalOrder& b)
    {
        if (a.placed != b.placed)
            return a.placed < b.placed;

        // Code point order: the same on every machine, whatever its locale.
        if (const auto dateOrder = a.date.compare (b.date); dateOrder != 0)
            return dateOrder < 0;

        // Reached only when placed time and date text both tie. Two equal entries give false
        // either way round, which keeps this a strict ordering that a sort can use.
        return a.identity.compare (b.identity) < 0;
    }

    RenewalTimes mergedTimes (const RenewalTimes& local, const RenewalTimes& incoming, bool serverSide)
    {
        // Every machine holds the server's copy once it has synced, so taking it is
        // what makes them agree; between two store files the earlier of each is the
        // answer both merge directions give.
        if (serverSide)
            return incoming;

        // Each minimum is taken on its own, so the pair can mix sides: local {5, 9000} and
        // incoming {7, 8000} give {5, 8000}.
        return { juce::jmin (local.recorded, incoming.recorded), juce::jmin (local.placed, incoming.placed) };
    }

    bool untimedDateIsNewest (const juce::String& date, const juce::String& latestDate)
    {
        // Equal text gives false, so a date has to be strictly later to count as the newest.
        return date.compare (latestDate) > 0;
    }

    juce::int64 firstPlacedBeforeNewest (juce::int64 newestPlaced, size_t count)
    {
        // With newestPlaced 5000 and count 3 this gives 4997, leaving 4997, 4998 and 4999 for the
        // dates and 5000 still last.
        return newestPlaced - (juce::int64) count;
    }

    juce::int64 firstPlacedAfterNewest (juce::int64 newestPlaced, juce::int64 nowMs)
    {
        // The second operand covers a clock behind the stored times: nowMs 5 and newestPlaced 7200
        // give 7201, not 5000.
        return juce::jmax (nowMs * placedPerMillisecond, newestPlaced + 1);
    }

    bool adoptIncomingIdentity (const juce::String& local, const juce::String& incoming, bool serverSide)
    {
        if (serverSide)
            return incoming.isNotEmpty() && incoming != local;

        // The strict comparison makes both merge directions settle on the same identity, and equal
        // identities need no change.
        return incoming.isNotEmpty() && incoming.compare (local) < 0;
    }

    bool mayMatchByValues (bool serverSide, bool localKnownToServer)
    {
        return ! (serverSide && localKnownToServer);
    }

    bool GroupValues::operator== (const GroupValues& other) const
    {
        return title == other.title && notes == other.notes && iconId == other.iconId;
    }

    bool incomingGroupWins (juce::int64 localChanged, const GroupValues& local,
                            const std::optional<juce::int64>& incomingChanged, const GroupValues& incoming)
    {
        // Equal values end here even when the incoming time is later, so true always means that
        // something differs.
        if (! incomingChanged.has_value() || local == incoming)
            return false;

        if (*incomingChanged != localChanged)
            return *incomingChanged > localChanged;

        // Title decides first, then notes, then icon. Since equal values have already left,
        // exactly one side wins whichever store is local.
        return std::make_tuple (incoming.title, incoming.notes, incoming.iconId)
             > std::make_tuple (local.title, local.notes, local.iconId);
    }

    bool serverValuesReplaceUnedited (bool serverSide, bool editedHere)
    {
        // False does not mean that the local values stay; it leaves the choice to the change
        // times.
        return serverSide && ! editedHere;
    }

    bool incomingPlacementWins (juce::int64 localChanged, const juce::String& localGroup,
                                const std::optional<juce::int64>& incomingChanged, const juce::String& incomingGroup)
    {
        if (! incomingChanged.has_value() || localGroup == incomingGroup)
            return false;

        if (*incomingChanged != localChanged)
            return *incomingChanged > localChanged;

        return incomingGroup.compare (localGroup) > 0;
    }

    bool sameCredential (const juce::String& hostA, const juce::String& accountA, int complexityA, int lengthA,
                         const juce::String& hostB, const juce::String& accountB, int complexityB, int lengthB)
    {
        // The comparison is exact, so host or account text differing only in case makes another
        // credential.
        return hostA == hostB && accountA == accountB && complexityA == complexityB && lengthA == lengthB;
    }
}
