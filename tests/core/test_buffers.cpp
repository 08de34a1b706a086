// SPDX-License-Identifier: GPL-3.0-or-later
// Byte buffers, hex texts and the trace log.
#include "tests/core/core_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

TEST (Buffers, NewBufferIsZeroFilledAndEmptyHasNoBytes)
{
    buffer_ptr empty (byte_buffer_new (0));
    EXPECT_EQ (empty->length, 0u);
    EXPECT_EQ (empty->data, nullptr);
    // Calls the core function directly, because the to_hex() helper would turn this null into an
    // empty string.
    EXPECT_EQ (byte_buffer_to_hex (empty.get()), nullptr);

    buffer_ptr eight (byte_buffer_new (8));
    EXPECT_EQ (to_hex (eight.get()), "0000000000000000");
}

TEST (Buffers, FromHexAcceptsBothCasesAndRejectsBadText)
{
    EXPECT_EQ (to_hex (from_hex ("00FF").get()), "00ff");
    EXPECT_EQ (to_hex (from_hex ("aBcD01").get()), "abcd01");

    // Odd length, no text, a bad digit in either half of a pair, and a trailing space. Rejection
    // gives an empty buffer rather than null, which is why the length can be read at once.
    for (const char* bad : { "abc", "", "0g", "g0", "zz", "0 " })
        EXPECT_EQ (from_hex (bad)->length, 0u) << bad;
}

TEST (Buffers, EqualNoCase)
{
    EXPECT_TRUE (buffers_equal_nocase (from_text ("AB12").get(), from_text ("ab12").get()));
    // 0x41 and 0x61 are 'A' and 'a': case is ignored by byte value, however the buffer was made.
    EXPECT_TRUE (buffers_equal_nocase (from_hex ("41").get(), from_hex ("61").get()));
    EXPECT_TRUE (buffers_equal_nocase (from_text ("").get(), from_text ("").get()));
    EXPECT_FALSE (buffers_equal_nocase (from_text ("ab").get(), from_text ("abc").get()));
    // '[' (0x5B) and '{' (0x7B) differ by 0x20, just as upper and lower case letters do, so
    // folding must be limited to letters.
    EXPECT_FALSE (buffers_equal_nocase (from_text ("a[").get(), from_text ("a{").get()));
}

TEST (Buffers, CopyDoesNotShareBytes)
{
    buffer_ptr a = from_text ("secret");
    buffer_ptr b (byte_buffer_copy (a.get()));
    b->data[0] = 'S';
    EXPECT_EQ (a->data[0], 's');
}

TEST (Texts, TraceHexAndShortening)
{
    // The remaining 44 bytes are zero. 46 bytes give 92 digits, the shortest text this test
    // expects to be shortened.
    const uint8_t bytes[46] = { 0xde, 0xad };
    char* hex = trace_hex (bytes, 46);
    EXPECT_EQ (std::string (hex).size(), 92u);
    char* shortened = shorten_text (hex);
    // Keeps the first 43 and the last 44 characters: with the three dots that makes 90, and five
    // digits from the middle are lost.
    const std::string expected = std::string (hex).substr (0, 43) + "..." + std::string (hex).substr (92 - 44);
    EXPECT_EQ (std::string (shortened), expected);
    EXPECT_EQ (std::string (shortened).size(), 90u);
    q_free (hex);
    q_free (shortened);

    // Lengths of zero and below give a fixed wording, which is released with q_free like any other
    // result.
    char* zero = trace_hex (bytes, 0);
    EXPECT_STREQ (zero, "ZERO LENGTH");
    q_free (zero);
    char* negative = trace_hex (bytes, -1);
    EXPECT_STREQ (negative, "NEGATIVE LENGTH");
    q_free (negative);

    // One character below the 92 above, and the text comes back unchanged, still as a string the
    // caller must free.
    const std::string ninety_one (91, 'x');
    char* same = shorten_text (ninety_one.c_str());
    EXPECT_EQ (std::string (same), ninety_one);
    q_free (same);
}

TEST (Texts, Concat)
{
    // The first argument is the number of texts that follow; it must match them, as a variadic
    // function cannot count its arguments.
    char* text = concat_texts (3, "a", "", "bc");
    EXPECT_STREQ (text, "abc");
    q_free (text);
}

