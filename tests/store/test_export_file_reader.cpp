// Quorvel — tests of the export file reader: structure, chunking, strict UTF-8, numbers, refusals.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_test_support.h"
#include "store/ExportFileReader.h"
#include "tests/store/export_groups_text.h"

namespace
{
    // Carries one reading in comparable form, so that readInPieces and read can be checked by the
    // same expectations.
    struct Outcome
    {
        bool ok;
        std::string text;   // what was read, or the reason for refusing
    };

    /** Feeds the text in pieces of the given size, each handed on to the parser at once
        unless it waits for the end of a long token.
    */
    Outcome readInPieces (const std::string& text, size_t piece)
    {
        ExportTextReader reader (1);
        bool ok = true;

        // Stops at the first refused piece, and min shortens the last one: 10 bytes in pieces of 3
        // are fed as 3, 3, 3 and 1. An empty text is never fed at all, so its refusal has to come
        // from finish.
        for (size_t at = 0; ok && at < text.size(); at += piece)
            ok = reader.feed (text.data() + at, std::min (piece, text.size() - at));

        // Called only if every piece was accepted. Faults that show only at the end of the text,
        // such as an unclosed element or a letter cut in half, are reported here.
        ok = ok && reader.finish();

        if (! ok)
        {
            // Checked on every refusal, so each refused text in these tests also proves that
            // groups read before the fault are dropped and that a reason is given.
            EXPECT_TRUE (reader.getGroups().empty()) << "a refused text keeps nothing";
            EXPECT_TRUE (reader.getError().isNotEmpty());
            return { false, reader.getError().toStdString() };
        }

        EXPECT_TRUE (reader.getError().isEmpty());
        return { true, describe (reader.getGroups()) };
    }

    // The counterpart of readInPieces that hands over the whole text in one call. It returns the
    // same kind of Outcome and likewise insists that a failure leaves no groups behind.
    Outcome read (const std::string& text)
    {
        std::vector<ExportGroup> groups;
        const auto result = readExportText (text.data(), text.size(), groups);

        if (result.failed())
        {
            EXPECT_TRUE (groups.empty());
            return { false, result.getErrorMessage().toStdString() };
        }

        return { true, describe (groups) };
    }

    // Mixes letters given as character references with letters given as raw UTF-8 of two and four
    // bytes, breaks a line between two attributes, and has credentials with and without renewals
    // as well as a group without credentials.
    const std::string sample =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<quorvel-xml>\r\n"
        "  <group ICON_ID=\"b0d88b97b\" TITLE=\"Gr&#252;&#223;e &amp; &quot;co&quot;\" NOTES=\"two&#10;lines\">\r\n"
        "    <credential HOST=\"mail.example\" ACCOUNT=\"\xc3\xa9l\xc3\xa8ve \xf0\x9f\x90\x9f\" PLENGTH=\"16\"\r\n"
        "                COMPLEXITY=\"2\">\r\n"
        "      <renewal DATE=\"2016-05-01\"/>\r\n"
        "      <renewal DATE=\"2016-09-01\"/>\r\n"
        "    </credential>\r\n"
        "    <credential HOST=\"b\" ACCOUNT=\"c\" PLENGTH=\"8\" COMPLEXITY=\"3\"/>\r\n"
        "  </group>\r\n"
        "  <group ICON_ID=\"\" TITLE=\"empty\" NOTES=\"\"/>\r\n"
        "</quorvel-xml>\r\n";

    // The notation of describe: [icon|title|notes] for a group, (host|account|length|complexity)
    // for a credential and <date> for a renewal, each following its parent in document order. The
    // literal is split so that the "e" is not taken into the hex escape.
    const std::string sampleRead =
        "[b0d88b97b|Gr\xc3\xbc\xc3\x9f"
        "e & \"co\"|two\nlines]"
        "(mail.example|\xc3\xa9l\xc3\xa8ve \xf0\x9f\x90\x9f|16|2)<2016-05-01><2016-09-01>(b|c|8|3)"
        "[|empty|]";
}

