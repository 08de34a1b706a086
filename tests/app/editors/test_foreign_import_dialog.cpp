// SPDX-License-Identifier: GPL-3.0-or-later
// "Import from another program...": the format recognised and changeable, the preview, Import and Cancel.
#include "tests/app/support/lists_fixture.h"
#include "app/editors/ForeignImport.h"
#include "tests/app/support/focus_walk.h"
#include "tests/app/support/gen_test_support.h"
#include <sqlite3.h>

using namespace lists_test;

namespace
{
    // The folder of sample exports comes from a macro set by the build, so the tests don't depend
    // on the working directory.
    juce::File fixture (const char* name)
    {
        return juce::File (QUORVEL_ONBOARD_FIXTURES).getChildFile (name);
    }

    class ForeignImportDialogTest : public ViewTest
    {
    public:
        std::unique_ptr<qcmp_ForeignImport> makeDialog()
        {
            // The callback writes to the fixture's results. Tests wait for that list to fill
            // instead of asking the dialog whether it has finished.
            auto dialog = std::make_unique<qcmp_ForeignImport> (store(), QVCallbackFunction::create ([this] (int r) { results.push_back (r); }));
            dialog->setSize (640, 440);
            return dialog;
        }

        // Counts the whole table, over all groups, so an import into an unexpected group would
        // show too.
        int credentialCount() { return (int) sqliteCount ("SELECT COUNT(*) FROM CREDENTIAL"); }

