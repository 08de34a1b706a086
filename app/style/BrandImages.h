// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** One of the two 200 x 200 pictures of the main view's buttons ("search" and
    "settings"), kept apart from the icon catalogue of groups. */
struct quorvel_brand_image
{
    const char* name = nullptr;
    const char* id = nullptr;   // first nine hex digits of the PNG's SHA-1
    int byteCount = 0;
    const char* png = nullptr;
};

/** The entry with the given name, or an empty entry. */
const quorvel_brand_image& findBrandImage (const juce::String& name);

/** Both entries, in order "search", "settings". */
juce::Array<quorvel_brand_image> allBrandImages();
