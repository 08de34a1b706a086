// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_fixture.h"
#include "store/ExportFile.h"
#include "store/ImportFile.h"

#include <functional>

namespace
{
    // A snapshot of how many rows the three tables hold. Tests take one before an import and
    // compare it with one taken after, so a partly stored file shows up whichever table it
    // touched.
    struct Counts
    {
        long long groups, credentials, renewals;
        bool operator== (const Counts& o) const { return groups == o.groups && credentials == o.credentials && renewals == o.renewals; }
    };

    // Lets a failed EXPECT_EQ print readable totals such as 18/3/6.
    std::ostream& operator<< (std::ostream& os, const Counts& c)
    {
        return os << c.groups << "/" << c.credentials << "/" << c.renewals;
    }
}

class ImportFile : public StoreTest
{
protected:
    Counts counts() const
    {
        return { raw->number ("SELECT COUNT(*) FROM CGROUP"),
                 raw->number ("SELECT COUNT(*) FROM CREDENTIAL"),
                 raw->number ("SELECT COUNT(*) FROM RENEWAL_HISTORY") };
    }

    // Reusing a name replaces the earlier contents, which the loop over bad files relies on. The
    // checks are EXPECT and not ASSERT because a fatal assertion can only be used in a function
    // returning void.
    juce::File writeFile (const juce::String& name, const juce::MemoryBlock& data)
    {
        auto f = temp.folder.getChildFile (name);
        // JUCE deletes the file when asked to write zero bytes, so an empty file is made apart.
        f.deleteFile();
        EXPECT_TRUE (data.isEmpty() ? f.create().wasOk() : f.replaceWithData (data.getData(), data.getSize()));
        EXPECT_TRUE (f.existsAsFile());
        return f;
    }

    // The importer accepts only zlib data, as the "plain XML" case below shows, so hand-written
    // XML has to be compressed before it reaches the parser.
    juce::File writeZlibText (const juce::String& name, const std::string& text)
    {
        return writeFile (name, deflateText (text));
    }
};

TEST_F (ImportFile, ImportingTheDefaultExportAddsSixNewGroupsEachTime)
{
    // Group 4 is the default group "Forums"; its copies are looked for further down.
    const auto cid = addCredential (4, "forum.example", "me");
    db_scope (&store, cid).insertRenewal ("2016-05-01");
    db_scope (&store, cid).insertRenewal ("2016-05-01");   // same date twice: two rows

    const auto source = temp.folder.getChildFile ("defaults.quorvel_export");
    // The export is written once, before either import. Both imports therefore read the same six
    // groups, and the second doesn't pick up what the first added.
    ASSERT_TRUE (exportAllToFile (store, source));

    ASSERT_TRUE (importFile (store, source).wasOk());
    ASSERT_TRUE (importFile (store, source).wasOk());

    // Six groups, one credential and two renewals to begin with, plus the same again for each
    // import: 6 + 6 + 6, 1 + 1 + 1 and 2 + 2 + 2. Nothing is merged with an existing group of the
    // same title, and the two equal renewal dates stay two rows.
    EXPECT_EQ (counts(), (Counts { 18, 3, 6 }));
    // GIDs 7 and 12 are the first and last group of the first import, 13 and 18 those of the
    // second, which shows that the order of the file is kept. typeof() makes sure the parent is
    // stored as the integer 0 and not as NULL or text.
    EXPECT_EQ (raw->rows ("SELECT GID,TITLE,ICON_ID,typeof(P_GID),P_GID FROM CGROUP WHERE GID IN (7,12,13,18) ORDER BY GID"),
               (std::vector<std::vector<std::string>> {
                   { "7", "Social Media", "b0d88b97b", "integer", "0" }, { "12", "eMails", "c769a72fc", "integer", "0" }, { "13", "Social Media", "b0d88b97b", "integer", "0" }, { "18", "eMails", "c769a72fc", "integer", "0" } }));
    // The credential went to the imported copies of "Forums" (GID 10 and 16).
    EXPECT_EQ (raw->rows ("SELECT GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH FROM CREDENTIAL ORDER BY CID"),
               (std::vector<std::vector<std::string>> {
                   { "4", "forum.example", "me", "1", "16" }, { "10", "forum.example", "me", "1", "16" }, { "16", "forum.example", "me", "1", "16" } }));
}

