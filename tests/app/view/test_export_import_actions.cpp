// The groups list's export and import actions once a file is chosen: the run
// behind its progress window, the file it leaves, the alerts and the reload.
#include "tests/app/support/lists_fixture.h"
#include "store/ExportFile.h"
#include "app/view/ExportImportThread.h"

using namespace lists_test;

namespace
{
    class ExportImportTest : public ViewTest
    {
    public:
        /** Runs an action; its alert is answered, and its message returned. */
        juce::String runAndReadAlert (std::function<void()> action)
        {
            action();
            auto* alert = waitForAlert();

            if (alert == nullptr)
                return "<no alert>";

            EXPECT_EQ (alert->getName(), "Information");
            EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::NoIcon);
            EXPECT_EQ (alertButtons (*alert), juce::StringArray ({ "OK" }));
            const auto message = alertMessage (*alert);
            answerAlert ("OK");
            return message;
        }

        std::unique_ptr<juce::XmlElement> readExport (const juce::File& file)
        {
            juce::FileInputStream in (file);

            if (! in.openedOk())
                return {};

            juce::GZIPDecompressorInputStream unzip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
            return juce::parseXML (unzip.readEntireStreamAsString());
        }

        juce::File tempFile (const juce::String& name)   { return home.getChildFile (name); }
    };
}

TEST_F (ExportImportTest, ExportAllWritesEveryGroupAndSaysSo)
{
    addCredential (2, "bank.example", "ann", { "2016-05-01", "2016-09-01" });
    addCredential (2, "other.example", "ben");

    const auto message = runAndReadAlert ([this] { groups().exportAllTo (tempFile ("backup")); });
    EXPECT_EQ (message, "Data export completed.");

    const auto file = tempFile ("backup.quorvel_export");
    ASSERT_TRUE (file.existsAsFile());
    auto root = readExport (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "quorvel-xml");
    EXPECT_EQ (root->getNumChildElements(), 6);

    auto* banking = root->getChildElement (1);
    ASSERT_NE (banking, nullptr);
    EXPECT_EQ (banking->getStringAttribute ("TITLE"), "Homebanking");
    ASSERT_EQ (banking->getNumChildElements(), 2);
    auto* first = banking->getChildElement (0);
    EXPECT_EQ (first->getStringAttribute ("HOST"), "bank.example");
    ASSERT_EQ (first->getNumChildElements(), 2);
    EXPECT_EQ (first->getChildElement (0)->getStringAttribute ("DATE"), "2016-05-01");
    EXPECT_EQ (first->getChildElement (1)->getStringAttribute ("DATE"), "2016-09-01");
    EXPECT_EQ (banking->getChildElement (1)->getNumChildElements(), 0);
}

TEST_F (ExportImportTest, ExportGroupWritesOnlyThatGroup)
{
    addCredential (4, "forum.example", "me");
    group_record forums;
    ASSERT_TRUE (store().groupById (4, forums));

    const auto message = runAndReadAlert ([this, forums] { groups().exportGroupTo (forums, tempFile ("one.quorvel_export")); });
    EXPECT_EQ (message, "Data export completed");

    auto root = readExport (tempFile ("one.quorvel_export"));
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->getNumChildElements(), 1);
    EXPECT_EQ (root->getChildElement (0)->getStringAttribute ("TITLE"), "Forums");
    EXPECT_EQ (root->getChildElement (0)->getChildElement (0)->getStringAttribute ("HOST"), "forum.example");
    EXPECT_FALSE (tempFile ("one.quorvel_export.quorvel_export").exists());
}

TEST_F (ExportImportTest, ExportToAnUnwritablePlaceSaysItFailed)
{
    const auto message = runAndReadAlert ([this] { groups().exportAllTo (tempFile ("missing-folder/deeper/backup")); });
    EXPECT_EQ (message, "Data export failed: the file could not be written.");
}

