// Quorvel — reads export files strictly: the zlib stream parsed by expat as it is decompressed.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include <vector>

/** One credential element of an export file, as read. */
struct ExportCredential
{
    juce::String host, account;
    int complexity = 0, length = 0;
    juce::StringArray renewalDates;
};

/** One group element of an export file, with the credentials inside it. */
struct ExportGroup
{
    juce::String iconId, title, notes;
    std::vector<ExportCredential> credentials;
};

//==============================================================================
/**
    Parses export text handed to it piece by piece, keeping the groups, credentials
    and renewal dates it finds: the root element may have any name, its children
    named exactly "group" are groups, their children named exactly "credential"
    credentials, and theirs named exactly "renewal" renewal dates; everything else
    is passed over.

    Refuses, with a reason, text that is not strict UTF-8 or holds a NUL, XML that is
    not well-formed, any document type declaration, elements nested deeper than any
    export needs, a length or complexity beyond the int range, and a host or account
    longer than the generation accepts. Time and memory grow linearly with the text.
*/
class ExportTextReader
{
public:
    /** The parser is handed text once at least minimumPiece bytes have come since it
        last ran (tests make it small to have tokens split at every byte).
    */
    explicit ExportTextReader (size_t minimumPiece = 64 * 1024);
    ~ExportTextReader();

    /** Parses the next piece of the text; false once the text has been refused. */
    bool feed (const char* data, size_t size);

    /** Says the text is complete; false if it is refused. */
    bool finish();

    /** Why the text was refused; empty while it is not. */
    const juce::String& getError() const noexcept;

    /** What was read; complete only after finish() returned true. */
    std::vector<ExportGroup>& getGroups() noexcept;

private:
    struct Parser;
    std::unique_ptr<Parser> parser;

    JUCE_DECLARE_NON_COPYABLE (ExportTextReader)
};

/** Parses a complete text at once. */
juce::Result readExportText (const char* data, size_t size, std::vector<ExportGroup>& groups);

/** Reads a file that must hold exactly one complete zlib stream of export text,
    parsing the text as it is decompressed. Fails on anything else, and on text
    longer than maxTextBytes without reading further; tooLarge, when given, tells
    that last case apart. shouldStop, when given, is asked between pieces of the
    text; once it says yes, the reading fails. On failure the groups are left empty.
*/
juce::Result readExportFile (const juce::File& file, size_t maxTextBytes, std::vector<ExportGroup>& groups,
                             bool* tooLarge = nullptr, const std::function<bool()>& shouldStop = {});