TEST_F (ImportFile, AcceptsAnyRootNameAndSkipsOtherChildren)
{
    // Only "group" elements directly under the root count, with exactly that spelling, and only
    // "credential" elements inside them. The root's own name doesn't matter. Unknown elements are
    // passed over along with what they contain, so the group inside "folder" isn't found.
    const auto source = writeZlibText ("foreign", R"(<?xml version="1.0"?>
<backup>
  <group TITLE="kept one" ICON_ID="lock">
    <credential HOST="h1" ACCOUNT="a1" PLENGTH="12" COMPLEXITY="2"><renewal DATE="2001-01-01"/><note/></credential>
    <other HOST="not a credential"/>
  </group>
  <Group TITLE="wrong case"/>
  <folder><group TITLE="too deep"/></folder>
  <group TITLE="kept two"/>
</backup>)");

    ASSERT_TRUE (importFile (store, source).wasOk());

    // GID > 6 leaves out the six default groups. Attributes missing from the file arrive as empty
    // text.
    EXPECT_EQ (raw->rows ("SELECT TITLE,ICON_ID,NOTES FROM CGROUP WHERE GID > 6 ORDER BY GID"),
               (std::vector<std::vector<std::string>> { { "kept one", "lock", "" }, { "kept two", "", "" } }));
    EXPECT_EQ (raw->rows ("SELECT GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH FROM CREDENTIAL"),
               (std::vector<std::vector<std::string>> { { "7", "h1", "a1", "2", "12" } }));
    EXPECT_EQ (raw->value ("SELECT RDATE FROM RENEWAL_HISTORY"), "2001-01-01");
}

// "20px" gives 20 and "3x" gives 3, while "long", empty text and a missing attribute give 0. A
// length of 4 and a complexity of 9 are stored as written: the import doesn't clamp them.
TEST_F (ImportFile, NumbersComeFromLeadingDigitsAndMissingOnesAreZero)
{
    const auto source = writeZlibText ("numbers", R"(<quorvel-xml><group TITLE="g">
  <credential HOST="no length" ACCOUNT="a" COMPLEXITY="2"/>
  <credential HOST="trailing text" ACCOUNT="a" PLENGTH="20px" COMPLEXITY="3x"/>
  <credential HOST="not numbers" ACCOUNT="a" PLENGTH="long" COMPLEXITY=""/>
  <credential HOST="out of range" ACCOUNT="a" PLENGTH="4" COMPLEXITY="9"/>
</group></quorvel-xml>)");

    ASSERT_TRUE (importFile (store, source).wasOk());
    EXPECT_EQ (raw->rows ("SELECT HOST,PLENGTH,COMPLEXITY FROM CREDENTIAL ORDER BY CID"),
               (std::vector<std::vector<std::string>> {
                   { "no length", "0", "2" }, { "trailing text", "20", "3" }, { "not numbers", "0", "0" }, { "out of range", "4", "9" } }));
}

TEST_F (ImportFile, BadFilesAddNothingAndSayWhy)
{
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random (1234);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    const std::string goodText = "<quorvel-xml><group TITLE=\"g\"><credential HOST=\"h\" ACCOUNT=\"a\" PLENGTH=\"8\" COMPLEXITY=\"1\"/></group></quorvel-xml>";
    const auto good = deflateText (goodText);

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    // A zlib stream ends with a 4-byte checksum. Without it the compressed data is complete but
    // can't be verified, and that must count as damaged too.
    juce::MemoryBlock noTrailer (good.getData(), good.getSize() - 4);
    juce::MemoryBlock trailing (good);
    trailing.append ("junk", 4);

    // None of these elements is closed, so the text is also malformed. The expected reason is
    // "nested", which means the depth limit has to stop the parser before it reaches the end of
    // the text.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    // Expanded, this title would be 10 x 10 x 3 = 300 characters. That is far too little to hit a
    // size limit, so the refusal must come from the declaration itself.
    const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]>
