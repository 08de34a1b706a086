// Quorvel tests — RFC 4180 records through libcsv: quoting, line ends, byte-order mark, refusals with their line.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/CsvRecords.h"
#include <gtest/gtest.h>

namespace
{
    struct Table
    {
        juce::StringArray header;
        std::vector<juce::StringArray> rows;
        std::vector<std::vector<bool>> filled;
        std::vector<int> lines;
        std::vector<bool> addressPasswords;
    };

    /** Reads with the first column counted, the second an address, the rest kept. */
    juce::Result readTable (const std::string& text, Table& table)
    {
        return readCsvRecords (
            text.data(), text.size(),
            [&table] (const juce::StringArray& header, std::vector<CsvColumn>& columns) {
                table.header = header;
                for (size_t i = 0; i < columns.size(); ++i)
                    columns[i] = i == 0 ? CsvColumn::count : (i == 1 ? CsvColumn::address : CsvColumn::keep);
                return juce::Result::ok();
            },
            [&table] (const CsvRecord& record) {
                table.rows.push_back (record.fields);
                table.filled.push_back (record.filled);
                table.lines.push_back (record.line);
                table.addressPasswords.push_back (record.addressHadPassword);
            });
    }

    struct GoodCase
    {
        const char* name;
        std::string text;
        std::vector<std::vector<std::string>> rows;   // kept columns; the counted first column reads ""
        std::vector<int> lines;
    };