// The first size passes the sample in a single piece and the others cut it up; all must give the
// same result. The casts give the list one element type, which the range-based for needs.
TEST (ExportTextReader, ReadsGroupsCredentialsAndDatesAlikeInAnyPieces)
{
    // Pieces that split every token, every character reference and every multi-byte letter.
    for (size_t piece : { sample.size(), (size_t) 1, (size_t) 2, (size_t) 3, (size_t) 7, (size_t) 64 })
    {
        SCOPED_TRACE (piece);
        const auto outcome = readInPieces (sample, piece);
        EXPECT_TRUE (outcome.ok) << outcome.text;
        EXPECT_EQ (outcome.text, sampleRead);
    }
}

TEST (ExportTextReader, KeepsOnlyElementsNamedExactlyAtTheirLevel)
{
    // Only groups directly below the root, credentials directly below a group and renewals
    // directly below a credential count. The root may have any name, here "backup". Different
    // case, a prefix, CDATA content or an extra level in between makes an element be passed over
    // along with what it contains, and unknown attributes such as OTHER are ignored.
    const std::string text = R"(<?xml version="1.0"?>
<!-- a comment --><?pi data?>
<backup>
  text <![CDATA[ <group TITLE="in CDATA"/> ]]>
  <group TITLE="one" OTHER="x">
    <credential HOST="h" ACCOUNT="a"><renewal DATE="d1"><renewal DATE="too deep"/></renewal><Renewal DATE="case"/></credential>
    <x:credential HOST="prefixed" xmlns:x="urn:x"/>
    <note><credential HOST="not a child of the group"/></note>
  </group>
  <GROUP TITLE="case"/>
  <folder><group TITLE="too deep"/></folder>
  <group TITLE="two"/>
</backup>
<!-- after -->)";

    const auto outcome = read (text);
    EXPECT_TRUE (outcome.ok) << outcome.text;
    // The credential has no PLENGTH or COMPLEXITY, and both read as 0. Missing icon and notes read
    // as empty text.
    EXPECT_EQ (outcome.text, "[|one|](h|a|0|0)<d1>[|two|]");
}

TEST (ExportTextReader, NumbersAreLeadingDigitsWithinTheIntRange)
{
    // Blanks in front are skipped, one minus is accepted, and reading ends at the first character
    // that is not a digit. No digits give 0, and so does "+5" because a plus is not accepted.
    // Leading zeros do not count towards overflow. 18446744073709551617 is 2^64 + 1 and would come
    // out as 1 if a 64-bit value were allowed to wrap.
    const struct
    {
        const char* value;
        bool ok;
        // Compared only when ok is true; the refused rows just hold 0. The smallest int is written
        // as -2147483647 - 1 because 2147483648 does not fit an int literal.
        int number;
    } cases[] = {
        { "16", true, 16 },
        { "20px", true, 20 },
        { "", true, 0 },
        { "long", true, 0 },
        { " \t 12", true, 12 },
        { "-3x", true, -3 },
        { "+5", true, 0 },
        { "-", true, 0 },
        { "0000000000000000000042", true, 42 },
        { "2147483647", true, 2147483647 },
        { "-2147483648", true, -2147483647 - 1 },
        { "2147483648", false, 0 },
        { "-2147483649", false, 0 },
        { "99999999999", false, 0 },
        { "18446744073709551617", false, 0 },
        { "99999999999999999999999999999999", false, 0 },
    };

    for (const auto& c : cases)
    {
        // Only one of the two attributes is present each time, so the other must read as 0 and the
        // error message must name the right one.
        for (const char* name : { "PLENGTH", "COMPLEXITY" })
        {
            SCOPED_TRACE (std::string (name) + "=" + c.value);
            const auto outcome = read (std::string ("<r><group><credential HOST=\"h\" ACCOUNT=\"a\" ") + name + "=\""
                                       + c.value + "\"/></group></r>");
            EXPECT_EQ (outcome.ok, c.ok) << outcome.text;

            if (! c.ok)
                EXPECT_EQ (outcome.text, std::string ("a credential's ") + name + " is out of range");
            else if (std::string (name) == "PLENGTH")
                EXPECT_EQ (outcome.text, "[||](h|a|" + std::to_string (c.number) + "|0)");
            else
                EXPECT_EQ (outcome.text, "[||](h|a|0|" + std::to_string (c.number) + ")");
        }
    }
}

