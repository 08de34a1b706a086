// Quorvel tests — store files standing for machines, read back through the unchanged operations.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/store/store_test_support.h"
#include "store/Database.h"
#include "store/DbScope.h"
#include "store/MergeImport.h"
#include <map>
#include <set>

/** One machine's store file, opened by the store under test. */
struct Machine
{
    explicit Machine (const juce::File& f) : file (f)
    {
        EXPECT_TRUE (store.open (file).wasOk());
    }

    juce::int64 group (const juce::String& title)
    {
        for (int i = 0; i < store.countGroups(); ++i)
        {
            group_record g;

            if (store.groupAt (i, g) && g.TITLE == title)
                return g.GID;
        }

        group_record g;
        g.TITLE = title;
        g.ICON_ID = "b0d88b97b";
        EXPECT_TRUE (store.insertGroup (g));
        return store.lastInsertedRowId();
    }

    juce::int64 credential (const juce::String& groupTitle, const juce::String& host,
                            const juce::String& account = "ann", int complexity = 2, int length = 16)
    {
        const db_scope scope (&store, group (groupTitle));

        for (int i = 0; i < scope.countCredentialsInGroup(); ++i)
        {
            credential_record c;

            if (scope.credentialAt (i, c) && c.HOST == host && c.ACCOUNT == account
                && c.COMPLEXITY == complexity && c.PLENGTH == length)
                return c.CID;
        }

        credential_record c;
        c.HOST = host;
        c.ACCOUNT = account;
        c.COMPLEXITY = complexity;
        c.PLENGTH = length;
        const auto cid = scope.insertCredential (c);
        EXPECT_GT (cid, 0);
        return cid;
    }

    /** Records dates the way the generator does. */
    void renew (juce::int64 cid, const std::vector<const char*>& dates)
    {
        for (auto* date : dates)
            EXPECT_TRUE (db_scope (&store, cid).recordRenewal (date));
    }

    juce::File file;
    qobj_db store;
};

/** What a person sees of a store: groups with their credentials, each with its history
    in recorded order and the date the generator would use, read with the unchanged
    operations; groups and credentials sorted, since ids differ between machines.
*/
using View = std::map<std::string, std::map<std::string, std::pair<std::vector<std::string>, std::string>>>;

inline std::string credentialKey (const credential_record& c)
{
    return (c.HOST + "|" + c.ACCOUNT + "|" + juce::String (c.COMPLEXITY) + "|" + juce::String (c.PLENGTH)).toStdString();
}

inline View viewOf (qobj_db& store)
{
    View view;

    for (int i = 0; i < store.countGroups(); ++i)
    {
        group_record g;

        if (! store.groupAt (i, g))
            continue;

        const auto title = (g.TITLE + " [" + g.ICON_ID + "/" + g.NOTES + "]").toStdString();
        EXPECT_EQ (view.count (title), 0u) << "group duplicated: " << title;
        auto& credentials = view[title];
        const db_scope scope (&store, g.GID);

        for (int j = 0; j < scope.countCredentialsInGroup(); ++j)
        {
            credential_record c;

            if (! scope.credentialAt (j, c))
                continue;

            const auto key = credentialKey (c);
            EXPECT_EQ (credentials.count (key), 0u) << "credential duplicated: " << key;
            const db_scope dates (&store, c.CID);
            std::vector<std::string> history;

            for (int k = 0; k < dates.countRenewals(); ++k)
                history.push_back (dates.renewalAt (k).toStdString());

            EXPECT_EQ (std::set<std::string> (history.begin(), history.end()).size(), history.size())
                << "date duplicated for " << key;
            credentials[key] = { history, dates.latestRenewal().toStdString() };
        }
    }

    return view;
}

/** Every group title, credential and "credential date" a view holds. */
inline std::set<std::string> itemsOf (const View& view)
{
    std::set<std::string> items;

    for (const auto& [title, credentials] : view)
    {
        items.insert ("group " + title);

        for (const auto& [key, history] : credentials)
        {
            items.insert ("credential " + key);

            for (const auto& date : history.first)
                items.insert ("date " + key + " " + date);
        }
    }

    return items;
}

/** Every row of every table, side tables included, for "nothing changed" checks. */
inline std::vector<std::vector<std::string>> dumpAll (const juce::File& file)
{
    RawDb raw (file);
    std::vector<std::vector<std::string>> all;

    for (auto* query : { "SELECT * FROM CGROUP ORDER BY 1", "SELECT * FROM CREDENTIAL ORDER BY 1",
                         "SELECT * FROM RENEWAL_HISTORY ORDER BY 1", "SELECT * FROM sqlite_sequence ORDER BY 1",
                         "SELECT * FROM GROUP_IDENTITY ORDER BY 1", "SELECT * FROM CREDENTIAL_IDENTITY ORDER BY 1",
                         "SELECT * FROM RENEWAL_IDENTITY ORDER BY 1" })
    {
        all.push_back ({ query });

        for (auto& row : raw.rows (query))
            all.push_back (row);
    }

    return all;
}

/** A clock that moves one second per reading, so that every refresh is later than the one before. */
struct TestClock
{
    juce::int64 next = 1'600'000'000'000;

    MergeOptions options()
    {
        MergeOptions o;
        o.now = [this] { return next += 1000; };
        return o;
    }
};
