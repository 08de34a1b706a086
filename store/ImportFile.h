// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/Database.h"
#include <functional>

/** Largest decompressed export accepted; far above any real collection of
    credentials, and a bound on what a decompression bomb can make us allocate.
*/
constexpr size_t maxImportTextSize = 64u * 1024u * 1024u;

/** What an import came to. Every failure adds nothing; its kind tells the person
    whose fault it was, the message gives the details.
*/
struct ImportResult
{
    enum class Kind
    {
        imported,
        badFile,          // not an export file: unreadable, not zlib, not XML, ...
        tooLarge,         // decompresses to more than maxImportTextSize
        databaseFailed,   // the file was fine, the database could not store it
        cancelled         // stopped by the caller: rolled back
    };

    Kind kind = Kind::imported;
    juce::String message;

    bool wasOk() const noexcept { return kind == Kind::imported; }
    bool failed() const noexcept { return ! wasOk(); }
    const juce::String& getErrorMessage() const { return message; }
};

/** Adds every group of the file, with its credentials and renewal dates, as new
    rows, all in one transaction. A group or credential whose insert fails is
    skipped as a whole; a file that cannot be read as an export adds nothing, and
    so does a file with groups of which none could be stored.
    shouldCancel is asked before each row and before the commit; once it says yes,
    the transaction is rolled back and the result is cancelled, with
    importCancelledMessage.
*/
ImportResult importFile (qobj_db& store, const juce::File& file,
                         const std::function<bool()>& shouldCancel = {});

/** The message of a cancelled import. */
extern const char* const importCancelledMessage;
