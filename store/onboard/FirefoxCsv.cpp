// Quorvel — Firefox's "Export Logins" CSV: url, username, password, httpRealm, formActionOrigin, guid and three times.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/CsvHeader.h"
#include "store/onboard/CsvRecords.h"
#include "store/onboard/ForeignReaders.h"

// Reads Firefox logins in two stages run by readCsvRecords: the header callback refuses the text
// or fixes the column numbers, then each record becomes an entry. httpRealm and formActionOrigin
// are required only as the mark of this format; their contents, like those of guid and the times,
// are not copied.
ForeignReadResult readFirefoxCsv (const char* text, size_t size)
{
    ForeignReadResult result;
    int url = -1, user = -1, password = -1;

    const auto read = readCsvRecords (
        text, size,
        [&] (const juce::StringArray& header, std::vector<CsvColumn>& columns) {
            if (! csvHasColumns (header, { "url", "username", "password", "httpRealm", "formActionOrigin" }))
                return juce::Result::fail ("the file is not a Firefox logins export: its header lacks the columns"
                                           " url, username, password, httpRealm and formActionOrigin");

            url = csvColumn (header, "url");
            user = csvColumn (header, "username");
            password = csvColumn (header, "password");
            // The casts rely on the check above: a missing name would give -1, which is no index
            // into columns.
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

    if (read.failed())
        return { {}, read.getErrorMessage() };

    return result;
}
