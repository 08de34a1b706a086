// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — opening the store and looking credentials up through its operations.
#include "cli/StoreAccess.h"
#include "store/DatabaseLocation.h"
#include "store/ExportQueries.h"

#include <cstdlib>
#include <vector>

// Opens the database and finds the stored credential that a command line means. findCredential
// loads the groups, narrows them by title, reads their credentials with the last date of each
// history, and filters by host and then account. It returns one credential, possibly as several
// identical copies, or an empty array once the reason has been reported. openDesktopStore follows
// the same pattern with a null pointer, so a caller only has to stop and need not report again.
std::unique_ptr<qobj_db> openDesktopStore (const Reporter& reporter)
{
    auto store = std::make_unique<qobj_db>();
    const auto opened = store->open (databaseFile());

    if (opened.failed())
    {
        reporter.error (opened.getErrorMessage());
        return {};
    }

    return store;
}

juce::Array<group_record> allGroups (qobj_db& store)
{
    juce::Array<group_record> groups;
    const auto count = store.countGroups();

    for (int i = 0; i < count; ++i)
    {
        group_record group;

        // A group that cannot be read is left out, so the result may be shorter than the count.
        if (store.groupAt (i, group))
            groups.add (group);
    }

    return groups;
}

juce::Array<group_record> groupsTitled (const juce::Array<group_record>& groups, const juce::String& title)
{
    juce::Array<group_record> titled;

    // Several groups may share a title, and "Work" also finds "work", hence a list and not a
    // single group.
    for (auto& group : groups)
        if (group.TITLE.equalsIgnoreCase (title))
            titled.add (group);

    return titled;
}

juce::Array<StoredCredential> credentialsOfGroups (qobj_db& store, const juce::Array<group_record>& groups)
{
    juce::Array<StoredCredential> all;

    for (auto& group : groups)
    {
        // Two queries a group, however many credentials and dates it holds.
        const auto renewals = renewalsOfGroup (store, group.GID);

        for (auto credential : credentialsOfGroup (store, group.GID))
        {
            const auto dates = renewals.find (credential.CID);
            // The last date of the history becomes the record's RDATE, and no history leaves it
            // empty. A list found in the map must hold at least one date, since size() - 1 would
            // wrap around on an empty one.
            credential.RDATE = dates != renewals.end() ? dates->second[dates->second.size() - 1] : juce::String();
            all.add ({ credential, group.TITLE });
        }
    }

    return all;
}

juce::String describeCredential (const credential_record& record)
{
    return record.ACCOUNT.isEmpty() ? record.HOST : record.HOST + " (" + record.ACCOUNT + ")";
}

namespace
{
    juce::String candidateLines (const juce::Array<StoredCredential>& candidates)
    {
        juce::String lines;

        for (auto& c : candidates)
            lines << "\n  " << tabField (c.record.HOST) << "\t" << tabField (c.record.ACCOUNT)
                  << "\t" << tabField (c.groupTitle);

        return lines;
    }

    /** Edit distance (insertions, deletions, substitutions and swaps of neighbours),
        letter case ignored; stops counting above the limit. */
    int editDistance (const juce::String& a, const juce::String& b, int limit)
    {
        const auto x = a.toLowerCase(), y = b.toLowerCase();
        const int n = x.length(), m = y.length();

        // Each missing character costs at least one insertion, so the table can be spared. The
        // result limit + 1 only means "too far" and is not the real distance.
        if (std::abs (n - m) > limit)
            return limit + 1;

        // d[i][j] is the distance between the first i characters of x and the first j of y. Row
        // and column 0 compare with an empty text, so they simply count up.
        std::vector<std::vector<int>> d ((size_t) n + 1, std::vector<int> ((size_t) m + 1));

        for (int i = 0; i <= n; ++i)
            d[(size_t) i][0] = i;

        for (int j = 0; j <= m; ++j)
            d[0][(size_t) j] = j;

        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= m; ++j)
            {
                const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
                auto& here = d[(size_t) i][(size_t) j];
                here = juce::jmin (d[(size_t) i - 1][(size_t) j] + 1, d[(size_t) i][(size_t) j - 1] + 1,
                                   d[(size_t) i - 1][(size_t) j - 1] + cost);

                // Two swapped neighbours cost one step instead of two substitutions: for "example"
                // and "exmaple" the cell at i = j = 4 takes d[2][2] + 1 = 1.
                if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                    here = juce::jmin (here, d[(size_t) i - 2][(size_t) j - 2] + 1);
            }

