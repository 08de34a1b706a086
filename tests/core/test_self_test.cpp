// SPDX-License-Identifier: GPL-3.0-or-later
// The self-test's tables and helpers.
#include "core/self_test.h"
#include "tests/core/core_test_support.h"

#include <gtest/gtest.h>

// Pins what the self-test prints as well as what it returns. The duration and UTF-8 helpers are
// compared with fixed strings, the two vector tables are checked for shape, and the two runners
// have their standard output captured, because a true result alone would not show that rows were
// reported.
TEST (SelfTest, ElapsedTimeText)
{
    // From 60000 ms on, the fields are hours, whole minutes in total, and the seconds left:
    // 3723004 ms is 1 hour, 62 minutes and 3.004 seconds.
    const struct
    {
        uint64_t ms;
        const char* text;
    } cases[] = {
        { 0, "0.000ms" },
        { 7, "0.007ms" },
        { 1500, "1.500ms" },
        { 59999, "59.999ms" },
        { 60000, "0:1:0.000ms" },
        { 3723004, "1:62:3.004ms" }, // minutes are not reduced modulo 60
    };
    for (const auto& c : cases)
        EXPECT_EQ (format_elapsed (c.ms), c.text) << c.ms;
}

TEST (SelfTest, Utf8PrefixCountsCharacters)
{
    EXPECT_EQ (utf8_prefix ("abc", 2), "ab");
    // The bytes c2 b4 are one character, so a count of 2 gives three bytes; counting bytes would
    // cut it in half.
    EXPECT_EQ (utf8_prefix ("a\xc2\xb4z", 2), "a\xc2\xb4");
    EXPECT_EQ (utf8_prefix ("ab", 5), "ab");
    EXPECT_EQ (utf8_prefix ("ab", 0), "");
}

TEST (SelfTest, PrimitiveVectorsPassAndReportEachRow)
{
    generation_request request;
    testing::internal::CaptureStdout();
    EXPECT_TRUE (test_simple_encryptions (&request));
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_NE (out.find ("[+] Tested camellia-128-cbc encryption algorithm SUCCESFULLY\n"), std::string::npos);
    EXPECT_NE (out.find ("[+] Tested sha hash algorithm  SUCCESFULLY \n"), std::string::npos);
    size_t lines = 0;
    for (char c : out)
        lines += c == '\n';
    // The exact total catches a row that went unreported, which the two spot checks above would
    // miss.
    EXPECT_EQ (lines, 17u);
}

TEST (SelfTest, TablesHaveTheirShape)
{
    int ciphers = 0;
    for (const auto& row : simple_test_vectors)
    {
        if (row.kind == 1)
        {
            ++ciphers;
            EXPECT_EQ (std::string (row.key).size(), 32u) << row.algorithm;
            EXPECT_EQ (std::string (row.iv_source).size(), 32u) << row.algorithm;
        }
    }
    EXPECT_EQ (ciphers, 8);

    int per_level[4] = {};
    for (const auto& row : generation_test_vectors)
    {
        // The complexity is the index here, so a row's level must stay within 0 to 3.
        ++per_level[row.complexity];
        EXPECT_EQ (std::string (row.master_key).size(), 34u);
        EXPECT_FALSE (std::string (row.expected).empty()) << row.host;
    }
    EXPECT_EQ (per_level[1], 3);
    EXPECT_EQ (per_level[2], 3);
    EXPECT_EQ (per_level[3], 3);
}

TEST (SelfTest, GenerationGroupPassesOnlyWhenCharactersWereCompared)
{
    // Lengths without characters give empty passwords: equal prefixes of nothing prove nothing.
    const struct
    {
        int32_t length;
        bool passes;
    } cases[] = {
        { 16, true },
        { 5, true },
        { 20, true },
        { 0, false },
        { -4, false },
    };

    for (const auto& c : cases)
    {
        // A fresh request each round keeps one case's results out of the next.
        generation_request request;
        request.length = c.length;
        request.test_level = 1;
        testing::internal::CaptureStdout();
        const bool passed = test_password_generation (&request);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ (passed, c.passes) << c.length << "\n"
                                     << out;
        EXPECT_EQ (out.find ("[*] OK ") != std::string::npos, c.passes) << c.length;

        // The request goes out of scope each round, so what the run left in it is released here.
        byte_buffer_free_secure (request.hashed_master_key);
        byte_buffer_free (request.renewal_date);
        q_free (request.host);
        q_free (request.account);
    }
}
