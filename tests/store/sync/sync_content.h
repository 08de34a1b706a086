// Quorvel tests — what a store holds, as sets that machines can be compared by, however their rows are ordered.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/store/merge_test_support.h"

/** One credential as a person sees it: its dates as a set and the date the generator
    would use (so the passwords) — read with the unchanged operations.
*/
struct CredentialContent
{
    std::set<std::string> dates;
    std::string newest;
    bool operator== (const CredentialContent& other) const { return dates == other.dates && newest == other.newest; }
};

/** A group: title, icon, notes and its credentials by host|account|complexity|length. */
struct GroupContent
{
    std::string title, icon, notes;
    std::map<std::string, CredentialContent> credentials;

    std::string text() const
    {
        std::string out = title + " [" + icon + "/" + notes + "] {";

        for (const auto& [key, c] : credentials)
        {
            out += " " + key + " (";

            for (const auto& date : c.dates)
                out += " " + date;

            out += " ) newest " + c.newest + ";";
        }

        return out + " }";
    }
};

/** A store's groups as a multiset of their texts: two groups of one title are two
    entries. Duplicates within a group (the same credential twice, a date twice) are
    listed in duplicates.
*/
struct StoreContent
{
    std::multiset<std::string> groups;
    std::vector<std::string> duplicates;
    size_t credentials = 0, dates = 0;

    bool operator== (const StoreContent& other) const { return groups == other.groups; }

    std::string text() const
    {
        std::string out;

        for (const auto& g : groups)
            out += "  " + g + "\n";

        return out;
    }

    int countTitled (const std::string& title) const
    {
        int n = 0;

        for (const auto& g : groups)
            n += g.rfind (title + " [", 0) == 0 ? 1 : 0;

        return n;
    }
};

inline StoreContent contentOf (qobj_db& store)
{
    StoreContent content;

    for (int i = 0; i < store.countGroups(); ++i)
    {
        group_record g;

        if (! store.groupAt (i, g))
            continue;

        GroupContent group { g.TITLE.toStdString(), g.ICON_ID.toStdString(), g.NOTES.toStdString(), {} };
        const db_scope scope (&store, g.GID);

        for (int j = 0; j < scope.countCredentialsInGroup(); ++j)
        {
            credential_record c;

            if (! scope.credentialAt (j, c))
                continue;

            const auto key = credentialKey (c);

            if (group.credentials.count (key) > 0)
                content.duplicates.push_back ("credential " + key + " twice in " + group.title);

            const db_scope dates (&store, c.CID);
            CredentialContent credential;

            for (int k = 0; k < dates.countRenewals(); ++k)
                if (! credential.dates.insert (dates.renewalAt (k).toStdString()).second)
                    content.duplicates.push_back ("date " + dates.renewalAt (k).toStdString() + " twice in " + key);

            credential.newest = dates.latestRenewal().toStdString();
            content.dates += credential.dates.size();
            ++content.credentials;
            group.credentials[key] = credential;
        }

        content.groups.insert (group.text());
    }

    return content;
}

inline StoreContent contentOf (const juce::File& file)
{
    qobj_db store;
    EXPECT_TRUE (store.open (file).wasOk());
    return contentOf (store);
}

/** How gtest shows a store's content in a failed comparison. */
inline void PrintTo (const StoreContent& content, std::ostream* out)
{
    *out << "\n"
         << content.text();
}
