// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — the desktop's database, its groups and the credential a command names.
#pragma once

#include "cli/Reporter.h"
#include "store/CredentialRecord.h"
#include "store/Database.h"
#include <memory>

/** Opens the desktop application's own database (created with its default groups
    when missing, as the desktop would); null after reporting why it cannot be opened.
*/
std::unique_ptr<qobj_db> openDesktopStore (const Reporter& reporter);

/** Every group, in the desktop's order (GID). */
juce::Array<group_record> allGroups (qobj_db& store);

/** The groups whose title equals the text, letter case ignored. Titles need not be
    unique (every import adds groups), so a title names all the groups that carry it.
*/
juce::Array<group_record> groupsTitled (const juce::Array<group_record>& groups, const juce::String& title);

//==============================================================================
struct StoredCredential
{
    credential_record record;   // RDATE holds its latest renewal date, empty when it has none
    juce::String groupTitle;
};

/** The credentials of the groups, group by group, each in CID order. Credentials
    whose group was deleted belong to no group and are not listed.
*/
juce::Array<StoredCredential> credentialsOfGroups (qobj_db& store, const juce::Array<group_record>& groups);

/** What get and renew were asked for; the account and group narrow the host. */
struct CredentialQuery
{
    juce::String host;
    juce::String account;
    juce::String group;
    bool byAccount = false;
    bool byGroup = false;
};

/** Finds the one credential the query names: the host matched whole, letter case
    ignored, as are the account and group when given. Copies of one credential (same
    host, account, complexity, length and latest date: what importing a file twice
    leaves) count as one, and all of them are returned. When several credentials
    match (hosts spelled in other letter cases among them) they are listed and none
    is taken; only accounts of one host that differ in letter case alone are told
    apart by the exact spelling given with the account. A host that matches nothing
    is reported with the close candidates. The result is then empty.
*/
juce::Array<StoredCredential> findCredential (qobj_db& store, const CredentialQuery& query, const Reporter& reporter);

/** "example.com (me)", or the host alone when the account is empty. */
juce::String describeCredential (const credential_record& record);
