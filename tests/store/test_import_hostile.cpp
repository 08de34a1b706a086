// Quorvel — hostile export files through the whole import, and the fuzzers' corpus as regression files.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_fixture.h"
#include "tests/store/fuzz/fuzz_input.h"
#include "store/ExportFileReader.h"
#include "store/ImportFile.h"
#include <algorithm>
#include <cctype>

namespace
{
    // Reserves the final size first, since some cases ask for more than a million pieces and the
    // string would otherwise be reallocated again and again.
    std::string repeat (const std::string& piece, int times)
    {
        std::string out;
        out.reserve (piece.size() * (size_t) times);

        for (int i = 0; i < times; ++i)
            out += piece;

        return out;
    }

    /** Export text around the given groups. */
    std::string exportText (const std::string& groups)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<quorvel-xml>\r\n" + groups + "</quorvel-xml>\r\n";
    }

    // Put in front of a fault in many cases, so that a valid group has already been read when the
    // error appears. A refusal must drop it as well. When imported it adds 1/1/1.
    const std::string fineGroup = "<group TITLE=\"fine\"><credential HOST=\"h\" ACCOUNT=\"a\" PLENGTH=\"16\" COMPLEXITY=\"1\">"
                                  "<renewal DATE=\"2020-01-01\"/></credential></group>";

    // The attributes go in exactly as given, without escaping, so a case can pass references or
    // omit an attribute. A file built this way that is accepted adds 2/2/1: both groups, both
    // credentials and the fine group's one renewal.
    std::string credentialWith (const std::string& attributes)
    {
        return fineGroup + "<group TITLE=\"g\"><credential " + attributes + "/></group>";
    }
}

class ImportHostileFile : public StoreTest
{
protected:
    long long count (const char* table) const
    {
        return raw->number (std::string ("SELECT COUNT(*) FROM ") + table);
    }

    // Returned as text, so it can be compared directly and a failure shows the three totals.
    std::string counts() const
    {
        return std::to_string (count ("CGROUP")) + "/" + std::to_string (count ("CREDENTIAL")) + "/"
             + std::to_string (count ("RENEWAL_HISTORY"));
    }

    juce::File write (const juce::MemoryBlock& data)
    {
        const auto f = temp.folder.getChildFile ("hostile.quorvel_export");
        // create() leaves an existing file as it is, so without this an empty input would be
        // tested with the contents of the previous case.
        f.deleteFile();
        EXPECT_TRUE (data.isEmpty() ? f.create().wasOk() : f.replaceWithData (data.getData(), data.getSize()));
        return f;
    }
};

