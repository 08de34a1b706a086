// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-store reads of the renewal history.
#pragma once

#include "store/Database.h"
#include <map>

/** The latest recorded renewal date (the last one added, as stored) of every
    credential that has one, by CID, across all groups. One query; empty on any
    failure. */
std::map<juce::int64, juce::String> latestRenewalOfEachCredential (qobj_db& store);

//==============================================================================
/** What decides whether a credential is due for renewal. */
struct CredentialRenewal
{
    bool hasDate = false;
    juce::String latestDate;      // the last one added, as stored; empty without dates
    juce::int64 recordedMs = 0;   // when the credential was recorded (UTC ms); 0 when not known
};

/** Every credential that shows in a group, by CID: its latest date and its recording
    time from the identity tables. One query; empty on any failure. */
std::map<juce::int64, CredentialRenewal> renewalOfEachCredential (qobj_db& store);

/** Gives the credentials added since the store last looked (by this program or any
    other) their identity and recording time, so that one without a date is known from
    when on it counts. Writes only when there is such a credential, and never waits:
    when another connection holds the file's write lock nothing happens, and a later
    call tries again. True when nothing is left to record. */
bool recordNewCredentialTimes (qobj_db& store, juce::int64 nowMs);
