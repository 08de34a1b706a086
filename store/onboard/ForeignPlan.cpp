// Quorvel — what an import from another program adds: the credentials it takes, what it skips and why, taken from the entries read.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignPlan.h"
#include "core/quorvel.h"
#include "store/onboard/HostFromUrl.h"
#include <map>
#include <set>
#include <tuple>

namespace
{
    // Measured in UTF-8 bytes, not characters, so an é counts as 2; exactly max_host_account_bytes
    // still passes.
    bool tooLong (const juce::String& text)
    {
        return text.getNumBytesAsUTF8() > (size_t) max_host_account_bytes;
    }
}

int ForeignPlan::skippedTotal() const noexcept
{
    int total = 0;

    for (auto count : skipped)
        total += count;

    return total;
}

// Each entry ends as either one credential or one skip, so entries equals skippedTotal plus the
// credentials taken. The order of the checks decides which reason an entry with several gets: a
// login without host and user name counts as noWebAddress.
ForeignPlan planForeignImport (const std::vector<ForeignEntry>& entries, const ForeignDefaults& defaults)
{
    ForeignPlan plan;
    plan.entries = (int) entries.size();

    std::map<juce::String, size_t> groupIndex;
    std::set<std::tuple<juce::String, juce::String, juce::String>> taken;
    const auto skip = [&plan] (SkipReason reason) { ++plan.skipped[(size_t) reason]; };

    for (const auto& entry : entries)
    {
        if (entry.kind == ForeignKind::deleted)
        {
            skip (SkipReason::deleted);
            continue;
        }

        if (entry.kind == ForeignKind::other)
        {
            skip (SkipReason::noWebAddress);
            continue;
        }

        juce::String host, address;

        // The address that gave the host is kept, so that a user name taken from an address comes
        // from the same one.
        for (const auto& url : entry.urls)
        {
            host = hostFromUrl (url);

            if (host.isNotEmpty())
            {
                address = url;
                break;
            }
        }

        if (host.isEmpty())
        {
            skip (SkipReason::noWebAddress);
            continue;
        }

        auto user = entry.user.trim();

        // A login kept as "https://me@example.com/" names its user in the address.
        if (user.isEmpty())
            user = userFromUrl (address).trim();

        if (user.isEmpty())
        {
            skip (SkipReason::noUserName);
            continue;
        }

        if (tooLong (host) || tooLong (user))
        {
            skip (SkipReason::tooLong);
            continue;
        }

        auto title = entry.folder.trim();

        if (title.isEmpty())
            title = defaults.group;

        // Comes after the other checks and after the default title, so an entry without folder can
        // repeat one whose folder bears the default group's name.
        if (! taken.insert ({ title, host, user }).second)
        {
            skip (SkipReason::repeated);
            continue;
        }

        // Stores the position the group will have once pushed, 2 for a third title; an index stays
        // valid when the vector grows, unlike a pointer.
        auto [position, added] = groupIndex.try_emplace (title, plan.source.groups.size());

        if (added)
        {
            MergeGroup group;
            group.title = title;
            plan.source.groups.push_back (std::move (group));
        }

        MergeCredential credential;
        credential.host = host;
        credential.account = user;
        credential.complexity = defaults.complexity;
        credential.length = defaults.length;
        plan.source.groups[position->second].credentials.push_back (std::move (credential));

        if (entry.hadPassword)
            ++plan.withPassword;
    }

    return plan;
}
