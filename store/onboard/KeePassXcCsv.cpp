// Quorvel — KeePassXC's CSV export: Group, Title, Username, Password, URL, Notes and (newer) more.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/CsvHeader.h"
#include "store/onboard/CsvRecords.h"
#include "store/onboard/ForeignReaders.h"

namespace
{
    // KeePassXC writes each entry's group as its path from the root group, root included.
    juce::StringArray groupLevels (const juce::String& path)
    {
        auto levels = juce::StringArray::fromTokens (path, "/", "");
        levels.removeEmptyStrings();

        if (! levels.isEmpty())
            levels.remove (0);

        return levels;
    }
}

ForeignReadResult readKeePassXcCsv (const char* text, size_t size)
{
    ForeignReadResult result;
    int group = -1, url = -1, user = -1, password = -1;

    const auto read = readCsvRecords (
        text, size,
        [&] (const juce::StringArray& header, std::vector<CsvColumn>& columns) {
            if (! csvHasColumns (header, { "Group", "Title", "Username", "Password", "URL" }))
                return juce::Result::fail ("the file is not a KeePassXC CSV export: its header lacks the columns"
                                           " Group, Title, Username, Password and URL");

            group = csvColumn (header, "Group");
            url = csvColumn (header, "URL");
            user = csvColumn (header, "Username");
            password = csvColumn (header, "Password");
            columns[(size_t) group] = CsvColumn::keep;
            columns[(size_t) url] = CsvColumn::address;
            columns[(size_t) user] = CsvColumn::keep;
            return juce::Result::ok();
        },
        [&] (const CsvRecord& record) {
            ForeignEntry entry;
            const auto levels = groupLevels (record.fields[group]);

            // The recycle bin is a group like any other in the export; what is in it was deleted.
            if (levels.size() > 0 && levels[0] == "Recycle Bin")
                entry.kind = ForeignKind::deleted;

            entry.folder = levels.joinIntoString ("/");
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
