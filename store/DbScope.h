// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/CredentialRecord.h"
#include "store/Database.h"

//==============================================================================
/** Names what a credential-level or renewal-level operation is about: the store
    and one id. Credential operations read the id as a GID, renewal operations as
    a CID.

    The id text is always made from an integer here, because it is pasted into SQL;
    anything typed by the user is bound as a parameter instead.
*/
struct db_scope
{
    db_scope (qobj_db* store, juce::int64 idValue)
        : db (store), id (idValue)
    {
    }

    qobj_db* db = nullptr;
    juce::String id;

    //==============================================================================
    // Credentials of the group named by the scope, in CID order.
    int countCredentialsInGroup() const;
    bool credentialAt (int position, credential_record& out) const;
    juce::int64 credentialPosition (juce::int64 cid) const;
    /** Returns the new CID, or -1 on failure. */
    juce::int64 insertCredential (credential_record credential) const;
    /** Uses only the scope's store: the record names its own CID and GID. */
    bool updateCredential (credential_record credential) const;
    bool deleteCredential (credential_record credential) const;
    /** Up to ten credentials whose host or account contains the text (LIKE rules). */
    juce::Array<credential_record> searchCredentials (const juce::String& text) const;

    //==============================================================================
    // Renewal dates of the credential named by the scope, in the order recorded.
    int countRenewals() const;
    juce::String renewalAt (int position) const;
    juce::String latestRenewal() const;
    bool hasRenewal (const juce::String& date) const;
    bool insertRenewal (const juce::String& date) const;

    /** Records a date the first time it is used for this credential only, so a date
        used again does not become the latest. Only a calendar date written YYYY-MM-DD
        is recorded this way (a date in another form gives other passwords than the day
        it seems to name); anything else, the empty text too, records nothing.
        True when the date is (now) in the history.
    */
    bool recordRenewal (const juce::String& date) const;

private:
    sqlite3* connection() const noexcept { return db != nullptr ? db->connection() : nullptr; }
    sqlite3_stmt* prepare (const juce::String& sql) const;
};