TEST (ExportTextReader, HostsAndAccountsAreLimitedTo1024Bytes)
{
    const std::string atLimit (1024, 'h');
    // 512 letters of two bytes make 1024 bytes, which is just accepted. With one more byte it is
    // refused, so the limit counts bytes and not letters.
    const std::string twoByteLetters = [] { std::string s; for (int i = 0; i < 512; ++i) s += "\xc3\xa9"; return s; }();

    // Values of exactly 1024 bytes pass and 1025 are refused, for host and account separately. The
    // euro sign takes three bytes, so 342 references are the fewest that exceed the limit; 341
    // would make 1023.
    const struct
    {
        std::string host, account;
        // Null means that the text must be accepted.
        const char* refusal;
    } cases[] = {
        { atLimit, twoByteLetters, nullptr },
        { atLimit + "h", "a", "a credential's host is longer than 1024 bytes" },
        { "h", twoByteLetters + "a", "a credential's account is longer than 1024 bytes" },
        // Counted after character references are resolved: 342 of them make 1026 bytes.
        { "h", [] { std::string s; for (int i = 0; i < 342; ++i) s += "&#8364;"; return s; }(),
          "a credential's account is longer than 1024 bytes" },
    };

    for (const auto& c : cases)
    {
        const auto outcome = read ("<r><group><credential HOST=\"" + c.host + "\" ACCOUNT=\"" + c.account + "\"/></group></r>");

        if (c.refusal == nullptr)
        {
            EXPECT_TRUE (outcome.ok) << outcome.text;
            EXPECT_EQ (outcome.text, "[||](" + c.host + "|" + c.account + "|0|0)");
        }
        else
        {
            EXPECT_FALSE (outcome.ok);
            EXPECT_EQ (outcome.text, c.refusal);
        }
    }

    // A group title has no such limit.
    const auto title = read ("<r><group TITLE=\"" + std::string (5000, 't') + "\"/></r>");
    EXPECT_EQ (title.text, "[|" + std::string (5000, 't') + "|]");
}

