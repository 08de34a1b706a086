// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_fixture.h"
#include "store/ExportFile.h"
#include "store/ImportFile.h"

using ExportFile = StoreTest;

namespace
{
    // Resolves a file name against the folder that the build passes in as QUORVEL_STORE_TEST_DATA,
    // so the macro must expand to a path juce::File accepts.
    juce::File testData (const char* name)
    {
        return juce::File (QUORVEL_STORE_TEST_DATA).getChildFile (name);
    }

    // Takes the length from the block instead of looking for a terminator, so zero bytes inside
    // compressed data do not cut the string short. The result of the load is not checked here;
    // callers compare the contents.
    std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }
}

// Works on paths alone; no file is created. The comparison respects case and needs the dot, so
// "backup.QUORVEL_EXPORT" and a bare "quorvel_export" both get the extension added, and a foreign
// extension such as ".xml" is kept in front of it.
TEST (ExportFileName, AppendsTheExtensionUnlessPresentExactly)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("exports");

    const struct
    {
        const char* chosen;
        const char* written;
    } cases[] = {
        { "backup", "backup.quorvel_export" },
        { "backup.quorvel_export", "backup.quorvel_export" },
        { "backup.QUORVEL_EXPORT", "backup.QUORVEL_EXPORT.quorvel_export" },
        { "backup.xml", "backup.xml.quorvel_export" },
        { "quorvel_export", "quorvel_export.quorvel_export" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (exportFileFor (folder.getChildFile (c.chosen)), folder.getChildFile (c.written)) << c.chosen;
}

TEST_F (ExportFile, KnownDatabaseExportsByteForByte)
{
    // Removes the six groups a new database starts with, so only the groups inserted below can
    // appear in the output. Their ids are not handed out again, hence GID 7 and 8 for the next
    // two.
    for (int gid = 1; gid <= 6; ++gid)
    {
        group_record g;
        g.GID = gid;
        ASSERT_TRUE (store.deleteGroup (g));
    }

    // Title and notes carry the characters that XML must escape in an attribute (ampersand,
    // quotes, angle brackets, a line break) plus one two-byte letter.
    group_record work;
    work.ICON_ID = "e8d162bc4";
    work.TITLE = "Work & Play";
    work.NOTES = juce::String::fromUTF8 ("Shared \"team\" <accounts>\nsecond line \xc3\xa9");
    ASSERT_TRUE (store.insertGroup (work));   // GID 7

    group_record empty;
    empty.ICON_ID = "9f836fb2d";
    empty.TITLE = "Empty";
    ASSERT_TRUE (store.insertGroup (empty));   // GID 8

    // The meaning of the id given to db_scope depends on the method called: a group id for
    // insertCredential, a credential id for insertRenewal. That is why the returned mail and
    // orphan ids become scopes of their own further down.
    const db_scope workScope (&store, 7);
    const auto mail = workScope.insertCredential (makeCredential ("mail.example.com", "alice@example.com", 2, 16));
    // Group 3 was deleted above, so this credential and its renewal belong to no group row.
    const auto orphan = db_scope (&store, 3).insertCredential (makeCredential ("orphan.example", "x"));
    // Attributes before COMPLEXITY take exactly 60 characters here (no wrap) and 61
    // in the next credential (wrap).
    workScope.insertCredential (makeCredential ("forum.example.org", "bob.builder", 3, 20));
    workScope.insertCredential (makeCredential ("shop.example.net", "carol.builder", 1, 12));
    // The dates of mail are entered with one of orphan between them, so the rows of one credential
    // are not adjacent in insertion order.
    ASSERT_TRUE (db_scope (&store, mail).insertRenewal ("2016-05-01"));
    ASSERT_TRUE (db_scope (&store, orphan).insertRenewal ("2017-01-01"));
    ASSERT_TRUE (db_scope (&store, mail).insertRenewal ("2016-09-01"));

    // Chosen without the extension; the file to look for is the one with it added.
    const auto target = temp.folder.getChildFile ("all");
    ASSERT_TRUE (exportAllToFile (store, target));

    const auto written = temp.folder.getChildFile ("all.quorvel_export");
    ASSERT_TRUE (written.existsAsFile());

    const auto compressed = readBytes (written);
    ASSERT_GE (compressed.size(), 2u);
    // The casts matter where char is signed: 0xDA would otherwise be read as -38 and not equal
    // 218.
    EXPECT_EQ ((unsigned char) compressed[0], 0x78) << "zlib header, 32 KiB window";
    EXPECT_EQ ((unsigned char) compressed[1], 0xDA) << "zlib header, maximum compression";

    // Compares the decompressed text, so apart from the two header bytes the test does not depend
    // on how the compressor encoded its data.
    EXPECT_EQ (inflateFile (written), readBytes (testData ("expected_export.xml")));
}

TEST_F (ExportFile, SingleGroupExportHoldsOnlyThatGroup)
{
    const auto cid = addCredential (2, "bank.example", "me");
    // A credential in another group under the same account name; it would show up if the export
    // did not filter by group.
    addCredential (3, "shop.example", "me");
    db_scope (&store, cid).insertRenewal ("2016-05-01");

    // This name already ends in the extension, so the export is written to exactly this path and
    // can be read back from it.
    const auto target = temp.folder.getChildFile ("one.quorvel_export");
    ASSERT_TRUE (exportGroupToFile (store, 2, target));

    const auto text = inflateFile (target);
    // The root owns the whole tree. The child pointers taken below are borrowed from it and must
    // not be deleted or used after it is gone.
    const auto root = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "quorvel-xml");
    ASSERT_EQ (root->getNumChildElements(), 1);

    auto* group = root->getChildElement (0);
    EXPECT_EQ (group->getStringAttribute ("TITLE"), "Homebanking");
    // Each child count is asserted before child 0 is fetched, because getChildElement returns null
    // for an index that does not exist.
    ASSERT_EQ (group->getNumChildElements(), 1);
    auto* credential = group->getChildElement (0);
    EXPECT_EQ (credential->getStringAttribute ("HOST"), "bank.example");
    ASSERT_EQ (credential->getNumChildElements(), 1);
    EXPECT_EQ (credential->getChildElement (0)->getStringAttribute ("DATE"), "2016-05-01");
    // Searches the raw text instead of known attributes, so an id would be found in any element,
    // and a P_GID attribute would match as well.
    EXPECT_FALSE (text.find ("GID") != std::string::npos || text.find ("CID") != std::string::npos) << "ids are never exported";
}

