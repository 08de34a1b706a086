// Quorvel — the formats of other programs' exports: their names, telling them apart, reading a file of one.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/onboard/ForeignEntry.h"
#include <optional>

/** "firefox", "chromium", "keepassxc-csv", "keepass-xml", "bitwarden": the names the
    command line takes.
*/
juce::String foreignFormatKey (ForeignFormat format);
std::optional<ForeignFormat> foreignFormatFromKey (const juce::String& key);

/** "Firefox logins (CSV)" and the like, for people. */
juce::String foreignFormatTitle (ForeignFormat format);

/** The program that wrote it: "Firefox", "Chromium", "KeePassXC", "KeePass", "Bitwarden";
    the group its entries without folder go to unless the person chooses another.
*/
juce::String foreignProgramName (ForeignFormat format);

/** The format the text is in, from its structure (JSON, XML) or its CSV header. */
std::optional<ForeignFormat> detectForeignFormat (const char* text, size_t size);

/** What reading a file came to. */
struct ForeignFileRead
{
    ForeignFormat format = ForeignFormat::firefox;
    std::vector<ForeignEntry> entries;
    juce::String error;   // empty when read
    bool tooLarge = false;

    bool failed() const noexcept { return error.isNotEmpty(); }
};

/** Reads a file (at most maxImportTextSize bytes) in the chosen format, or in the one
    it is recognised as when none is chosen. A file recognised as another format than
    the chosen one is refused, saying which it looks like. The file's bytes are held in
    wiped memory and dropped before this returns.
*/
ForeignFileRead readForeignFile (const juce::File& file, std::optional<ForeignFormat> chosen);