<quorvel-xml><group TITLE="&lol3;"/></quorvel-xml>)";

    // Expanding this entity would never end. It must be refused for the same reason as the one
    // above, before any expansion is tried.
    const std::string selfReference = R"(<!DOCTYPE x [<!ENTITY a "&a;">]><quorvel-xml><group TITLE="&a;"/></quorvel-xml>)";

    // reason is a fragment that the error message must contain, so a file refused at the wrong
    // stage fails the test. The row with a NUL gives its length, 13 + 1 + 14 = 28, because a
    // string built from the bare literal would stop at the NUL.
    const struct
    {
        const char* name;
        juce::MemoryBlock data;
        const char* reason;
    } cases[] = {
        { "random bytes", noise, "zlib" },
        { "empty file", juce::MemoryBlock(), "zlib" },
        { "truncated zlib", truncated, "zlib" },
        { "missing trailer", noTrailer, "zlib" },
        { "bytes after stream", trailing, "after" },
        { "plain XML", juce::MemoryBlock (goodText.data(), goodText.size()), "zlib" },
        { "zlib of non-XML", deflateText ("hello, this is not XML"), "not XML" },
        { "zlib of nothing", deflateText (""), "empty" },
        { "unclosed XML", deflateText ("<quorvel-xml><group TITLE=\"g\">"), "not XML" },
        { "NUL inside", deflateText (std::string ("<quorvel-xml>\0</quorvel-xml>", 28)), "UTF-8" },
        { "not UTF-8", deflateText ("<quorvel-xml><group TITLE=\"\xff\xfe\"/></quorvel-xml>"), "UTF-8" },
        { "entity expansion", deflateText (laughs), "document type" },
        { "self reference", deflateText (selfReference), "document type" },
        { "deep nesting", deflateText (deep), "nested" },
    };

    const auto before = counts();

    for (const auto& c : cases)
    {
        // One file name serves for every row, each write replacing the file of the row before.
        const auto result = importFile (store, writeFile ("bad", c.data));
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_EQ (result.kind, ImportResult::Kind::badFile) << c.name;
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Nothing was imported")) << c.name << ": " << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.name << ": " << result.getErrorMessage();
        // Checked after each file, so a row that added something is named and can't be hidden by a
        // later one.
        EXPECT_EQ (counts(), before) << c.name;
        EXPECT_FALSE (store.isInTransaction()) << c.name;
    }

    EXPECT_TRUE (importFile (store, temp.folder.getChildFile ("missing")).failed());
    // A good file after the whole series shows that no refusal left the store unusable.
    EXPECT_TRUE (importFile (store, writeFile ("good", good)).wasOk()) << "the store still works afterwards";
    EXPECT_EQ (counts(), (Counts { before.groups + 1, before.credentials + 1, before.renewals }));
}

TEST_F (ImportFile, DecompressionBombIsRefusedAtTheLimit)
{
    // 64 MiB of spaces inside an otherwise good document: one byte too many.
    std::string text = "<quorvel-xml>";
    // The size is taken before anything is appended, so the spaces fill up the limit less both
    // tags, plus one. The tags take 13 and 14 characters.
    text.append (maxImportTextSize - text.size() - std::strlen ("</quorvel-xml>") + 1, ' ');
    text += "</quorvel-xml>";
    ASSERT_EQ (text.size(), maxImportTextSize + 1);

    const auto source = temp.folder.getChildFile ("bomb");
    const auto compressed = deflateText (text);
    // If the text compressed badly, a check on the size of the file alone could refuse it, and the
    // limit on the decompressed text would go untested.
    ASSERT_LT (compressed.getSize(), 100u * 1024u) << "a real bomb: small on disk";
    ASSERT_TRUE (source.replaceWithData (compressed.getData(), compressed.getSize()));

    const auto before = counts();
    const auto result = importFile (store, source);
    EXPECT_TRUE (result.failed());
    // Being too large has a kind of its own, separate from badFile, although the document is
    // otherwise well-formed.
    EXPECT_EQ (result.kind, ImportResult::Kind::tooLarge);
    EXPECT_TRUE (result.getErrorMessage().contains ("64 MiB")) << result.getErrorMessage();
    EXPECT_EQ (counts(), before);

    // Exactly at the limit is still accepted.
    text.erase (13, 1);
    // Index 13 is the first space after the opening tag, so removing one character there keeps the
    // XML intact and brings the text down to the limit itself.
    ASSERT_EQ (text.size(), maxImportTextSize);
    const auto atLimit = deflateText (text);
    ASSERT_TRUE (source.replaceWithData (atLimit.getData(), atLimit.getSize()));
    EXPECT_TRUE (importFile (store, source).wasOk());
}