TEST_F (ImportHostileFile, EachIsRefusedWholeWithItsReasonOrImportedAsWritten)
{
    // Exactly one of refusal and added is set, and it decides which branch of the loop checks the
    // case. A refusal is matched as a part of the error message.
    struct Case
    {
        const char* what;
        std::string text;
        const char* refusal;   // null: imported
        const char* added;     // groups/credentials/renewals added when imported
    };

    // Limits are tested from both sides: 2147483648 and -2147483649 lie one beyond the int range
    // and are refused, while its two ends are imported, and 1024 bytes pass where 1025 don't.
    // Decimal 57343 is the surrogate U+DFFF, 1114112 is 0x110000, and the bytes ed a0 80 are
    // U+D800 written as UTF-8. In the deep nesting cases the expected text tells a depth refusal
    // from a syntax error.
    const Case cases[] = {
        // Nesting a recursive reader would follow until its stack ran out, hidden from a
        // hand-written pre-scan in several ways.
        { "quote in a comment inside a tag", "<quorvel-xml>" + repeat ("<a <!--\"-->>", 40000),
          "not XML", nullptr },
        { "quote in an attribute, comment with a quote", "<quorvel-xml>" + repeat ("<a b='\"'><!-- \" -->", 40000) + repeat ("</a>", 40000) + "</quorvel-xml>",
          "nested too deeply", nullptr },
        { "<!--> comments 40,000 deep", "<quorvel-xml>" + repeat ("<a><!-->-->", 40000) + repeat ("</a>", 40000) + "</quorvel-xml>",
          "nested too deeply", nullptr },
        { "<?> instructions 40,000 deep", "<quorvel-xml>" + repeat ("<a><?>?>", 40000) + repeat ("</a>", 40000) + "</quorvel-xml>",
          "not XML", nullptr },
        { "instructions 40,000 deep", "<quorvel-xml>" + repeat ("<a><?x >?>", 40000) + repeat ("</a>", 40000) + "</quorvel-xml>",
          "nested too deeply", nullptr },
        { "unclosed, 200,000 deep", repeat ("<group>", 200000), "nested too deeply", nullptr },

        // A reader that looped for ever on an instruction before text.
        { "instruction then text", "<r><?x?>a</r>", nullptr, "0/0/0" },
        { "instruction then text, with a group", "<r><?x?>a<group TITLE=\"t\"/><?y?>b</r>", nullptr, "1/0/0" },

        // Time that grew with the square of the references in one value.
        { "1.28 M &amp; in one title", exportText ("<group TITLE=\"" + repeat ("&amp;", 1280000) + "\"/>"),
          nullptr, "1/0/0" },
        { "1.28 M &#38; in one title", exportText ("<group NOTES=\"" + repeat ("&#38;", 1280000) + "\"/>"),
          nullptr, "1/0/0" },

        // A reader that stepped past the end of its buffer.
        { "text ending in &#x", exportText (fineGroup) + "&#x", "not XML", nullptr },
        { "root text ending in &#x", "<quorvel-xml>" + fineGroup + "&#x", "not XML", nullptr },
        { "attribute ending in &#x", "<quorvel-xml>" + fineGroup + "<group TITLE=\"&#x", "not XML", nullptr },

        // Not well-formed, though the groups before the fault were fine.
        { "mismatched closing tag", "<quorvel-xml>" + fineGroup + "<group TITLE=\"g\"></grup></quorvel-xml>",
          "mismatched tag", nullptr },
        { "junk after the root", exportText (fineGroup) + "junk", "junk after document element", nullptr },
        { "a second root", exportText (fineGroup) + "<quorvel-xml>" + fineGroup + "</quorvel-xml>",
          "junk after document element", nullptr },

        // Characters that are no characters.
        { "reference to a surrogate", exportText (fineGroup + "<group TITLE=\"&#xD800;\"/>"),
          "reference to invalid character number", nullptr },
        { "reference to a low surrogate", exportText (fineGroup + "<group NOTES=\"a&#57343;\"/>"),
          "reference to invalid character number", nullptr },
        { "reference beyond U+10FFFF", exportText (credentialWith ("HOST=\"&#x110000;\" ACCOUNT=\"a\"")),
          "reference to invalid character number", nullptr },
        { "decimal reference beyond U+10FFFF", exportText (fineGroup + "<group TITLE=\"&#1114112;\"/>"),
          "reference to invalid character number", nullptr },
        { "encoded surrogate", exportText (fineGroup + "<group TITLE=\"\xed\xa0\x80\"/>"), "UTF-8", nullptr },

        // Numbers that would wrap.
        { "length beyond the int range", exportText (credentialWith ("HOST=\"h\" ACCOUNT=\"a\" PLENGTH=\"99999999999\"")),
          "a credential's PLENGTH is out of range", nullptr },
        { "complexity beyond the int range", exportText (credentialWith ("HOST=\"h\" ACCOUNT=\"a\" COMPLEXITY=\"2147483648\"")),
          "a credential's COMPLEXITY is out of range", nullptr },
        { "negative length beyond the int range", exportText (credentialWith ("HOST=\"h\" ACCOUNT=\"a\" PLENGTH=\"-2147483649\"")),
          "a credential's PLENGTH is out of range", nullptr },
        { "lengths at the int range's ends",
          exportText (credentialWith ("HOST=\"h\" ACCOUNT=\"a\" PLENGTH=\"2147483647\" COMPLEXITY=\"-2147483648\"")),
          nullptr, "2/2/1" },

        // Hosts and accounts that would make the generation crawl.
        { "host of 1025 bytes", exportText (credentialWith ("HOST=\"" + std::string (1025, 'h') + "\" ACCOUNT=\"a\"")),
          "a credential's host is longer than 1024 bytes", nullptr },
        { "account of 128 KB", exportText (credentialWith ("HOST=\"h\" ACCOUNT=\"" + std::string (128 * 1024, 'a') + "\"")),
          "a credential's account is longer than 1024 bytes", nullptr },
        { "host and account of 1024 bytes",
          exportText (credentialWith ("HOST=\"" + std::string (1024, 'h') + "\" ACCOUNT=\"" + std::string (1024, 'a') + "\"")),
          nullptr, "2/2/1" },

        // Declarations: entity expansion, external files.
        { "document type alone", "<!DOCTYPE quorvel-xml><quorvel-xml>" + fineGroup + "</quorvel-xml>",
          "the file declares a document type", nullptr },
        { "external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><group TITLE=\"&x;\"/></r>",
          "the file declares a document type", nullptr },
        { "undeclared entity", exportText ("<group TITLE=\"&lol;\"/>"), "undefined entity", nullptr },
        { "control character reference", exportText (fineGroup + "<group TITLE=\"&#1;\"/>"),
          "reference to invalid character number", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = counts();
        // The text is compressed properly for each case, so "junk" here follows the XML root and
        // not the zlib stream, and the refusal has to come from reading the text.
        const auto result = importFile (store, write (deflateText (c.text)));

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (result.kind, ImportResult::Kind::badFile) << result.getErrorMessage();
            EXPECT_TRUE (result.getErrorMessage().startsWith ("Nothing was imported: ")) << result.getErrorMessage();
            EXPECT_TRUE (result.getErrorMessage().contains (c.refusal)) << result.getErrorMessage();
            // A refused file needs no cleaning up, since this check demands that it added nothing.
            EXPECT_EQ (counts(), before);
        }
        else
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            // The totals have to be read before the rows are deleted, and the check comes after
            // the deletion, so a failing case still leaves a clean store for the next.
            const auto groups = count ("CGROUP"), credentials = count ("CREDENTIAL"), renewals = count ("RENEWAL_HISTORY");
            // Renewals go first, then credentials, then groups, so that no row is left pointing at
            // a deleted one. The six default groups stay, which is why 6 is subtracted below.
            raw->exec ("DELETE FROM RENEWAL_HISTORY; DELETE FROM CREDENTIAL; DELETE FROM CGROUP WHERE GID > 6");
            EXPECT_EQ (std::to_string (groups - 6) + "/" + std::to_string (credentials) + "/" + std::to_string (renewals),
                       c.added);
        }

        EXPECT_FALSE (store.isInTransaction());
    }

    // The title of 1.28 M references came in whole.
    ASSERT_TRUE (importFile (store, write (deflateText (exportText ("<group TITLE=\"" + repeat ("&amp;", 1280000) + "\"/>")))).wasOk());
    // Each reference becomes a single &, so 1,280,000 references give as many characters. The next
    // check shows that no other character got in.
    EXPECT_EQ (raw->value ("SELECT length(TITLE) FROM CGROUP WHERE GID > 6"), "1280000");
    EXPECT_EQ (raw->value ("SELECT TITLE FROM CGROUP WHERE GID > 6").find_first_not_of ('&'), std::string::npos);
}

