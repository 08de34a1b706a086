// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** One picture of the icon catalogue. The identifier is what databases and export
    files store for a group's icon, so it never changes, whatever picture it shows.
    An empty entry (no name, no data) stands for "not found".
*/
struct icon_entry
{
    juce::String name;
    juce::String id;                 // nine lower-case hexadecimal digits
    int pickerPosition = 0;          // 1 to 21 in the group editor's grid; 0 = not offered
    const void* pngData = nullptr;   // a 100 x 100 RGBA PNG file embedded in the program
    int pngSize = 0;

    bool isEmpty() const noexcept { return name.isEmpty(); }
};

/** All 27 entries, in the catalogue's order. */
const juce::Array<icon_entry>& iconCatalogue();

/** Exact, case-sensitive matches; an empty entry when nothing matches. */
icon_entry findIconById (const juce::String& id);
icon_entry findIconByName (const juce::String& name);

/** The icon of a new group and of the tray. */
constexpr const char* newGroupIconId = "e8d162bc4";
