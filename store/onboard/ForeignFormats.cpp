// Quorvel — the formats of other programs' exports: their names, telling them apart, reading a file of one.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignFormats.h"
#include "store/ImportFile.h"
#include "store/onboard/CsvHeader.h"
#include "store/onboard/ForeignReaders.h"
#include "store/onboard/ForeignText.h"

// Names the known export formats, recognises one from the start of a text, and reads a file into
// entries. readForeignFile ties these together: it loads the bytes, compares the recognised format
// with the chosen one, and passes the text on to be read in the format settled on. A new format
// needs a case in each switch here and a place in allForeignFormats, which foreignFormatFromKey
// searches.
juce::String foreignFormatKey (ForeignFormat format)
{
    switch (format)
    {
        case ForeignFormat::firefox: return "firefox";
        case ForeignFormat::chromium: return "chromium";
        case ForeignFormat::keepassxcCsv: return "keepassxc-csv";
        case ForeignFormat::keepassXml: return "keepass-xml";
        case ForeignFormat::bitwarden: return "bitwarden";
    }

    return {};
}

std::optional<ForeignFormat> foreignFormatFromKey (const juce::String& key)
{
    // Compares with the keys foreignFormatKey gives, so the two directions cannot drift apart;
    // letter case counts, and "Firefox" finds nothing.
    for (auto format : allForeignFormats)
        if (foreignFormatKey (format) == key)
            return format;

    return std::nullopt;
}

juce::String foreignFormatTitle (ForeignFormat format)
{
    switch (format)
    {
        case ForeignFormat::firefox: return "Firefox logins (CSV)";
        case ForeignFormat::chromium: return "Chromium or Chrome passwords (CSV)";
        case ForeignFormat::keepassxcCsv: return "KeePassXC (CSV)";
        case ForeignFormat::keepassXml: return "KeePass 2 (XML)";
        case ForeignFormat::bitwarden: return "Bitwarden (JSON, unencrypted)";
    }

    return {};
}

juce::String foreignProgramName (ForeignFormat format)
{
    switch (format)
    {
        case ForeignFormat::firefox: return "Firefox";
        case ForeignFormat::chromium: return "Chromium";
        case ForeignFormat::keepassxcCsv: return "KeePassXC";
        case ForeignFormat::keepassXml: return "KeePass";
        case ForeignFormat::bitwarden: return "Bitwarden";
    }

    return {};
}

std::optional<ForeignFormat> detectForeignFormat (const char* text, size_t size)
{
    size_t i = byteOrderMarkSize (text, size);

    while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;

    if (i == size)
        return std::nullopt;

    // The first character decides alone: any text starting with a brace is taken for Bitwarden,
    // with an angle bracket for KeePass.
    if (text[i] == '{')
        return ForeignFormat::bitwarden;

    if (text[i] == '<')
        return ForeignFormat::keepassXml;

    // A CSV header: names without commas, quotes or line breaks in any of these formats.
    size_t end = i;

    // The limit keeps the scan short for a text without line breaks; only the first 4096 bytes
    // from the first visible character are then split into names.
    while (end < size && end - i < 4096 && text[end] != '\n' && text[end] != '\r')
        ++end;

    juce::StringArray header;

    for (auto& name : juce::StringArray::fromTokens (juce::String::fromUTF8 (text + i, (int) (end - i)), ",", ""))
        header.add (name.trim().unquoted().trim());

    // Letter case is ignored, so url, username and password match all three CSV formats; what
    // tells them apart is httpRealm and formActionOrigin, then Group and Title, then name.
    if (csvHasColumns (header, { "url", "username", "password", "httpRealm", "formActionOrigin" }))
        return ForeignFormat::firefox;

    if (csvHasColumns (header, { "Group", "Title", "Username", "Password", "URL" }))
        return ForeignFormat::keepassxcCsv;

    if (csvHasColumns (header, { "name", "url", "username", "password" }))
        return ForeignFormat::chromium;

    return std::nullopt;
}

ForeignFileRead readForeignFile (const juce::File& file, std::optional<ForeignFormat> chosen)
{
    ForeignFileRead result;
    secure_buffer bytes;
    const auto loaded = loadForeignFile (file, maxImportTextSize, bytes);

    if (loaded.failed())
    {
        result.error = loaded.getErrorMessage();
        // Depends on the wording of loadForeignFile's message: if that changes, tooLarge stays
        // false.
        result.tooLarge = result.error.startsWith ("the file is larger");
        return result;
    }

    const auto* text = reinterpret_cast<const char*> (bytes->data);
    const size_t size = bytes->length;
    const auto detected = detectForeignFormat (text, size);

    // Refuses only when both are known and differ. With a chosen format and a text not recognised,
    // the text is still read in the chosen format, and that reading gives the verdict.
    if (chosen.has_value() && detected.has_value() && *chosen != *detected)
    {
        result.format = *chosen;
        result.error = "the file is not a " + foreignFormatTitle (*chosen) + " export: it looks like a "
                     + foreignFormatTitle (*detected) + " export";
        return result;
    }

    if (! chosen.has_value() && ! detected.has_value())
    {
        result.error = "the file is in none of the formats that can be read (Firefox, Chromium, KeePassXC, KeePass, "
                       "Bitwarden): line 1 is no header or document start of theirs";
        return result;
    }

    // If none was chosen, detected has a value here, as the check above returned otherwise.
    result.format = chosen.has_value() ? *chosen : *detected;
    auto read = readForeignText (result.format, text, size);
    result.entries = std::move (read.entries);
    result.error = read.error;
    return result;
}