//==============================================================================
namespace
{
    /** The seed corpus and what the fuzzers found, each file a fuzz input. */
    std::vector<std::string> corpusFiles()
    {
        std::vector<std::string> names;
        // The test data folder comes from the build as a macro. Names are kept relative to its
        // fuzz folder, so "seeds" or "regressions" stays part of each name and the test can find
        // the file again.
        const juce::File fuzz (juce::String (QUORVEL_STORE_TEST_DATA) + "/fuzz");

        for (const char* folder : { "seeds", "regressions" })
            for (const auto& f : fuzz.getChildFile (folder).findChildFiles (juce::File::findFiles, false))
                names.push_back (f.getRelativePathFrom (fuzz).toStdString());

        // The order of a directory listing isn't guaranteed. Sorting keeps the order of the tests
        // the same on every machine.
        std::sort (names.begin(), names.end());
        return names;
    }
}

// Takes counts() and write() from the hostile file fixture and adds the corpus file's name as the
// parameter.
class ImportCorpusFile : public ImportHostileFile, public testing::WithParamInterface<std::string>
{};

// The corpus doesn't say which inputs are valid, so either outcome is accepted. What is checked
// holds for both: a refusal leaves nothing behind, and the transaction is closed.
TEST_P (ImportCorpusFile, IsReadOrRefusedAndImportedOrRefusedWhole)
{
    juce::MemoryBlock input;
    ASSERT_TRUE (juce::File (juce::String (QUORVEL_STORE_TEST_DATA) + "/fuzz/" + GetParam()).loadFileAsData (input));
    const auto* bytes = static_cast<const uint8_t*> (input.getData());

    // The reader over the bytes as text, as the reader's fuzz target sees them.
    std::vector<ExportGroup> groups;
    const auto read = readExportText (static_cast<const char*> (input.getData()), input.getSize(), groups);
    // A failed read must hand back no groups, even if some were complete before the fault, or a
    // caller could store half a file.
    EXPECT_TRUE (read.wasOk() || groups.empty());

    // The whole import, as the import's fuzz target sees them.
    const auto before = counts();
    // The same bytes are used a second time, now turned into an export file, so one corpus file
    // exercises both the reader alone and the import with its decompression.
    const auto result = importFile (store, write (exportFileFromFuzzInput (bytes, input.getSize())));

    if (result.failed())
    {
        // Bad input may be refused as bad or as too large. A database failure would mean that the
        // contents got as far as the store before they were found wanting.
        EXPECT_NE (result.kind, ImportResult::Kind::databaseFailed) << result.getErrorMessage();
        EXPECT_EQ (counts(), before) << result.getErrorMessage();
    }

    EXPECT_FALSE (store.isInTransaction());
}

INSTANTIATE_TEST_SUITE_P (Corpus, ImportCorpusFile, testing::ValuesIn (corpusFiles()),
                          [] (const testing::TestParamInfo<std::string>& file)
                          {
                              // Google Test allows only letters, digits and underscores in these
                              // names, so "seeds/a-1.xml" becomes "seeds_a_1_xml". Names must also
                              // be unique: two corpus files that differ only in punctuation would
                              // clash. The cast below is needed because isalnum() is undefined for
                              // negative char values.
                              auto name = file.param;

                              for (auto& c : name)
                                  if (! std::isalnum ((unsigned char) c))
                                      c = '_';

                              return name;
                          });