        return d[(size_t) n][(size_t) m];
    }

    /** What a host that matches nothing may have meant: a host or account that contains
        the text, a host the text contains ("www.example.com" for "example.com"), or a host
        a typo or two away ("exmaple.com"). */
    bool isCloseTo (const credential_record& record, const juce::String& typed)
    {
        // Every host contains the empty text, so without this check all of them would count as
        // similar.
        if (typed.isEmpty())
            return false;

        const auto& host = record.HOST;

        if (host.containsIgnoreCase (typed) || record.ACCOUNT.containsIgnoreCase (typed))
            return true;

        // Very short hosts turn up inside many longer texts by chance, so they are not matched
        // this way.
        if (host.length() >= 4 && typed.containsIgnoreCase (host))
            return true;

        // One edit is allowed per five typed characters, but at least 1 and at most 3: 4
        // characters give 1, 11 give 2, and 20 give 3.
        const int limit = juce::jlimit (1, 3, typed.length() / 5);
        return editDistance (host, typed, limit) <= limit;
    }

    // Compares exactly the fields makeRequest puts into a generation, letter case included, so
    // equal records derive the same passwords. CID and group are left out on purpose of that:
    // copies in different groups count as one credential. A field added to the request has to be
    // added here too.
    bool sameCredential (const credential_record& a, const credential_record& b)
    {
        return a.HOST == b.HOST && a.ACCOUNT == b.ACCOUNT && a.COMPLEXITY == b.COMPLEXITY
            && a.PLENGTH == b.PLENGTH && a.RDATE == b.RDATE;
    }
}

juce::Array<StoredCredential> findCredential (qobj_db& store, const CredentialQuery& query, const Reporter& reporter)
{
    auto groups = allGroups (store);

    if (query.byGroup)
    {
        groups = groupsTitled (groups, query.group);

        if (groups.isEmpty())
        {
            reporter.error ("no group is titled \"" + query.group + "\" (see quorvel list)");
            return {};
        }
    }

    const auto credentials = credentialsOfGroups (store, groups);
    juce::Array<StoredCredential> ofHost, matches;

    for (auto& c : credentials)
        if (c.record.HOST.equalsIgnoreCase (query.host))
            ofHost.add (c);

    for (auto& c : ofHost)
        if (! query.byAccount || c.record.ACCOUNT.equalsIgnoreCase (query.account))
            matches.add (c);

    // Has to come before the check of matches, which is empty in this case too and would put the
    // blame on the account.
    if (ofHost.isEmpty())
    {
        juce::Array<StoredCredential> similar;

        for (auto& c : credentials)
            if (similar.size() < 10 && isCloseTo (c.record, query.host))
                similar.add (c);

        reporter.error ("no stored credential has the host \"" + query.host + "\""
                        + (query.byGroup ? " in group \"" + query.group + "\"" : juce::String())
                        + (similar.isEmpty() ? juce::String() : "; similar ones:" + candidateLines (similar)));
        return {};
    }

    // Only reached with an account in the query, since without one each entry of ofHost is also in
    // matches.
    if (matches.isEmpty())
    {
        reporter.error ("no credential of host \"" + query.host + "\" has the account \"" + query.account
                        + "\"; the host's credentials:" + candidateLines (ofHost));
        return {};
    }

    // Comparing with the first entry is enough, as equality carries over to the rest. An empty
    // list counts as all the same, which is why exact is also tested for being empty below.
    const auto allSame = [] (const juce::Array<StoredCredential>& found) {
        for (auto& c : found)
            if (! sameCredential (c.record, found.getReference (0).record))
                return false;

        return true;
    };

    if (! allSame (matches))
    {
        // Hosts spelled differently are different credentials (other passwords): the host's
        // spelling never picks one. Accounts of one host that differ only in letter case
        // ("Me" and "me") can only be told apart by -a spelling one of them exactly.
        juce::Array<StoredCredential> exact;

        // With "Me" and "me" stored, -a me keeps only the second. The host is pinned to that of
        // the first match; oneHost then makes sure no other spelling was passed over.
        if (query.byAccount)
            for (auto& c : matches)
                if (c.record.ACCOUNT == query.account && c.record.HOST == matches.getReference (0).record.HOST)
                    exact.add (c);

        const auto oneHost = [&matches] {
            for (auto& c : matches)
                if (c.record.HOST != matches.getReference (0).record.HOST)
                    return false;

            return true;
        };

        if (! exact.isEmpty() && allSame (exact) && oneHost())
            return exact;

        reporter.error (juce::String (matches.size()) + " credentials have the host \"" + query.host + "\""
                        + (query.byAccount ? " and the account \"" + query.account + "\"" : juce::String())
                        + "; name one with -a ACCOUNT or -g GROUP:" + candidateLines (matches));
        return {};
    }

    // All copies are returned, not just the first, so that a renewal can be recorded for each of
    // them.
    return matches;
}