// Group 99 does not exist. That counts as a successful export of nothing, not as a failure, and
// the root is written in its self-closing form.
TEST_F (ExportFile, VanishedGroupGivesAnEmptyRoot)
{
    const auto target = temp.folder.getChildFile ("none.quorvel_export");
    ASSERT_TRUE (exportGroupToFile (store, 99, target));
    EXPECT_EQ (inflateFile (target), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<quorvel-xml/>\r\n");
}

TEST_F (ExportFile, ExportingTwiceToOneNameKeepsOnlyTheSecond)
{
    const auto target = temp.folder.getChildFile ("twice");
    ASSERT_TRUE (exportAllToFile (store, target));

    // Leaves only group 1, which makes the second export shorter than the first. Appending to the
    // old file, or overwriting only its beginning, would therefore show in the exact comparison
    // below.
    for (int gid = 2; gid <= 6; ++gid)
    {
        group_record g;
        g.GID = gid;
        store.deleteGroup (g);
    }

    ASSERT_TRUE (exportAllToFile (store, target));

    const auto text = inflateFile (temp.folder.getChildFile ("twice.quorvel_export"));
    EXPECT_EQ (text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<quorvel-xml>\r\n"
                     "  <group ICON_ID=\"b0d88b97b\" TITLE=\"Social Media\" NOTES=\"\"/>\r\n</quorvel-xml>\r\n");
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "database and one export, no leftovers";
}

TEST_F (ExportFile, UnwritableTargetFailsAndLeavesNothing)
{
    const auto blocker = temp.folder.getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // The target lies beneath a regular file, so its parent can be neither used nor created as a
    // folder.
    EXPECT_FALSE (exportAllToFile (store, blocker.getChildFile ("out")));
    EXPECT_EQ (blocker.loadFileAsString(), "x");
}

TEST_F (ExportFile, AwkwardTitlesSurviveExportAndImport)
{
    // Each text is used for every field. A parser turns raw line breaks and tabs in an attribute
    // into spaces, so the first text survives only if they are written as character references.
    // The literal is split before the "e" because a hex escape takes in all hex digits that
    // follow, and \x9fe would be one escape.
    const juce::String titles[] = {
        juce::String::fromUTF8 ("Say \"hi\" & <bye>\r\nline two\ttab"),
        juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                "e \xc3\xb1 \xce\xa9mega \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x90\x9f"),
        "'single' 100% _x_ ; [] {} | ~ \\ @ #",
    };

    for (const auto& title : titles)
    {
        group_record g;
        g.TITLE = title;
        g.NOTES = title;
        g.ICON_ID = "e8d162bc4";
        ASSERT_TRUE (store.insertGroup (g));
        // Must be read before the credential is inserted, since that insert sets a new last row
        // id.
        const auto gid = store.lastInsertedRowId();
        // The inner insertCredential returns the credential id, which becomes the scope for the
        // renewal. The renewal date is stored as free text, so it can carry the title too.
        db_scope (&store, db_scope (&store, gid).insertCredential (makeCredential (title, title, 2, 12))).insertRenewal (title);

        const auto target = temp.folder.getChildFile ("roundtrip.quorvel_export");
        ASSERT_TRUE (exportGroupToFile (store, gid, target));

        // Declared before the database so that it is destroyed after it.
        TempFolder otherFolder;
        qobj_db other;
        ASSERT_TRUE (other.open (otherFolder.folder.getChildFile ("db")).wasOk());
        ASSERT_TRUE (importFile (other, target).wasOk());

        group_record back;
        // The import adds to the six groups the new database already holds, so the imported group
        // is number 7 whatever id it had in the source.
        ASSERT_TRUE (other.groupById (7, back));
        EXPECT_EQ (back.TITLE, title);
        EXPECT_EQ (back.NOTES, title);

        credential_record credential;
        ASSERT_TRUE (db_scope (&other, 7).credentialAt (0, credential));
        EXPECT_EQ (credential.HOST, title);
        EXPECT_EQ (credential.ACCOUNT, title);
        // Uses the id given by the importing database, not the one from the source.
        EXPECT_EQ (db_scope (&other, credential.CID).latestRenewal(), title);
    }
}

