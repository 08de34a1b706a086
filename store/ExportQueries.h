// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/CredentialRecord.h"
#include "store/Database.h"
#include <map>

/** Whole-group reads for the export. Each is one query, so exporting a group costs
    two table scans however many credentials and dates it has.
*/

/** The group's credentials in CID order, with empty RDATE; empty on any failure. */
juce::Array<credential_record> credentialsOfGroup (qobj_db& store, juce::int64 gid);

/** For each credential of the group that has dates, its dates in RDHID order. */
std::map<juce::int64, juce::StringArray> renewalsOfGroup (qobj_db& store, juce::int64 gid);
