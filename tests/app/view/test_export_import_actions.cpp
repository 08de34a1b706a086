// SPDX-License-Identifier: GPL-3.0-or-later
// The groups list's export and import actions once a file is chosen: the run
// behind its progress window, the file it leaves, the alerts and the reload.
#include "tests/app/support/lists_fixture.h"
#include "store/ExportFile.h"
#include "store/ImportFile.h"
#include "app/view/ExportImportThread.h"

using namespace lists_test;

namespace
{
    // Fixture for tests that drive a whole export, import or merge through the groups list. A
    // typical test fills the store, passes an action to runAndReadAlert, then compares the alert's
    // text and checks the store, the list and the file on disk. Tests that cancel must call
    // clickCancelWhenShown before the action, because runAndReadAlert returns only once the
    // closing alert has been dealt with.
    class ExportImportTest : public ViewTest
    {
    public:
        /** Runs an action; its alert is answered, and its message returned. */
        juce::String runAndReadAlert (std::function<void()> action)
        {
            // The action is expected to end in an alert, so the wait below covers both the run and
            // its closing message.
            action();
            auto* alert = waitForAlert();

            // A marker is returned instead of a fatal assertion, which GoogleTest allows only in
            // functions returning void. It matches no expected message, so a caller that compares
            // the result fails; one that ignores the result carries on.
            if (alert == nullptr)
                return "<no alert>";

            // These checks are non-fatal on purpose: the alert still gets its answer when one of
            // them fails, and is not left open for the next step.
            EXPECT_EQ (alert->getName(), "Information");
            EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::NoIcon);
            EXPECT_EQ (alertButtons (*alert), juce::StringArray ({ "OK" }));
            // The text is taken before the answer, since the alert pointer must not be relied on
            // once the alert has been dismissed.
            const auto message = alertMessage (*alert);
            answerAlert ("OK");
            return message;
        }

        // Unpacks an export and parses it; the caller owns the tree. The result is null both when
        // the file cannot be opened and when its content is not XML, so callers assert on it
        // before looking inside.
        std::unique_ptr<juce::XmlElement> readExport (const juce::File& file)
        {
            juce::FileInputStream in (file);

            if (! in.openedOk())
                return {};

            // The false leaves ownership of the stream with this function. It lives on the stack
            // and is declared first, so it outlasts the decompressor that reads from it.
            juce::GZIPDecompressorInputStream unzip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
            return juce::parseXML (unzip.readEntireStreamAsString());
        }

        // Only builds a path below the test's home folder. Nothing is created, so a name with
        // subfolders may point to a place that does not exist.
        juce::File tempFile (const juce::String& name) { return home.getChildFile (name); }

        // Waits up to ten seconds for an alert with this title, passing over others such as a
        // progress window that is still up. On a timeout the result is null.
        juce::AlertWindow* waitForAlertNamed (const juce::String& name)
        {
            // The current alert is looked up afresh on each pass, because one window can replace
            // another while messages are dispatched.
            dispatchUntil ([&name] { return currentAlert() != nullptr && currentAlert()->getName() == name; }, 10000);
            auto* alert = currentAlert();
            return alert != nullptr && alert->getName() == name ? alert : nullptr;
        }

        /** Clicks "Cancel" on the progress window with this title as soon as it is up. */
        void clickCancelWhenShown (const juce::String& title)
        {
            // The function has to book itself again, so it lives behind a shared pointer that its
            // own capture holds. That keeps it valid after this method has returned and the timer
            // calls it.
            auto attempt = std::make_shared<std::function<void()>>();
            *attempt = [this, attempt, title] {
                auto* alert = currentAlert();

                // The title check keeps the click away from another alert, such as the closing
                // "Information" one. A window that exists but is not yet on screen is left for the
                // next try.
                if (alert != nullptr && alert->getName() == title && alert->isShowing())
                {
                    alert->triggerButtonClick ("Cancel");
                    // Lets a test prove that the click really happened, apart from what the
                    // message says.
                    cancelClicked = true;
                }
                else
                {
                    // callAfterDelay fires once, so each miss books the next try 5 ms later. The
                    // tries run on the message thread, so they need the action to keep dispatching
                    // messages.
                    juce::Timer::callAfterDelay (5, *attempt);
                }
            };
            juce::Timer::callAfterDelay (5, *attempt);
        }

        /** Enough groups that the run is still busy when "Cancel" is clicked. */
        static constexpr int manyGroups = 20000;