TEST (ExportTextReader, RefusesWhatIsNotStrictUtf8XmlWithItsReason)
{
    // A complete document to which faults are appended, so that the fault lies after everything
    // has already been read well.
    const std::string good = "<r><group TITLE=\"ok\"/></r>";

    // Texts containing zero bytes are built with an explicit length, since a plain literal would
    // end at the first one: "<r>", one zero and "</r>" make 8. Encoding faults are to be reported
    // as such even where the declaration names another encoding, and a document type is refused
    // whether or not it defines anything.
    const struct
    {
        const char* what;
        std::string text;
        // Only a part of the expected message, because the reader may put more text around it.
        const char* reason;
    } cases[] = {
        { "empty", "", "the file is empty" },
        { "NUL", std::string ("<r>\0</r>", 8), "the file is not UTF-8 text" },
        { "overlong slash", "<r TITLE=\"\xc0\xaf\"/>", "the file is not UTF-8 text" },
        { "overlong three bytes", "<r TITLE=\"\xe0\x80\xaf\"/>", "the file is not UTF-8 text" },
        { "encoded surrogate", "<r TITLE=\"\xed\xa0\x80\"/>", "the file is not UTF-8 text" },
        { "beyond U+10FFFF", "<r TITLE=\"\xf4\x90\x80\x80\"/>", "the file is not UTF-8 text" },
        { "lone continuation", "<r TITLE=\"\x80\"/>", "the file is not UTF-8 text" },
        { "Latin-1 though declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r TITLE=\"\xe9\"/>",
          "the file is not UTF-8 text" },
        { "UTF-16", std::string ("\xff\xfe<\0r\0/\0>\0", 10), "the file is not UTF-8 text" },
        { "cut inside a letter", good + "\xe2\x82", "the file is not UTF-8 text" },
        { "surrogate reference", "<r><group TITLE=\"&#xD800;\"/></r>", "reference to invalid character number" },
        { "decimal surrogate", "<r><group TITLE=\"&#57343;\"/></r>", "reference to invalid character number" },
        { "beyond U+10FFFF ref", "<r><group TITLE=\"&#x110000;\"/></r>", "reference to invalid character number" },
        { "huge reference", "<r><group TITLE=\"&#99999999999999999999;\"/></r>", "reference to invalid character number" },
        { "NUL reference", "<r><group TITLE=\"&#0;\"/></r>", "reference to invalid character number" },
        { "text ends in &#x", "<r>&#x", "not XML" },
        { "attribute ends in &#x", "<r><group TITLE=\"&#x", "not XML" },
        { "unknown entity", "<r><group TITLE=\"&nbsp;\"/></r>", "undefined entity" },
        { "mismatched tag", "<r><group TITLE=\"g\"></grup></r>", "mismatched tag" },
        { "junk after the root", good + "junk", "junk after document element" },
        { "second root", good + "<r><group/></r>", "junk after document element" },
        { "unclosed", "<r><group TITLE=\"g\">", "not XML" },
        { "duplicate attribute", "<r><group TITLE=\"a\" TITLE=\"b\"/></r>", "duplicate attribute" },
        { "unquoted attribute", "<r><group TITLE=g/></r>", "not XML" },
        { "not XML at all", "hello", "not XML" },
        { "document type", "<!DOCTYPE r><r/>", "the file declares a document type" },
        { "entities", "<!DOCTYPE r [<!ENTITY e \"x\">]><r><group TITLE=\"&e;\"/></r>",
          "the file declares a document type" },
        { "external document type", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>", "the file declares a document type" },
        { "33 levels", [] { std::string s; for (int i = 0; i < 33; ++i) s += "<a>"; for (int i = 0; i < 33; ++i) s += "</a>"; return s; }(),
          "the file's elements are nested too deeply" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A size one above the length feeds the text at once, and size 1 feeds it byte by byte,
        // which splits every multi-byte sequence. The reason must be the same either way.
        for (size_t piece : { c.text.size() + 1, (size_t) 1 })
        {
            const auto outcome = readInPieces (c.text, piece);
            EXPECT_FALSE (outcome.ok) << outcome.text;
            EXPECT_NE (outcome.text.find (c.reason), std::string::npos) << outcome.text;
        }
    }

    // The same structure with the valid forms is read.
    const auto fine = read ("<r><group TITLE=\"&#xD7FF;&#xE000;&#x10FFFF;&#x1F41F;\xf4\x8f\xbf\xbf\"/></r>");
    EXPECT_TRUE (fine.ok) << fine.text;
    EXPECT_EQ (fine.text, "[|\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\xf0\x9f\x90\x9f\xf4\x8f\xbf\xbf|]");

    // The root counts as the first level, so 32 nested elements are the most that is accepted; the
    // table above refuses 33.
    std::string deepest;
    for (int i = 0; i < 32; ++i)
        deepest += "<a>";
    for (int i = 0; i < 32; ++i)
        deepest += "</a>";
    EXPECT_TRUE (read (deepest).ok) << "32 levels are still read";
}

TEST (ExportTextReader, ALongTokenInSmallPiecesIsReadWhole)
{
    // One start tag of 4 MiB arriving 1 KiB at a time: the parser must not lose or
    // repeat anything while it waits for the tag's end.
    std::string title, expected;

    // The two pieces have 9 and 7 characters, 8 on average, so 524288 rounds make 4 MiB. The
    // expected text is shorter because each "&amp;" becomes a single character.
    for (int i = 0; i < 4 * 1024 * 1024 / 8; ++i)
    {
        title += (i % 2 == 0) ? "a&amp;b-c" : "0123456";
        expected += (i % 2 == 0) ? "a&b-c" : "0123456";
    }

    // The second group shows that reading goes on correctly once the long tag is complete.
    const auto outcome = readInPieces ("<r><group TITLE=\"" + title + "\"/><group TITLE=\"after\"/></r>", 1024);
    ASSERT_TRUE (outcome.ok) << outcome.text;
    EXPECT_EQ (outcome.text, "[|" + expected + "|][|after|]");
}

TEST (ExportTextReader, ReadExportFileParsesAsItDecompresses)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("sample.quorvel_export");
    const auto compressed = deflateText (sample);
    ASSERT_TRUE (file.replaceWithData (compressed.getData(), compressed.getSize()));

    std::vector<ExportGroup> groups;
    // Starts as true so that the successful call has to clear it.
    bool tooLarge = true;
    ASSERT_TRUE (readExportFile (file, 64 * 1024 * 1024, groups, &tooLarge).wasOk());
    EXPECT_FALSE (tooLarge);
    EXPECT_EQ (describe (groups), sampleRead);

    // The limit counts decompressed bytes: one fewer than the text refuses it.
    auto result = readExportFile (file, sample.size() - 1, groups, &tooLarge);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (tooLarge);
    EXPECT_TRUE (groups.empty());
    EXPECT_TRUE (readExportFile (file, sample.size(), groups, &tooLarge).wasOk());

    // A refused text stops the reading with its own reason, not the zlib stream's.
    const auto bad = deflateText ("<r><group TITLE=\"g\"></grup></r>");
    ASSERT_TRUE (file.replaceWithData (bad.getData(), bad.getSize()));
    result = readExportFile (file, 64 * 1024 * 1024, groups, &tooLarge);
    EXPECT_FALSE (tooLarge);
    EXPECT_TRUE (result.getErrorMessage().contains ("mismatched tag")) << result.getErrorMessage();
}

TEST (ExportTextReader, ReadExportFileStopsBetweenPiecesWhenAsked)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("long.quorvel_export");
    std::string text = "<r>";

    // Makes about 2.2 million bytes of text, enough to need more than three pieces yet far below
    // the 64 MiB limit.
    for (int i = 0; i < 100000; ++i)
        text += "<group TITLE=\"" + std::to_string (i) + "\"/>";

    text += "</r>";
    const auto compressed = deflateText (text);
    ASSERT_TRUE (file.replaceWithData (compressed.getData(), compressed.getSize()));

    // Asked before every piece: stopping at the third question reads no further.
    int asked = 0;
    std::vector<ExportGroup> groups;
    // Passing null for the too-large flag is allowed. Groups from the pieces read before the third
    // question must not be handed out.
    const auto stopped = readExportFile (file, 64 * 1024 * 1024, groups, nullptr, [&asked] { return ++asked >= 3; });
    EXPECT_TRUE (stopped.failed());
    EXPECT_EQ (stopped.getErrorMessage(), "the reading was stopped");
    // Exactly three also means that the reader does not ask again after the yes.
    EXPECT_EQ (asked, 3);
    EXPECT_TRUE (groups.empty());

    // Never stopped, the same file is read whole, asked more often than that.
    asked = 0;
    ASSERT_TRUE (readExportFile (file, 64 * 1024 * 1024, groups, nullptr, [&asked] { ++asked; return false; }).wasOk());
    EXPECT_EQ (groups.size(), 100000u);
    // The last title proves that the end of the file was reached and that the order was kept.
    EXPECT_EQ (groups.back().title, "99999");
    EXPECT_GT (asked, 3);
}
