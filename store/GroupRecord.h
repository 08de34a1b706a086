// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** One CGROUP row. A GID of 0 means the group has not been stored yet;
    NULL columns read back as 0 or empty text.
*/
struct group_record
{
    juce::int32 GID = 0;
    juce::String ICON_ID;
    juce::int32 P_GID = 0;
    juce::String TITLE;
    juce::String NOTES;
};
