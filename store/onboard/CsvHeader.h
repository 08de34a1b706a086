// Quorvel — finding the columns of a CSV export by the names in its header.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <initializer_list>

/** The column of that name (letter case ignored), or -1. */
inline int csvColumn (const juce::StringArray& header, const char* name)
{
    for (int i = 0; i < header.size(); ++i)
        if (header[i].equalsIgnoreCase (name))
            return i;

    return -1;
}

/** True when the header has every one of the names. */
inline bool csvHasColumns (const juce::StringArray& header, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (csvColumn (header, name) < 0)
            return false;

    return true;
}
