// Quorvel — the password CSV of Chromium and Chrome: name, url, username, password and (newer) note.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/CsvHeader.h"
#include "store/onboard/CsvRecords.h"
#include "store/onboard/ForeignReaders.h"

// Reads a Chromium export by letting readCsvRecords check the header first and then push one entry
// per record, using the column numbers the header callback stored. The password and any note
// column keep the setting CsvColumn::count, so their text never reaches an entry.
ForeignReadResult readChromiumCsv (const char* text, size_t size)
{
    ForeignReadResult result;
    int url = -1, user = -1, password = -1;

    const auto read = readCsvRecords (
        text, size,
        [&] (const juce::StringArray& header, std::vector<CsvColumn>& columns) {
            if (! csvHasColumns (header, { "name", "url", "username", "password" }))
                return juce::Result::fail ("the file is not a Chromium passwords export: its header lacks the columns"
                                           " name, url, username and password");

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
            // A row with an empty password field still counts as having one when its url carried a
            // password, which was removed before the record arrived here.
            entry.hadPassword = record.filled[(size_t) password] || record.addressHadPassword;
            entry.line = record.line;
            result.entries.push_back (std::move (entry));
        });

    if (read.failed())
        return { {}, read.getErrorMessage() };

    return result;
}
