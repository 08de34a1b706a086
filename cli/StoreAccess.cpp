// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — opening the store and looking credentials up through its operations.
#include "cli/StoreAccess.h"
#include "store/DatabaseLocation.h"
#include "store/ExportQueries.h"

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

        if (store.groupAt (i, group))
            groups.add (group);
    }

    return groups;
}

juce::Array<group_record> groupsTitled (const juce::Array<group_record>& groups, const juce::String& title)
{
    juce::Array<group_record> titled;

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

    if (ofHost.isEmpty())
    {
        // Offer what the desktop's search box would: hosts or accounts containing the text.
        juce::Array<StoredCredential> similar;

        for (auto& c : credentials)
            if (similar.size() < 10 && query.host.isNotEmpty()
                && (c.record.HOST.containsIgnoreCase (query.host) || c.record.ACCOUNT.containsIgnoreCase (query.host)))
                similar.add (c);

        reporter.error ("no stored credential has the host \"" + query.host + "\""
                        + (query.byGroup ? " in group \"" + query.group + "\"" : juce::String())
                        + (similar.isEmpty() ? juce::String() : "; similar ones:" + candidateLines (similar)));
        return {};
    }

    if (matches.isEmpty())
    {
        reporter.error ("no credential of host \"" + query.host + "\" has the account \"" + query.account
                        + "\"; the host's credentials:" + candidateLines (ofHost));
        return {};
    }

    const auto allSame = [] (const juce::Array<StoredCredential>& found) {
        for (auto& c : found)
            if (! sameCredential (c.record, found.getReference (0).record))
                return false;

        return true;
    };

    if (! allSame (matches))
    {
        // "Me" and "me" are different credentials: the exact spelling picks one.
        juce::Array<StoredCredential> exact;

        for (auto& c : matches)
            if (c.record.HOST == query.host && (! query.byAccount || c.record.ACCOUNT == query.account))
                exact.add (c);

        if (! exact.isEmpty() && allSame (exact))
            return exact;

        reporter.error (juce::String (matches.size()) + " credentials have the host \"" + query.host + "\""
                        + (query.byAccount ? " and the account \"" + query.account + "\"" : juce::String())
                        + "; name one with -a ACCOUNT or -g GROUP:" + candidateLines (matches));
        return {};
    }

    return matches;
}