        juce::int64 sqliteCount (const char* sql)
        {
            sqlite3_stmt* statement = nullptr;
            // Stays -1 when the query can't be prepared or gives no row, so a failed query is
            // never mistaken for an empty table.
            juce::int64 count = -1;

            if (sqlite3_prepare_v2 (store().connection(), sql, -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step (statement) == SQLITE_ROW)
                count = sqlite3_column_int64 (statement, 0);

            // Runs on every path; SQLite accepts a null statement here, which is what a failed
            // prepare leaves.
            sqlite3_finalize (statement);
            return count;
        }

        std::vector<int> results;
    };
}

TEST_F (ForeignImportDialogTest, RecognisesPreviewsAndImportsInOneStep)
{
    auto dialog = makeDialog();
    dialog->loadFile (fixture ("firefox_logins.csv"));

    // The format is recognised and shown; its program names the group.
    EXPECT_EQ (dialog->getFormatBox().getText(), "Firefox logins (CSV)");
    EXPECT_EQ (dialog->getGroupField().getText(), "Firefox");
    // The single row stands for the whole group: six credentials are imported from it further
    // down.
    ASSERT_EQ (dialog->getPreviewTable().getModel()->getNumRows(), 1);
    // Only the beginning is compared, and the full text is printed on failure.
    EXPECT_TRUE (dialog->getStatusLabel().getText().startsWith (
        "Skipped: 1 without a web address, 1 without a user name, 1 repeated.\n6 had a password there"))
        << dialog->getStatusLabel().getText();
    EXPECT_TRUE (dialog->getImportButton().isEnabled());

    // Another format refuses the file, and nothing can be imported.
    dialog->chooseFormat (ForeignFormat::chromium);
    EXPECT_EQ (dialog->getStatusLabel().getText(),
               "Nothing can be imported: the file is not a Chromium or Chrome passwords (CSV) export: it looks like a"
               " Firefox logins (CSV) export.");
    EXPECT_EQ (dialog->getPreviewTable().getModel()->getNumRows(), 0);
    EXPECT_FALSE (dialog->getImportButton().isEnabled());

    // Choosing the first entry brings the preview back after the refused format. The box reports
    // the change through the message loop, so dispatching has to come before the checks.
    dialog->getFormatBox().setSelectedId (1);
    dispatchFor (20);
    EXPECT_EQ (dialog->getPreviewTable().getModel()->getNumRows(), 1);
    EXPECT_TRUE (dialog->getImportButton().isEnabled());

    // The preview changed nothing.
    EXPECT_EQ (credentialCount(), 0);

    // The proposed name can be replaced up to the last moment; the import must create "Browser"
    // and not "Firefox".
    dialog->getGroupField().setText ("Browser");
    dialog->getImportButton().triggerClick();
    // A timeout is not checked here, but the next line fails on the empty list.
    dispatchUntil ([this] { return ! results.empty(); }, 3000);
    ASSERT_EQ (results, std::vector<int> { qcmp_ForeignImport::imported });
    EXPECT_EQ (credentialCount(), 6);
    EXPECT_EQ (sqliteCount ("SELECT COUNT(*) FROM CGROUP WHERE TITLE = 'Browser'"), 1);
    EXPECT_EQ (dialog->getSummary()[dialog->getSummary().size() - 1], "Imported 6 credentials and 1 group; 0 already present.");

    // The same file again: everything is there already, so there is nothing to import.
    results.clear();
    auto again = makeDialog();
    // The name must match the group filled above, because that is where the six credentials are
    // already present.
    again->getGroupField().setText ("Browser");
    again->loadFile (fixture ("firefox_logins.csv"));
    EXPECT_FALSE (again->getImportButton().isEnabled());
    again->getCancelButton().triggerClick();
    dispatchUntil ([this] { return ! results.empty(); }, 3000);
    ASSERT_EQ (results, std::vector<int> { qcmp_ForeignImport::cancelled });
    EXPECT_EQ (credentialCount(), 6);
}

TEST_F (ForeignImportDialogTest, CancelLeavesTheStoreAsItWas)
{
    auto dialog = makeDialog();
    dialog->loadFile (fixture ("keepass.xml"));
    EXPECT_EQ (dialog->getFormatBox().getText(), "KeePass 2 (XML)");
    EXPECT_EQ (dialog->getPreviewTable().getModel()->getNumRows(), 3);
    // The store has groups before any import, so the count is compared with this one and not with
    // 0.
    const auto groups = store().countGroups();

    dialog->getCancelButton().triggerClick();
    dispatchUntil ([this] { return ! results.empty(); }, 3000);
    ASSERT_EQ (results, std::vector<int> { qcmp_ForeignImport::cancelled });
    EXPECT_EQ (credentialCount(), 0);
    EXPECT_EQ (store().countGroups(), groups);
}

TEST_F (ForeignImportDialogTest, AFileOfNoKnownFormatIsRefused)
{
    auto dialog = makeDialog();
    // A C++ source file serves as input that resembles none of the exports.
    dialog->loadFile (juce::File (QUORVEL_ONBOARD_FIXTURES).getParentDirectory().getChildFile ("test_host_from_url.cpp"));
    EXPECT_TRUE (dialog->getStatusLabel().getText().startsWith ("Nothing can be imported: the file is in none of the formats"))
        << dialog->getStatusLabel().getText();
    EXPECT_FALSE (dialog->getImportButton().isEnabled());
}

TEST_F (ForeignImportDialogTest, TabWalksEveryControlAndTheButtonsEachWithAFocusMark)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "keyboard focus needs a display";

    auto dialog = makeDialog();
    focus_walk::on_desktop shown (*dialog);

    // Before a file is read, Import is off and Tab passes it by.
    focus_walk::expectTabOrder (*dialog, { &dialog->getChooseButton(), &dialog->getFormatBox(), &dialog->getGroupField(),
                                           &dialog->getPreviewTable(), &dialog->getCancelButton() });

    dialog->loadFile (fixture ("firefox_logins.csv"));
    ASSERT_TRUE (dialog->getImportButton().isEnabled());
    // Once enabled, Import takes its place between the preview and Cancel; the rest of the order
    // stays the same.
    focus_walk::expectTabOrder (*dialog, { &dialog->getChooseButton(), &dialog->getFormatBox(), &dialog->getGroupField(),
                                           &dialog->getPreviewTable(), &dialog->getImportButton(),
                                           &dialog->getCancelButton() });
}