        // Reads the file undecoded. The length is passed explicitly, so zero bytes in compressed
        // data do not cut the string short.
        std::string readBytes (const juce::File& file)
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            return std::string (static_cast<const char*> (data.getData()), data.getSize());
        }

        // GoogleTest builds a new fixture object for each test, so this starts out false every
        // time.
        bool cancelClicked = false;
    };
}

TEST_F (ExportImportTest, ExportAllWritesEveryGroupAndSaysSo)
{
    // Both credentials go into group 2, one with two dates and one with none, so the nesting can
    // be checked at each level.
    addCredential (2, "bank.example", "ann", { "2016-05-01", "2016-09-01" });
    addCredential (2, "other.example", "ben");

    const auto message = runAndReadAlert ([this] { groups().exportAllTo (tempFile ("backup")); });
    EXPECT_EQ (message, "Data export completed.");

    // The name was given as "backup"; the export adds the extension itself.
    const auto file = tempFile ("backup.quorvel_export");
    ASSERT_TRUE (file.existsAsFile());
    auto root = readExport (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "quorvel-xml");
    // All six groups are written, although only one of them holds credentials here.
    EXPECT_EQ (root->getNumChildElements(), 6);

    // Children follow the order of the groups, so group 2 is at index 1.
    auto* banking = root->getChildElement (1);
    ASSERT_NE (banking, nullptr);
    EXPECT_EQ (banking->getStringAttribute ("TITLE"), "Homebanking");
    ASSERT_EQ (banking->getNumChildElements(), 2);
    auto* first = banking->getChildElement (0);
    EXPECT_EQ (first->getStringAttribute ("HOST"), "bank.example");
    ASSERT_EQ (first->getNumChildElements(), 2);
    EXPECT_EQ (first->getChildElement (0)->getStringAttribute ("DATE"), "2016-05-01");
    EXPECT_EQ (first->getChildElement (1)->getStringAttribute ("DATE"), "2016-09-01");
    // A credential without dates is still written, just with no children.
    EXPECT_EQ (banking->getChildElement (1)->getNumChildElements(), 0);
}

TEST_F (ExportImportTest, ExportGroupWritesOnlyThatGroup)
{
    addCredential (4, "forum.example", "me");
    group_record forums;
    ASSERT_TRUE (store().groupById (4, forums));

    // The chosen name already ends in the extension, which must not be added twice; the last check
    // of this test looks for such a doubled name. This message has no full stop, unlike the one
    // for exporting all groups, and the comparison is exact.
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
    // Neither folder exists. The export has to report that, not create them.
    const auto message = runAndReadAlert ([this] { groups().exportAllTo (tempFile ("missing-folder/deeper/backup")); });
    EXPECT_EQ (message, "Data export failed: the file could not be written.");
}

TEST_F (ExportImportTest, ImportAddsTheGroupsReloadsTheListAndSaysSo)
{
    addCredential (6, "mail.example", "me", { "2020-02-02" });
    runAndReadAlert ([this] { groups().exportAllTo (tempFile ("all")); });

    // An import adds everything again, even groups that are already there, so importing the same
    // file twice must work and keep adding.
    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE (round);
        const auto message = runAndReadAlert ([this] { groups().importFrom (tempFile ("all.quorvel_export")); });
        EXPECT_EQ (message, "Data import completed");
        // Six groups to start with and six per import: 12 after the first round, 18 after the
        // second.
        EXPECT_EQ (store().countGroups(), 6 + 6 * round);

        // The list knows its new rows: the last one can be selected at once.
        const auto last = store().countGroups() - 1;
        groups().getList().selectRow (last);
        EXPECT_EQ (groups().getList().getSelectedRow(), last);
        // The last row is 11, then 17. It is the new copy of group 6, so the table must follow the
        // new group's id and show the credential that came with it.
        EXPECT_EQ (table().getCurrentGroupId(), gidAt (last));
        ASSERT_EQ (table().getNumRows(), 1);
        EXPECT_EQ (table().getCellText (0, 1), "mail.example");
        EXPECT_EQ (table().getCellText (0, 3), "2020-02-02");
    }
}

