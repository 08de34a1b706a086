#pragma once

#include "store/Database.h"
#include <functional>

/** Largest decompressed export accepted; far above any real collection of
    credentials, and a bound on what a decompression bomb can make us allocate.
*/
constexpr size_t maxImportTextSize = 64u * 1024u * 1024u;

/** Decompresses a file that must hold exactly one complete zlib stream. Fails on
    anything else, and on output beyond maxBytes, without reading further.
*/
juce::Result readZlibFile (const juce::File& file, juce::MemoryBlock& text, size_t maxBytes = maxImportTextSize);

/** Parses export text. Refuses what the XML reader would mishandle: bytes that are
    not UTF-8, NUL characters, document type declarations (entity expansion) and
    nesting far deeper than the format's four levels (recursion depth).
*/
std::unique_ptr<juce::XmlElement> parseExportText (const juce::MemoryBlock& text, juce::String& error);

/** What importFile() gives as its failure when shouldCancel stopped it. */
extern const char* const importCancelledMessage;

/** Adds every group of the file, with its credentials and renewal dates, as new
    rows, all in one transaction. A group or credential whose insert fails is
    skipped as a whole; a file that cannot be read as an export adds nothing.
    The result says which of the two happened, for the caller to show.
    shouldCancel is asked before each row and before the commit; once it says
    yes, the transaction is rolled back and the result is importCancelledMessage.
*/
juce::Result importFile (qobj_db& store, const juce::File& file,
                         const std::function<bool()>& shouldCancel = {});
