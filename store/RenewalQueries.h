// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-store reads of the renewal history.
#pragma once

#include "store/Database.h"
#include <map>

/** The latest recorded renewal date (the last one added, as stored) of every
    credential that has one, by CID, across all groups. One query; empty on any
    failure. */
std::map<juce::int64, juce::String> latestRenewalOfEachCredential (qobj_db& store);