TEST_F (ExportImportTest, AFileThatIsNoExportAddsNothingAndSaysSo)
{
    // Each case writes its own kind of bad file to the path it is given.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> write;
    };
    // The cases fail at different stages: there is nothing to open, the data does not decompress,
    // or what comes out is not complete XML. All must end in the same message.
    const Case cases[] = {
        { "plain text", [] (const juce::File& f) { f.replaceWithText ("<quorvel-xml></quorvel-xml>"); } },
        { "empty file", [] (const juce::File& f) { f.replaceWithData ("", 0); } },
        { "zlib of non-XML", [] (const juce::File& f) {
             juce::MemoryOutputStream out;
             {
                 // The inner block ends the compressor's life before the buffer is used, because
                 // its destructor writes the last compressed bytes.
                 juce::GZIPCompressorOutputStream zip (out, 9);
                 zip.writeText ("this is not XML at all", false, false, nullptr);
             }
             f.replaceWithData (out.getData(), out.getDataSize());
         } },
        { "truncated zlib", [] (const juce::File& f) {
             juce::MemoryOutputStream out;
             {
                 juce::GZIPCompressorOutputStream zip (out, 9);
                 zip.writeText ("<?xml version=\"1.0\"?><quorvel-xml><group TITLE=\"x\"/></quorvel-xml>", false, false, nullptr);
             }
             // Half the bytes keep a valid start, so the damage shows only while the data is being
             // read.
             f.replaceWithData (out.getData(), out.getDataSize() / 2);
         } },
        { "missing file", [] (const juce::File& f) { f.deleteFile(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = tempFile ("bad.quorvel_export");
        // All cases share one file name, so each write must replace or remove what the case before
        // left.
        c.write (file);
        const auto message = runAndReadAlert ([this, file] { groups().importFrom (file); });
        EXPECT_EQ (message, "Data import failed: the file is not a valid export file.");
        EXPECT_EQ (store().countGroups(), 6);
    }
}

TEST_F (ExportImportTest, AFailedImportSaysWhoseFaultItWas)
{
    runAndReadAlert ([this] { groups().exportAllTo (tempFile ("good")); });

    // A FileOutputStream opens an existing file at its end, so the position is reset and the old
    // content cut off first. The compressor is declared last and therefore destroyed first, which
    // lets it flush into a file that is still open.
    const auto writeCompressed = [] (const juce::File& file, const std::string& text) {
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        juce::GZIPCompressorOutputStream zip (out, 9);
        zip.write (text.data(), text.size());
    };

    // One byte more than an import accepts once decompressed.
    std::string huge = "<quorvel-xml>";
    // The opening tag has 13 characters and the closing tag 14, so the padding is the limit minus
    // 26, and 13 + (limit - 26) + 14 gives the limit plus one. The text stays well-formed XML,
    // which leaves its size as the only reason to refuse it.
    huge.append (maxImportTextSize - huge.size() - std::strlen ("</quorvel-xml>") + 1, ' ');
    huge += "</quorvel-xml>";
    writeCompressed (tempFile ("huge.quorvel_export"), huge);
    huge = {};

    ASSERT_TRUE (tempFile ("text.quorvel_export").replaceWithText ("<quorvel-xml></quorvel-xml>"));

    // The trigger makes each insert into CGROUP abort, so a perfectly good file fails in the
    // database. It stays in the schema until acceptGroups drops it.
    const auto refuseGroups = [this] {
        ASSERT_TRUE (store().execute ("CREATE TRIGGER refuse BEFORE INSERT ON CGROUP BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    };
    const auto acceptGroups = [this] { ASSERT_TRUE (store().execute ("DROP TRIGGER refuse")); };

    struct Case
    {
        const char* what;
        const char* file;
        std::function<void()> before, after;
        const char* message;
    };

    const Case cases[] = {
        { "a bad file", "text.quorvel_export", [] {}, [] {},
          "Data import failed: the file is not a valid export file." },
        { "a file too large", "huge.quorvel_export", [] {}, [] {},
          "Data import failed: the file is too large to be an export file." },
        { "a database that failed", "good.quorvel_export", refuseGroups, acceptGroups,
          "Data import failed: the database could not store the data, so nothing was added." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.before();
        const auto file = tempFile (c.file);
        const auto message = runAndReadAlert ([this, file] { groups().importFrom (file); });
        // The trigger is gone before the next case and before the final import, which needs
        // inserts to work again.
        c.after();

        EXPECT_EQ (message, c.message);
        EXPECT_EQ (store().countGroups(), 6);
        // The list must not show rows that the store does not have.
        EXPECT_EQ (groups().getList().getModel()->getNumRows(), 6);
    }

    // The good file was never at fault.
    EXPECT_EQ (runAndReadAlert ([this] { groups().importFrom (tempFile ("good.quorvel_export")); }), "Data import completed");
    EXPECT_EQ (store().countGroups(), 12);
}

TEST_F (ExportImportTest, TheRunsProgressWindowAndCompletion)
{
    // The kind selects the operation, and with it the window's title: 7 and 8 export, 9 imports,
    // 10 merges.
    struct Case
    {
        int kind;
        const char* title;
    };

    for (const auto& c : { Case { 7, "Exporting..." }, Case { 8, "Exporting..." }, Case { 9, "Importing..." },
                           Case { 10, "Merging..." } })
    {
        SCOPED_TRACE (c.title);
        const auto target = tempFile ("run-" + juce::String (c.kind));

        // Kinds 9 and 10 read a file, so one is exported first. The target is passed without its
        // extension, which is why the path below adds it; kinds 7 and 8 write to the bare path.
        if (c.kind >= 9)
            exportAllToFile (store(), target);

        const auto path = c.kind >= 9 ? target.getFullPathName() + ".quorvel_export" : target.getFullPathName();
        // Only kind 7 is given a group id; the others get -1.
        ExportImportThread run (c.kind, c.kind == 7 ? 2 : -1, &store(), path);

        // The window can be inspected here because it exists before run() is called.
        auto& window = run.getWindow();
        EXPECT_EQ (window.getName(), c.title);
        EXPECT_EQ (alertButtons (window), juce::StringArray ({ "Cancel" }));

        // Escape must not end the run.
        EXPECT_FALSE (static_cast<juce::Component&> (window).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

        // run() comes back only when the work is over, so the result and the hidden window can be
        // checked right after it.
        EXPECT_EQ (run.run(), ModalWork::Outcome::finished);
        EXPECT_TRUE (run.getResult().wasOk()) << run.getResult().getErrorMessage();
        EXPECT_FALSE (window.isVisible());
    }

    // The import doubled the six groups to 12. The merge then read an export of those same 12 and
    // had nothing to add.
    EXPECT_EQ (store().countGroups(), 12);
}

//==============================================================================
TEST_F (ExportImportTest, MergeFromFileAddsOnlyWhatIsMissingReloadsTheListAndSaysWhat)
{
    addCredential (6, "mail.example", "me", { "2020-02-02" });
    runAndReadAlert ([this] { groups().exportAllTo (tempFile ("all")); });

    // The other machine's store: a group with a credential and its date more; the
    // second account of mail.example is here too.
    group_record work;
    work.TITLE = "Work";
    ASSERT_TRUE (store().insertGroup (work));
    // Read at once, because the credential inserted next would change the last row id. The record
    // itself still lacks its id.
    const auto workGid = store().lastInsertedRowId();
    addCredential ((int) workGid, "intranet.example", "me", { "2021-01-01" });
    addCredential (6, "mail.example", "you", {});
    runAndReadAlert ([this] { groups().exportAllTo (tempFile ("other")); });
    // The group is deleted by its id, so the record needs it first. Only the group goes; the
    // account "you" stays in group 6, as the counts below rely on.
    work.GID = (int) workGid;
    ASSERT_TRUE (store().deleteGroup (work));
    ASSERT_EQ (store().countGroups(), 6);

    // The added and present counts cover groups, credentials and dates together. Round one finds 6
    // + 2 + 1 = 9 and adds 3, so round two finds 12. The earlier file lacks the account "you" and
    // the group "Work", so it holds 6 + 1 + 1 = 8.
    const std::pair<const char*, const char*> rounds[] = {
        // Present: six groups, both accounts of mail.example and the date of "me".
        { "other.quorvel_export", "1 group, 1 credential and 1 renewal date added; 9 already present" },
        { "other.quorvel_export", "0 groups, 0 credentials and 0 renewal dates added; 12 already present" },
        { "all.quorvel_export", "0 groups, 0 credentials and 0 renewal dates added; 8 already present" },
    };

    for (const auto& [name, expected] : rounds)
    {
        SCOPED_TRACE (name);
        // The file is made in the capture itself, since C++17 does not let a lambda capture the
        // structured binding "name".
        const auto message = runAndReadAlert ([this, file = tempFile (name)] { groups().mergeFrom (file); });
        EXPECT_EQ (message, juce::String (expected));
        // Seven in each round: only the first one adds a group, and merging again must change
        // nothing.
        EXPECT_EQ (store().countGroups(), 7);
        EXPECT_EQ (groups().getNumRows(), 7);
    }

    // The list knows the merged group: it is the last row, with its credential.
    groups().getList().selectRow (6);
    ASSERT_EQ (table().getNumRows(), 1);
    EXPECT_EQ (table().getCellText (0, 1), "intranet.example");
    EXPECT_EQ (table().getCellText (0, 3), "2021-01-01");
}

TEST_F (ExportImportTest, CancelledMergeChangesNothingAndSaysSo)
{
    juce::MemoryOutputStream xml;
    xml << "<quorvel-xml>";

    // Each group brings one credential and one date, so the merge has 60,000 items to go through.
    for (int i = 0; i < manyGroups; ++i)
        xml << "<group TITLE=\"g" << i << "\"><credential HOST=\"h" << i << "\" ACCOUNT=\"a\"><renewal DATE=\"d\"/></credential></group>";

    xml << "</quorvel-xml>";

    const auto file = tempFile ("large.quorvel_export");
    {
        // The block closes both streams, compressor first, so the file is complete on disk before
        // the merge opens it. The 15 is zlib's largest window size.
        juce::FileOutputStream out (file);
        juce::GZIPCompressorOutputStream zip (out, 9, 15);
        zip.write (xml.getData(), xml.getDataSize());
    }

    const auto groupsBefore = store().countGroups();
    const auto credentialsBefore = store().countRows ("CREDENTIAL");
    // Has to be booked before the action, because the call below returns only after the closing
    // alert.
    clickCancelWhenShown ("Merging...");
    const auto message = runAndReadAlert ([this, file] { groups().mergeFrom (file); });

    EXPECT_TRUE (cancelClicked);
    EXPECT_EQ (message, "Merge cancelled: nothing was changed.");
    // Whatever the merge had inserted before the click must be undone, down to the credentials.
    EXPECT_EQ (store().countGroups(), groupsBefore);
    EXPECT_EQ (store().countRows ("CREDENTIAL"), credentialsBefore);
    // A transaction left open would swallow the store's later changes, so the cancel has to end it
    // too.
    EXPECT_FALSE (store().isInTransaction());
}

TEST_F (ExportImportTest, CancelledImportAddsNothingAndSaysSo)
{
    // A large file, written directly: the import is still inserting when Cancel comes.
    juce::MemoryOutputStream xml;
    xml << "<quorvel-xml>";

    for (int i = 0; i < manyGroups; ++i)
        xml << "<group TITLE=\"g" << i << "\"><credential HOST=\"h" << i << "\" ACCOUNT=\"a\"><renewal DATE=\"d\"/></credential></group>";

    xml << "</quorvel-xml>";

    const auto file = tempFile ("large.quorvel_export");
    {
        juce::FileOutputStream out (file);
        juce::GZIPCompressorOutputStream zip (out, 9, 15);
        zip.write (xml.getData(), xml.getDataSize());
    }

    // Gives the store a credential of its own, so the check below also shows that existing rows
    // survive the cancel.
    addCredential (2, "bank.example", "ann");
    const auto groupsBefore = store().countGroups();
    const auto credentialsBefore = store().countRows ("CREDENTIAL");

    clickCancelWhenShown ("Importing...");
    const auto message = runAndReadAlert ([this, file] { groups().importFrom (file); });

    EXPECT_TRUE (cancelClicked);
    EXPECT_EQ (message, "Import cancelled: nothing was added.");
    EXPECT_EQ (store().countGroups(), groupsBefore);
    EXPECT_EQ (store().countRows ("CREDENTIAL"), credentialsBefore);
    EXPECT_FALSE (store().isInTransaction());
    // The list must still match the store after the rollback.
    EXPECT_EQ (groups().getNumRows(), groupsBefore);

    // Nothing is left half done: the same file imports whole afterwards.
    EXPECT_EQ (runAndReadAlert ([this, file] { groups().importFrom (file); }), "Data import completed");
    // The six groups from before plus 20,000 make 20,006; any remnant of the cancelled run would
    // raise the count.
    EXPECT_EQ (store().countGroups(), groupsBefore + manyGroups);
}

TEST_F (ExportImportTest, CancelledExportKeepsTheEarlierFileAndSaysSo)
{
    // One transaction for all inserts, since SQLite would otherwise commit each of the 20,000 on
    // its own, which is far slower.
    ASSERT_TRUE (store().beginTransaction());

    for (int i = 0; i < manyGroups; ++i)
    {
        group_record group;
        group.TITLE = "g" + juce::String (i);
        group.ICON_ID = "b0d88b97b";
        ASSERT_TRUE (store().insertGroup (group));
    }

    ASSERT_TRUE (store().commitTransaction());

    // The name is already complete, so the export aims at exactly this file and a cancel must
    // leave its content alone.
    const auto written = tempFile ("backup.quorvel_export");
    ASSERT_TRUE (written.replaceWithText ("an earlier export"));
    // The search is recursive and taken before the run, so a stray temporary file anywhere below
    // the home folder would show up in the comparison at the end.
    const auto filesBefore = home.findChildFiles (juce::File::findFiles, true);

    clickCancelWhenShown ("Exporting...");
    const auto message = runAndReadAlert ([this, written] { groups().exportAllTo (written); });

    EXPECT_TRUE (cancelClicked);
    EXPECT_EQ (message, "Export cancelled: no file was written.");
    // Compared inside EXPECT_TRUE so that a failure prints the short note, not a whole compressed
    // export.
    EXPECT_TRUE (readBytes (written) == "an earlier export") << "the earlier file changed";
    EXPECT_EQ (home.findChildFiles (juce::File::findFiles, true), filesBefore) << "no temporary file left";
}

TEST_F (ExportImportTest, ExportToANameWithoutTheExtensionAsksBeforeReplacingTheFileWritten)
{
    addCredential (4, "forum.example", "me");
    group_record forums;
    ASSERT_TRUE (store().groupById (4, forums));

    // One choice of a file name, with what the user is asked and how it ends. The two null values
    // are independent: no question may still lead to an export, and a question may end without
    // one.
    struct Case
    {
        const char* what;
        int command;
        const char* chosen;
        bool exists;
        const char* answer;        // null: no question expected
        const char* information;   // null: no export expected
    };

    // A question is due only if the extension had to be added and the completed name is taken.
    // "backup" with an existing file asks; without one, or with the full name chosen, the export
    // starts straight away.
    const Case cases[] = {
        { "exists, kept", qcmp_GroupsListBox::exportAllCommand, "backup", true, "Cancel", nullptr },
        { "exists, replaced", qcmp_GroupsListBox::exportAllCommand, "backup", true, "Overwrite", "Data export completed." },
        { "group, replaced", qcmp_GroupsListBox::exportGroupCommand, "backup", true, "Overwrite", "Data export completed" },
        { "group, kept", qcmp_GroupsListBox::exportGroupCommand, "backup", true, "Cancel", nullptr },
        { "no file there", qcmp_GroupsListBox::exportAllCommand, "backup", false, nullptr, "Data export completed." },
        { "name already complete", qcmp_GroupsListBox::exportAllCommand, "backup.quorvel_export", true, nullptr, "Data export completed." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto written = tempFile ("backup.quorvel_export");
        // Each case starts without the file, so an export from the case before cannot pass for
        // this one's result.
        written.deleteFile();

        if (c.exists)
        {
            ASSERT_TRUE (written.replaceWithText ("an earlier export"));
        }

        groups().exportChosen (c.command, forums, tempFile (c.chosen));

        if (c.answer != nullptr)
        {
            // The question must name the file that would really be written, extension included,
            // not the name that was chosen.
            auto* question = waitForAlertNamed ("File already exists");
            ASSERT_NE (question, nullptr);
            EXPECT_EQ (question->getAlertType(), juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (alertMessage (*question), "There's already a file called: " + written.getFullPathName()
                                                     + "\n\nAre you sure you want to overwrite it?");
            EXPECT_EQ (alertButtons (*question), juce::StringArray ({ "Overwrite", "Cancel" }));
            question->triggerButtonClick (c.answer);
        }

        if (c.information == nullptr)
        {
            // Once the question has closed, another 100 ms of messages gives an unwanted export
            // time to show a window. Without that pause the check could pass too early.
            dispatchUntil ([] { return currentAlert() == nullptr; }, 5000);
            dispatchFor (100);
            EXPECT_EQ (currentAlert(), nullptr);
            EXPECT_EQ (written.loadFileAsString(), "an earlier export");
            continue;
        }

        // Waits by title, because the question or the progress window may still be the current
        // alert.
        auto* information = waitForAlertNamed ("Information");
        ASSERT_NE (information, nullptr);
        EXPECT_EQ (alertMessage (*information), c.information);
        answerAlert ("OK");

        // The earlier content was plain text, which does not decompress, so a readable tree shows
        // that the file was really replaced.
        auto root = readExport (written);
        ASSERT_NE (root, nullptr);
        // The credential is in group 4, so it appears whether all groups or just that one were
        // exported.
        EXPECT_TRUE (root->toString().contains ("forum.example"));
        EXPECT_FALSE (tempFile ("backup.quorvel_export.quorvel_export").exists());
    }
}
