// Quorvel — RFC 4180 records of another program's CSV export, read with libcsv, secrets never copied.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

/** What becomes of a column's fields. */
enum class CsvColumn
{
    keep,      // copied as text
    address,   // copied as text without the password an address may carry
    count      // never copied: only whether the field was empty is noted (passwords, notes)
};

/** One record after the header. Fields of columns that are not kept are empty text. */
struct CsvRecord
{
    juce::StringArray fields;
    std::vector<bool> filled;          // per column: the field was not empty
    bool addressHadPassword = false;   // an address column carried a password
    int line = 0;                      // the line the record starts on
};

/** Reads CSV text by RFC 4180 (fields quoted or not, quotes doubled inside quotes,
    commas and line breaks inside quotes, CR LF or LF, a UTF-8 byte-order mark) with
    the strict parser of libcsv. The first record is the header: onHeader gets its
    names and says what becomes of each column, or refuses the text. Then onRecord gets
    every record; a record with another number of fields than the header, a quote out
    of place, a quoted field never closed or text that is not UTF-8 refuses the whole
    text with the line it is on. Blank lines are passed over. The parser's buffers are
    wiped before they are released.
*/
juce::Result readCsvRecords (const char* text, size_t size,
                             const std::function<juce::Result (const juce::StringArray& header,
                                                               std::vector<CsvColumn>& columns)>& onHeader,
                             const std::function<void (const CsvRecord&)>& onRecord);