    const std::vector<GoodCase> goodCases = {
        { "plain LF", "s,u,v\nx,a,b\ny,c,d\n", { { "", "a", "b" }, { "", "c", "d" } }, { 2, 3 } },
        { "CR LF", "s,u,v\r\nx,a,b\r\ny,c,d\r\n", { { "", "a", "b" }, { "", "c", "d" } }, { 2, 3 } },
        { "lone CR", "s,u,v\rx,a,b\ry,c,d", { { "", "a", "b" }, { "", "c", "d" } }, { 2, 3 } },
        { "no final line end", "s,u,v\nx,a,b", { { "", "a", "b" } }, { 2 } },
        { "byte-order mark", "\xef\xbb\xbfs,u,v\nx,a,b\n", { { "", "a", "b" } }, { 2 } },
        { "quoted fields", "\"s\",\"u\",\"v\"\n\"x\",\"a\",\"b\"\n", { { "", "a", "b" } }, { 2 } },
        { "embedded comma", "s,u,v\nx,\"a,1\",\"b,,2\"\n", { { "", "a,1", "b,,2" } }, { 2 } },
        { "embedded quotes", "s,u,v\nx,\"say \"\"hi\"\"\",\"\"\"\"\n", { { "", "say \"hi\"", "\"" } }, { 2 } },
        { "embedded line breaks", "s,u,v\n\"x\ny\",a,\"b\r\nc\"\nz,d,e\n", { { "", "a", "b\r\nc" }, { "", "d", "e" } }, { 2, 5 } },
        { "empty fields", "s,u,v\n,,\nx,\"\",\n", { { "", "", "" }, { "", "", "" } }, { 2, 3 } },
        { "blank lines passed over", "s,u,v\n\nx,a,b\n\r\n\ny,c,d\n\n", { { "", "a", "b" }, { "", "c", "d" } }, { 3, 6 } },
        { "UTF-8 text", "s,u,v\nx,\xc3\xa9t\xc3\xa9,\xe2\x82\xac\n", { { "", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac" } }, { 2 } },
        { "header only", "s,u,v\n", {}, {} },
    };

    struct BadCase
    {
        const char* name;
        std::string text;
        const char* reason;   // a piece of the message, with the line
    };

    const std::vector<BadCase> badCases = {
        { "quote inside an unquoted field", "s,u,v\nx,a\"b,c\n", "a quote out of place at line 2" },
        { "text after a closing quote", "s,u,v\nx,\"a\"b,c\n", "a quote out of place at line 2" },
        { "quote never closed", "s,u,v\nx,a,b\ny,\"c,d\nz,e,f\n", "the quoted field of the record on line 3 is never closed" },
        { "truncated inside quotes", "s,u,v\nx,\"a", "the quoted field of the record on line 2 is never closed" },
        { "too few fields", "s,u,v\nx,a,b\ny,c\n", "line 3 has 2 fields where the header has 3" },
        { "too many fields", "s,u,v\nx,a,b,c\n", "line 2 has 4 fields where the header has 3" },
        { "a field cut by the end", "s,u,v\nx,a", "line 2 has 2 fields where the header has 3" },
        { "Latin-1 text", "s,u,v\nx,\xe9t\xe9,b\n", "not UTF-8 text (a byte at line 2, column 3)" },
        { "NUL byte", std::string ("s,u,v\nx,a,b\0\n", 13), "not UTF-8 text (a NUL byte at line 2, column 6)" },
        { "empty", "", "the file is empty" },
        { "only blank lines", "\n\r\n\n", "the file is empty" },
    };
}

TEST (CsvRecords, ReadsWhatRfc4180Allows)
{
    for (const auto& c : goodCases)
    {
        Table table;
        const auto result = readTable (c.text, table);
        ASSERT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
        EXPECT_EQ (table.header, juce::StringArray ({ "s", "u", "v" })) << c.name;
        ASSERT_EQ (table.rows.size(), c.rows.size()) << c.name;

        for (size_t r = 0; r < c.rows.size(); ++r)
        {
            for (size_t f = 0; f < 3; ++f)
                EXPECT_EQ (table.rows[r][(int) f], juce::String::fromUTF8 (c.rows[r][f].c_str())) << c.name << " row " << r;

            EXPECT_EQ (table.lines[r], c.lines[r]) << c.name << " row " << r;
        }
    }
}

TEST (CsvRecords, CountedColumnsAreNeverCopied)
{
    Table table;
    ASSERT_TRUE (readTable ("secret,url,user\n\"Csv-Secret\",https://me:Url-Secret@a.example/,me\n,b.example,you\n", table)
                     .wasOk());
    ASSERT_EQ (table.rows.size(), 2u);
    EXPECT_EQ (table.rows[0][0], "");
    EXPECT_TRUE (table.filled[0][0]);
    EXPECT_FALSE (table.filled[1][0]);
    EXPECT_EQ (table.rows[0][1], "https://me@a.example/");
    EXPECT_TRUE (table.addressPasswords[0]);
    EXPECT_FALSE (table.addressPasswords[1]);

    for (const auto& row : table.rows)
        for (const auto& field : row)
            EXPECT_FALSE (field.contains ("Secret")) << field;
}

TEST (CsvRecords, RefusesMalformedTextNamingTheLine)
{
    for (const auto& c : badCases)
    {
        Table table;
        const auto result = readTable (c.text, table);
        ASSERT_TRUE (result.failed()) << c.name;
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.name << ": " << result.getErrorMessage();
    }
}

TEST (CsvRecords, AVeryLongFieldIsReadWhole)
{
    const std::string longValue (300000, 'x');
    Table table;
    ASSERT_TRUE (readTable ("s,u,v\n\"" + std::string (200000, 'p') + "\",a," + longValue + "\nz,b,c\n", table).wasOk());
    ASSERT_EQ (table.rows.size(), 2u);
    EXPECT_EQ (table.rows[0][2].length(), 300000);
    EXPECT_EQ (table.rows[1][1], "b");
    EXPECT_EQ (table.lines[1], 3);
}

TEST (CsvRecords, TheHeaderCanRefuseTheText)
{
    const std::string text = "a,b\n1,2\n";
    int records = 0;
    const auto result = readCsvRecords (
        text.data(), text.size(),
        [] (const juce::StringArray&, std::vector<CsvColumn>&) { return juce::Result::fail ("not ours"); },
        [&records] (const CsvRecord&) { ++records; });
    EXPECT_EQ (result.getErrorMessage(), "not ours");
    EXPECT_EQ (records, 0);
}
