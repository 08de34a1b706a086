// Quorvel — one entry of another program's export, as its reader leaves it: never its password.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** The export files of other programs that can be read. */
enum class ForeignFormat
{
    firefox,        // "Export Logins" CSV
    chromium,       // the password CSV of Chromium and Chrome
    keepassxcCsv,   // KeePassXC's CSV export
    keepassXml,     // KeePass 2 XML export
    bitwarden       // Bitwarden's unencrypted JSON export
};

inline constexpr ForeignFormat allForeignFormats[] = { ForeignFormat::firefox, ForeignFormat::chromium,
                                                       ForeignFormat::keepassxcCsv, ForeignFormat::keepassXml,
                                                       ForeignFormat::bitwarden };

/** What an entry is, as far as its source says. */
enum class ForeignKind
{
    login,    // may carry a web address and a user name
    other,    // a note, card, identity or anything else without one
    deleted   // in the source's recycle bin
};

/** One entry of the source. The readers never copy a password: they only note whether
    there was one (the password column, or a password inside the address), and the
    address keeps its user name but not that password.
*/
struct ForeignEntry
{
    ForeignKind kind = ForeignKind::login;

    /** Every address the entry has, the main one first. */
    juce::StringArray urls;
    juce::String user;

    /** The source's folder or group, its levels joined by "/"; empty: none. */
    juce::String folder;

    bool hadPassword = false;

    /** Where the entry starts in the file (line, from 1), for the messages. */
    int line = 0;
};

/** What a reader came to: the entries, or why the file was refused (then no entries). */
struct ForeignReadResult
{
    std::vector<ForeignEntry> entries;
    juce::String error;

    bool failed() const noexcept { return error.isNotEmpty(); }
};