TEST_F (ImportFile, FailingInsertsSkipOnlyTheirGroupOrCredential)
{
    // RAISE(ABORT) undoes just the insert that fired the trigger and leaves the surrounding
    // transaction open. The import can therefore go on with the next element.
    raw->exec ("CREATE TRIGGER refuse_group BEFORE INSERT ON CGROUP WHEN NEW.TITLE = 'refused'"
               " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    raw->exec ("CREATE TRIGGER refuse_credential BEFORE INSERT ON CREDENTIAL WHEN NEW.HOST = 'refused'"
               " BEGIN SELECT RAISE(ABORT, 'refused'); END");

    const auto source = writeZlibText ("partly", R"(<quorvel-xml>
  <group TITLE="refused"><credential HOST="inside refused group" ACCOUNT="a"><renewal DATE="1"/></credential></group>
  <group TITLE="accepted">
    <credential HOST="refused" ACCOUNT="a"><renewal DATE="2"/></credential>
    <credential HOST="fine" ACCOUNT="a"><renewal DATE="3"/></credential>
  </group>
</quorvel-xml>)");

    ASSERT_TRUE (importFile (store, source).wasOk());
    // A refused group takes its contents with it: "inside refused group" and renewal 1 must not
    // turn up under another group. A refused credential likewise loses renewal 2, while its
    // neighbour in the same group is kept.
    EXPECT_EQ (raw->rows ("SELECT TITLE FROM CGROUP WHERE GID > 6"), (std::vector<std::vector<std::string>> { { "accepted" } }));
    EXPECT_EQ (raw->rows ("SELECT HOST FROM CREDENTIAL"), (std::vector<std::vector<std::string>> { { "fine" } }));
    EXPECT_EQ (raw->rows ("SELECT RDATE FROM RENEWAL_HISTORY"), (std::vector<std::vector<std::string>> { { "3" } }));
    EXPECT_FALSE (store.isInTransaction());
}

TEST_F (ImportFile, AnImportThatCannotFinishLeavesNothingBehind)
{
    // RAISE(ROLLBACK) ends the whole transaction, as a crash would: nothing of the
    // file may stay, not even the groups inserted before.
    raw->exec ("CREATE TRIGGER abandon BEFORE INSERT ON CREDENTIAL WHEN NEW.HOST = 'last'"
               " BEGIN SELECT RAISE(ROLLBACK, 'abandoned'); END");

    const auto source = writeZlibText ("abandoned", R"(<quorvel-xml>
  <group TITLE="first"><credential HOST="one" ACCOUNT="a"><renewal DATE="d"/></credential></group>
  <group TITLE="second"><credential HOST="last" ACCOUNT="a"/></group>
  <group TITLE="third"/>
</quorvel-xml>)");

    const auto before = counts();
    const auto result = importFile (store, source);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.kind, ImportResult::Kind::databaseFailed);
    // With the transaction gone, SQLite commits each further statement by itself. An import that
    // simply carried on would leave "third" in the database, and this comparison would catch it.
    EXPECT_EQ (counts(), before);
    EXPECT_FALSE (store.isInTransaction());
}

TEST_F (ImportFile, AnImportOfWhichNoGroupCouldBeStoredFailsAndAddsNothing)
{
    // Each insert fails by itself while the transaction survives: committing that and
    // calling it a success would tell the user their data is in when none of it is.
    struct Case
    {
        const char* what;
        // Each fault comes with its repair. Both act on the fixture through the captured this, so
        // they may only be called while the test is running.
        std::function<void()> breakStore, mendStore;
    };

    // Triggers and renamed tables are part of the database, so raw can set them up. query_only
    // applies to a single connection and therefore has to be set through store itself.
    const Case cases[] = {
        { "every group refused",
          [this] { raw->exec ("CREATE TRIGGER refuse_all BEFORE INSERT ON CGROUP BEGIN SELECT RAISE(ABORT, 'refused'); END"); },
          [this] { raw->exec ("DROP TRIGGER refuse_all"); } },
        { "tables missing",
          [this] { raw->exec ("ALTER TABLE CGROUP RENAME TO CGROUP_AWAY; ALTER TABLE CREDENTIAL RENAME TO CREDENTIAL_AWAY;"
                              "ALTER TABLE RENEWAL_HISTORY RENAME TO RENEWAL_HISTORY_AWAY"); },
          [this] { raw->exec ("ALTER TABLE CGROUP_AWAY RENAME TO CGROUP; ALTER TABLE CREDENTIAL_AWAY RENAME TO CREDENTIAL;"
                              "ALTER TABLE RENEWAL_HISTORY_AWAY RENAME TO RENEWAL_HISTORY"); } },
        { "read-only database",
          [this] { ASSERT_TRUE (store.execute ("PRAGMA query_only = ON")); },
          [this] { ASSERT_TRUE (store.execute ("PRAGMA query_only = OFF")); } },
    };

    const auto exportFile = writeZlibText ("two groups", R"(<quorvel-xml>
  <group TITLE="first"><credential HOST="one" ACCOUNT="a"><renewal DATE="d"/></credential></group>
  <group TITLE="second"/>
</quorvel-xml>)");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Taken anew for each case, because the successful import at the end of the loop adds rows
        // that stay for the next one.
        const auto before = counts();

        c.breakStore();
        const auto result = importFile (store, exportFile);
        // Read before the repair, so the result describes what the import left behind and not what
        // the repairing statements made of it.
        const bool leftOpen = store.isInTransaction();
        // The repair has to come before the checks: counts() reads the three tables under their
        // usual names, and one case has renamed them.
        c.mendStore();

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.kind, ImportResult::Kind::databaseFailed);
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Nothing was imported: the database")) << result.getErrorMessage();
        EXPECT_FALSE (leftOpen);
        EXPECT_EQ (counts(), before);

        // The file was fine all along: once the database works, it imports.
        EXPECT_TRUE (importFile (store, exportFile).wasOk());
        // The file adds two groups, one credential and one renewal.
        EXPECT_EQ (counts(), (Counts { before.groups + 2, before.credentials + 1, before.renewals + 1 }));
    }
}