TEST_F (ExportFile, CancelledAtAnyStepLeavesTheEarlierFileAndNoTemporary)
{
    addCredential (2, "bank.example", "ann");

    // Gives both export functions one signature, so the same loop can cancel either of them.
    struct Case
    {
        const char* what;
        std::function<bool (qobj_db&, const juce::File&, const std::function<bool()>&)> run;
    };

    const Case cases[] = {
        { "all groups", [] (qobj_db& s, const juce::File& f, const std::function<bool()>& c) { return exportAllToFile (s, f, c); } },
        { "one group", [] (qobj_db& s, const juce::File& f, const std::function<bool()>& c) { return exportGroupToFile (s, 2, f, c); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Chosen without the extension: the file written is the one beside it.
        const auto chosen = temp.folder.getChildFile ("backup");
        const auto written = temp.folder.getChildFile ("backup.quorvel_export");
        ASSERT_TRUE (written.replaceWithText ("an earlier export"));
        // Taken after the earlier export is in place, so the list holds that file as well as the
        // database.
        const auto filesBefore = temp.folder.findChildFiles (juce::File::findFiles, false);

        // Number of the question that is first answered with yes. It ends one above the number of
        // questions an export asks, so two questions make it 3.
        int cancelAt = 1;

        // Has no upper bound: it ends when an export finishes before reaching question cancelAt.
        // If an export asks four questions, rounds 1 to 4 must fail and round 5 ends with asked at
        // 4, below 5.
        for (;; ++cancelAt)
        {
            SCOPED_TRACE ("cancelled at question " + std::to_string (cancelAt));
            int asked = 0;
            // Once it has said yes it keeps saying yes, so an export that asks again after the
            // cancellation gets the same answer.
            const auto ok = c.run (store, chosen, [&asked, cancelAt] { return ++asked >= cancelAt; });

            // The cancelling answer was never given, so this run went through and must report
            // success.
            if (asked < cancelAt)
            {
                EXPECT_TRUE (ok);
                break;
            }

            EXPECT_FALSE (ok);
            EXPECT_TRUE (readBytes (written) == "an earlier export") << "the earlier file changed";
            EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false), filesBefore) << "no temporary file left";
        }

        // Asked at least before writing and before replacing.
        EXPECT_GE (cancelAt, 3);
        EXPECT_NE (readBytes (written), "an earlier export");
        EXPECT_TRUE (inflateFile (written).find ("bank.example") != std::string::npos);
        written.deleteFile();
    }
}

TEST_F (ExportFile, CancelledExportToANewNameLeavesNoFileAtAll)
{
    const auto chosen = temp.folder.getChildFile ("fresh.quorvel_export");
    // Says yes to the first question, before there is any earlier file that could be kept.
    EXPECT_FALSE (exportAllToFile (store, chosen, [] { return true; }));
    EXPECT_FALSE (chosen.exists());
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "only the database";
}