namespace
{
std::vector<std::string> read_lines (const std::string& path)
{
    std::ifstream in (path);
    std::vector<std::string> lines;
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

// Sends the log to a temporary file for the length of one test. The log file and level are
// globals, so the destructor puts the level back and clears the file pointer for the tests that
// follow.
struct log_capture
{
    std::string path = testing::TempDir() + "quorvel_log_test.log";
    // Initialised before the constructor body, and so before a test can change the level.
    int saved_level = log_level;

    log_capture() { open_debug_file (path.c_str()); }
    ~log_capture()
    {
        // Closed before it is removed, since Windows does not normally delete an open file.
        std::fclose (debug_file);
        debug_file = nullptr;
        log_level = saved_level;
        std::remove (path.c_str());
    }
    std::vector<std::string> lines()
    {
        // The file is read back through a second stream, which would miss lines still held in the
        // first one's buffer.
        std::fflush (debug_file);
        return read_lines (path);
    }
};
} // namespace

TEST (Log, LevelsAndDataLines)
{
    log_capture capture;
    const uint8_t bytes[3] = { 1, 2, 255 };

    log_level = 0;
    core_log (1, "CORE", bytes, 3, log_data_form::hex, "off");
    EXPECT_TRUE (capture.lines().empty());

    log_level = 2;
    // Level 3 is above the current 2, so this call leaves no line.
    core_log (3, "CORE", bytes, 3, log_data_form::hex, "skipped");
    core_log (2, "CORE", bytes, 3, log_data_form::hex, "shown %d", 7);
    core_log (2, "CORE", bytes, 3, log_data_form::count_only, "secret");
    core_log (2, "CORE", bytes, 0, log_data_form::hex, "empty");
    core_log (2, "CORE", nullptr, 0, log_data_form::hex, "message only");

    const auto lines = capture.lines();
    // Three calls with data write a message line and a data line each, and the one with a null
    // pointer writes its message alone: 3 * 2 + 1 = 7. The assertion stops the test before a
    // missing line is indexed.
    ASSERT_EQ (lines.size(), 7u);
    EXPECT_EQ (lines[0].substr (0, 2), "> ");
    EXPECT_NE (lines[0].find (" [CORE] shown 7"), std::string::npos);
    EXPECT_EQ (lines[1], "> [0102ff]:3");
    // count_only leaves the bytes out but still gives their number.
    EXPECT_EQ (lines[3], "> []:3");
    EXPECT_EQ (lines[5], "> [ZERO LENGTH]:0");
    EXPECT_NE (lines[6].find ("message only"), std::string::npos);
}

TEST (Log, ReportsAreLevelTwoLines)
{
    log_capture capture;
    log_level = 2;
    testing::internal::CaptureStdout();
    report_action ("act %d", 1);
    report_success ("ok");
    report_warning ("careful");
    const std::string out = testing::internal::GetCapturedStdout();

    // Each report goes both to standard output and to the log, with a different prefix in each.
    EXPECT_EQ (out, "[*] act 1\n[+] ok\n[!] WARNING: careful\n");
    const auto lines = capture.lines();
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_NE (lines[0].find ("[CORE] ACTF:act 1"), std::string::npos);
    EXPECT_NE (lines[1].find ("[CORE] OKF:ok"), std::string::npos);
    EXPECT_NE (lines[2].find ("[CORE] WARNF:careful"), std::string::npos);
}

TEST (Log, FatalReportEndsWithStatusOne)
{
    // The call runs in a child process, so its exit does not end the test run. The empty pattern
    // accepts any error output.
    EXPECT_EXIT (report_fatal ("routine", "Source/common", "Boom %d", 5), testing::ExitedWithCode (1), "");
}

namespace
{
// Like the desktop's generation worker: a static object whose destructor joins the thread.
struct joined_at_exit
{
    std::thread worker;
    ~joined_at_exit()
    {
        // Destroying a std::thread that is still joinable terminates the program. A thread cannot
        // join itself either, so this destructor must not run on the worker.
        if (worker.joinable())
            worker.join();
    }
};

[[noreturn]] void fatal_report_on_a_worker (const std::string& output_path)
{
    // A file makes standard output fully buffered: only an explicit flush saves the report.
    if (std::freopen (output_path.c_str(), "w", stdout) == nullptr)
        std::_Exit (3);

    // Static, so that a normal exit() would run its destructor, whichever thread called it.
    static joined_at_exit holder;
    holder.worker = std::thread ([] { report_fatal ("worker", "Source/common", "Boom on a worker %d", 7); });
    holder.worker.join();
    // Reached only if the report returns. Status 4, like 3 above, differs from the expected 1, and
    // _Exit skips static destructors.
    std::_Exit (4);
}

std::string read_file (const std::string& path)
{
    // Text mode: the report is a text stream, whose line ends Windows writes as CR LF.
    std::ifstream in (path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST (LogDeathTest, FatalReportOnAWorkerThreadEndsWithStatusOneNotASignal)
{
    // This style starts the test program afresh for the child instead of only forking, which suits
    // code that uses threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const std::string output_path = testing::TempDir() + "quorvel_fatal_on_worker.txt";
    std::remove (output_path.c_str());

    EXPECT_EXIT (fatal_report_on_a_worker (output_path), testing::ExitedWithCode (1), "");
    // The leading escape sequence makes the terminal cursor visible again. No line end follows the
    // message, so the text matches only if the report was flushed in full.
    EXPECT_EQ (read_file (output_path), "\x1b[?25h\n[-] Boom on a worker 7");
    std::remove (output_path.c_str());
}
