// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** One CREDENTIAL row plus the renewal date that goes with it.

    RDATE is not a column of CREDENTIAL: it carries the latest renewal date or the
    date an editor chose, and only ever reaches RENEWAL_HISTORY. A CID of 0 means
    the credential has not been stored yet.
*/
struct credential_record
{
    juce::String HOST;
    juce::String ACCOUNT;
    juce::String RDATE;
    juce::int32 COMPLEXITY = 0;
    juce::int32 PLENGTH = 0;
    juce::int32 GID = 0;
    juce::int32 CID = 0;
};
