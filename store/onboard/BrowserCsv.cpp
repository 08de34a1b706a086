// Quorvel — the shape the browsers' password CSVs share: one entry per row, from its url and username.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/CsvHeader.h"
#include "store/onboard/CsvRecords.h"
#include "store/onboard/ForeignReaders.h"

// Turns a browser's password CSV into entries through two callbacks handed to readCsvRecords: the
// first finds the column numbers in the header, the second builds one entry per record from them.
// The numbers are shared by reference and stay -1 until the header is accepted, so requiredColumns
// has to include url, username and password.
ForeignReadResult readBrowserCsv (const char* text, size_t size, std::initializer_list<const char*> requiredColumns,
                                  const juce::String& refusal)
{
    ForeignReadResult result;
    int url = -1, user = -1, password = -1;

    const auto read = readCsvRecords (
        text, size,
        [&] (const juce::StringArray& header, std::vector<CsvColumn>& columns) {
            if (! csvHasColumns (header, requiredColumns))
                return juce::Result::fail (refusal);

            url = csvColumn (header, "url");
            user = csvColumn (header, "username");
            password = csvColumn (header, "password");
            columns[(size_t) url] = CsvColumn::address;
            columns[(size_t) user] = CsvColumn::keep;
            return juce::Result::ok();
        },
        [&] (const CsvRecord& record) {
            ForeignEntry entry;
            entry.urls.add (record.fields[url]);
            entry.user = record.fields[user];
            entry.hadPassword = record.filled[(size_t) password] || record.addressHadPassword;
            entry.line = record.line;
            result.entries.push_back (std::move (entry));
        });

    // Entries gathered before the bad line are dropped too, so a failed read never hands over part
    // of a file.
    if (read.failed())
        return { {}, read.getErrorMessage() };

    return result;
}