TEST_F (ExportImportTest, ImportAddsTheGroupsReloadsTheListAndSaysSo)
{
    addCredential (6, "mail.example", "me", { "2020-02-02" });
    runAndReadAlert ([this] { groups().exportAllTo (tempFile ("all")); });

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE (round);
        const auto message = runAndReadAlert ([this] { groups().importFrom (tempFile ("all.quorvel_export")); });
        EXPECT_EQ (message, "Data import completed");
        EXPECT_EQ (store().countGroups(), 6 + 6 * round);

        // The list knows its new rows: the last one can be selected at once.
        const auto last = store().countGroups() - 1;
        groups().getList().selectRow (last);
        EXPECT_EQ (groups().getList().getSelectedRow(), last);
        EXPECT_EQ (table().getCurrentGroupId(), gidAt (last));
        ASSERT_EQ (table().getNumRows(), 1);
        EXPECT_EQ (table().getCellText (0, 1), "mail.example");
        EXPECT_EQ (table().getCellText (0, 3), "2020-02-02");
    }
}

TEST_F (ExportImportTest, AFileThatIsNoExportAddsNothingAndSaysSo)
{
    struct Case { const char* what; std::function<void (const juce::File&)> write; };
    const Case cases[] =
    {
        { "plain text",          [] (const juce::File& f) { f.replaceWithText ("<quorvel-xml></quorvel-xml>"); } },
        { "empty file",          [] (const juce::File& f) { f.replaceWithData ("", 0); } },
        { "zlib of non-XML",     [] (const juce::File& f)
          {
              juce::MemoryOutputStream out;
              {
                  juce::GZIPCompressorOutputStream zip (out, 9);
                  zip.writeText ("this is not XML at all", false, false, nullptr);
              }
              f.replaceWithData (out.getData(), out.getDataSize());
          } },
        { "truncated zlib",      [] (const juce::File& f)
          {
              juce::MemoryOutputStream out;
              {
                  juce::GZIPCompressorOutputStream zip (out, 9);
                  zip.writeText ("<?xml version=\"1.0\"?><quorvel-xml><group TITLE=\"x\"/></quorvel-xml>", false, false, nullptr);
              }
              f.replaceWithData (out.getData(), out.getDataSize() / 2);
          } },
        { "missing file",        [] (const juce::File& f) { f.deleteFile(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = tempFile ("bad.quorvel_export");
        c.write (file);
        const auto message = runAndReadAlert ([this, file] { groups().importFrom (file); });
        EXPECT_EQ (message, "Data import failed: the file is not a valid export file.");
        EXPECT_EQ (store().countGroups(), 6);
    }
}

TEST_F (ExportImportTest, TheRunsProgressWindowAndCompletion)
{
    struct Case { int kind; const char* title; };

    for (const auto& c : { Case { 7, "Exporting..." }, Case { 8, "Exporting..." }, Case { 9, "Importing..." } })
    {
        SCOPED_TRACE (c.title);
        const auto target = tempFile ("run-" + juce::String (c.kind));

        if (c.kind == 9)
            exportAllToFile (store(), target);

        const auto path = c.kind == 9 ? target.getFullPathName() + ".quorvel_export" : target.getFullPathName();
        ExportImportThread run (c.kind, c.kind == 7 ? 2 : -1, &store(), path);

        auto& window = run.getWindow();
        EXPECT_EQ (window.getName(), c.title);
        EXPECT_EQ (alertButtons (window), juce::StringArray ({ "Cancel" }));

        // Escape must not end the run.
        EXPECT_FALSE (static_cast<juce::Component&> (window).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

        EXPECT_EQ (run.run(), ModalWork::Outcome::finished);
        EXPECT_TRUE (run.getResult().wasOk()) << run.getResult().getErrorMessage();
        EXPECT_FALSE (window.isVisible());
    }

    EXPECT_EQ (store().countGroups(), 12);
}
