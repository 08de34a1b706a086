// Quorvel — RFC 4180 records of another program's CSV export, read with libcsv, secrets never copied.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/CsvRecords.h"
#include "store/onboard/ForeignText.h"
#include "store/onboard/HostFromUrl.h"
#include "store/onboard/WipingHeap.h"
#include <csv.h>

namespace
{
    // The state shared by libcsv's callbacks while one text is read. field collects the fields of
    // the current record, endRecord judges the finished record and hands it to onHeader or
    // onRecord, and startRecord empties it for the next. The first record that is not blank is the
    // header; it fixes headerSize and columns, which later records are measured against. Once
    // error is set, later callbacks store and deliver nothing, and readCsvRecords turns it into
    // the result.
    struct Reading
    {
        std::function<juce::Result (const juce::StringArray&, std::vector<CsvColumn>&)> onHeader;
        std::function<void (const CsvRecord&)> onRecord;

        bool haveHeader = false;
        int headerSize = 0;
        std::vector<CsvColumn> columns;
        CsvRecord record;
        int fieldCount = 0;
        int line = 1;
        bool inRecord = false;
        juce::String error;

        void field (const char* data, size_t size)
        {
            if (error.isNotEmpty())
                return;

            const auto column = fieldCount++;

            if (! haveHeader)
            {
                record.fields.add (juce::String::fromUTF8 (data, (int) size).trim());
                return;
            }

            // A surplus field is counted but not stored: under a header of 4, a row of 6 fills 4
            // columns, and endRecord refuses it naming 6.
            if (column >= headerSize)
                return;

            // Noted for each column, so a password column tells whether it held something though
            // its text is not copied.
            record.filled[(size_t) column] = size > 0;

            if (columns[(size_t) column] == CsvColumn::keep)
            {
                record.fields.set (column, juce::String::fromUTF8 (data, (int) size));
            }
            else if (columns[(size_t) column] == CsvColumn::address)
            {
                bool hadPassword = false;
                record.fields.set (column, urlWithoutPassword (data, size, hadPassword));
                record.addressHadPassword = record.addressHadPassword || hadPassword;
            }
        }

        void endRecord()
        {
            inRecord = false;

            if (error.isNotEmpty())
                return;

            // A line of blanks is no record.
            const bool blank = fieldCount == 1 && ! haveHeader ? record.fields[0].isEmpty()
                                                               : fieldCount == 1 && ! record.filled[0];

            // One empty field alone is passed over whatever the header's width, so a row holding
            // only "" under a header of 4 raises no error about the count.
            if (! blank)
            {
                if (! haveHeader)
                {
                    headerSize = record.fields.size();
                    // Columns start as count, so one that onHeader does not name is never copied;
                    // the resize afterwards restores the length if onHeader changed it.
                    columns.assign ((size_t) headerSize, CsvColumn::count);
                    const auto accepted = onHeader (record.fields, columns);

                    if (accepted.failed())
                        error = accepted.getErrorMessage();

                    columns.resize ((size_t) headerSize, CsvColumn::count);
                    haveHeader = true;
                }
                else if (fieldCount != headerSize)
                {
                    error = "line " + juce::String (record.line) + " has " + juce::String (fieldCount)
                          + (fieldCount == 1 ? " field" : " fields") + " where the header has " + juce::String (headerSize);
                }
                else
                {
                    onRecord (record);
                }
            }

            // Comes after haveHeader is set, because startRecord shapes the next record by it. It
            // also empties the record that onRecord was given by reference, so a receiver has to
            // copy what it keeps.
            startRecord();
        }

        void startRecord()
        {
            fieldCount = 0;
            record.addressHadPassword = false;

            if (haveHeader)
            {
                record.fields.clearQuick();

                // One empty text per column lets field store by column number, and leaves the
                // columns that are not copied readable as empty.
                for (int i = 0; i < headerSize; ++i)
                    record.fields.add ({});

                record.filled.assign ((size_t) juce::jmax (1, headerSize), false);
            }
            else
            {
                record.fields.clearQuick();
                record.filled.assign (1, false);
            }
        }

        static void fieldCallback (void* data, size_t size, void* self)
        {
            static_cast<Reading*> (self)->field (static_cast<const char*> (data), size);
        }

        static void recordCallback (int, void* self) { static_cast<Reading*> (self)->endRecord(); }
    };

    /** The end of the physical line that starts at offset: after its LF, CR LF or lone CR. */
    size_t lineEnd (const char* text, size_t size, size_t offset) noexcept
    {
        for (size_t i = offset; i < size; ++i)
        {
            if (text[i] == '\n')
                return i + 1;

            // CR LF is taken as one end, or the line count would rise twice: from offset 0,
            // "a\r\nb" gives 3 and "a\rb" gives 2.
            if (text[i] == '\r')
                return i + 1 < size && text[i + 1] == '\n' ? i + 2 : i + 1;
        }

        return size;
    }

    bool blankLine (const char* text, size_t size) noexcept
    {
        for (size_t i = 0; i < size; ++i)
            if (text[i] != '\r' && text[i] != '\n')
                return false;

        return true;
    }
}

juce::Result readCsvRecords (const char* text, size_t size,
                             const std::function<juce::Result (const juce::StringArray&, std::vector<CsvColumn>&)>& onHeader,
                             const std::function<void (const CsvRecord&)>& onRecord)
{
    const auto utf8 = checkUtf8 (text, size);

    if (utf8.failed())
        return utf8;

    Reading reading;
    reading.onHeader = onHeader;
    reading.onRecord = onRecord;
    reading.startRecord();

    csv_parser parser;

    if (csv_init (&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        return juce::Result::fail ("the CSV parser cannot start");

    // The parser holds every field in turn, passwords too: its buffer is wiped when it grows and at the end.
    csv_set_realloc_func (&parser, wipingRealloc);
    csv_set_free_func (&parser, wipingFree);

    const auto finish = [&parser] (juce::Result result) {
        csv_free (&parser);
        return result;
    };

    // One physical line at a time, so that every record knows the line it starts on.
    for (size_t offset = byteOrderMarkSize (text, size); offset < size;)
    {
        const auto end = lineEnd (text, size, offset);

        if (! reading.inRecord && ! blankLine (text + offset, end - offset))
        {
            reading.inRecord = true;
            reading.record.line = reading.line;
        }

        const auto parsed = csv_parse (&parser, text + offset, end - offset, Reading::fieldCallback,
                                       Reading::recordCallback, &reading);

        // Looked at before the parser's own result, since libcsv goes on to the end of the line
        // after a callback has set an error.
        if (reading.error.isNotEmpty())
            return finish (juce::Result::fail (reading.error));

        if (parsed != end - offset)
            return finish (juce::Result::fail ("the file is not CSV: a quote out of place at "
                                               + positionAt (text, size, offset + parsed)));

        offset = end;
        ++reading.line;
    }

    // Also delivers a last record that has no line break after it, so error has to be looked at
    // once more below.
    if (csv_fini (&parser, Reading::fieldCallback, Reading::recordCallback, &reading) != 0)
        return finish (juce::Result::fail ("the file is not CSV: the quoted field of the record on line "
                                           + juce::String (reading.record.line) + " is never closed"));

    if (reading.error.isNotEmpty())
        return finish (juce::Result::fail (reading.error));

    // Also reached by a text of nothing but line breaks or a byte-order mark.
    if (! reading.haveHeader)
        return finish (juce::Result::fail ("the file is empty"));

    return finish (juce::Result::ok());
}
