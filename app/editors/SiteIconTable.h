// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** One site the credential editor's host field suggests: its host name and a
    small PNG picture. Sites without a picture of their own share a transparent one. */
struct site_icon_entry
{
    const char* name;
    juce::uint64 iconSize;
    const unsigned char* icon;
};

constexpr int siteIconTableSize = 548;

/** In the order the suggestions are offered; generated at build time from
    resources/sites/sites.txt. */
extern const site_icon_entry siteIconTable[siteIconTableSize];