TEST_F (ImportFile, AFileWithoutGroupsImportsNothingAndSucceeds)
{
    // No group is stored here either, but there was none to store. That sets this case apart from
    // the one above, where the same outcome is a failure.
    const auto before = counts();
    const auto result = importFile (store, writeZlibText ("no groups", "<quorvel-xml><other/></quorvel-xml>"));
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (counts(), before);
    EXPECT_FALSE (store.isInTransaction());
}

TEST_F (ImportFile, CancelledAtAnyStepRollsBackAndLeavesTheStoreFileAsItWas)
{
    // Gives the store a credential, so the byte comparison covers existing data and not only the
    // default groups.
    addCredential (2, "bank.example", "ann");

    const auto exportFile = writeZlibText ("cancelled", R"(<quorvel-xml>
  <group TITLE="first"><credential HOST="one" ACCOUNT="a"><renewal DATE="d1"/><renewal DATE="d2"/></credential></group>
  <group TITLE="second">
    <credential HOST="two" ACCOUNT="a"/>
    <credential HOST="three" ACCOUNT="b"><renewal DATE="d3"/></credential>
  </group>
  <group TITLE="third"/>
</quorvel-xml>)");

    const auto before = counts();
    juce::MemoryBlock bytesBefore;
    ASSERT_TRUE (exportFile.existsAsFile() && this->file.loadFileAsData (bytesBefore));

    // Cancel at the first question, then at the second, and so on, until the
    // import gets past every one of them and commits.
    int cancelAt = 1;

    for (;; ++cancelAt)
    {
        SCOPED_TRACE ("cancelled at question " + std::to_string (cancelAt));
        int asked = 0;
        // Counts the questions and answers yes from number cancelAt onwards, so an import that
        // asked again after the first yes would get the same answer.
        const auto result = importFile (store, exportFile, [&asked, cancelAt] { return ++asked >= cancelAt; });

        // The callback never answered yes in this run, so the import must have finished. This is
        // the only way out of the loop.
        if (asked < cancelAt)
        {
            // Not asked that often: this run was not cancelled.
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            break;
        }

        EXPECT_EQ (result.getErrorMessage(), importCancelledMessage);
        EXPECT_EQ (counts(), before);
        EXPECT_FALSE (store.isInTransaction());

        juce::MemoryBlock bytesAfter;
        ASSERT_TRUE (this->file.loadFileAsData (bytesAfter));
        // Comparing the bytes is stricter than counting rows: it also catches pages rewritten
        // without any change in the totals.
        EXPECT_TRUE (bytesAfter == bytesBefore) << "the database file changed";
        // A rollback journal still lying beside the database would mean that the transaction
        // wasn't properly ended.
        EXPECT_FALSE (this->file.getSiblingFile (this->file.getFileName() + "-journal").exists());
    }

    // Asked before each of the three groups and three credentials and once more
    // before the commit, at least.
    EXPECT_GE (cancelAt, 8);
    // Only the last run may have added anything. Its three renewals are d1, d2 and d3.
    EXPECT_EQ (counts(), (Counts { before.groups + 3, before.credentials + 3, before.renewals + 3 }));
}
