// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/support/focus_walk.h"
#include "tests/app/support/gen_test_support.h"
#include "app/editors/Settings.h"
#include "app/services/Autostart.h"
#include "app/services/SyncScheduler.h"

#include <cstdlib>

namespace
{
    /** Where the session looks for the log-in entry, in the test's own HOME. */
    juce::File autostartEntry()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (".config/autostart/org.quorvel.Quorvel.desktop");
    }

    // Each test starts and ends with cleared settings and no autostart folder, so nothing a test
    // writes reaches the next one. Tests write settings first, then build the dialog with open(),
    // drive its controls, and check the result through stored(), readSetting() and the log of
    // result codes.
    struct settings_fixture : testing::Test
    {
        void SetUp() override
        {
            // Under the XDG rules this variable overrides ~/.config as the place for autostart
            // entries. autostartEntry() has ~/.config fixed in its path, so with the variable set
            // the tests could look in a different folder from the one the session uses.
            unsetenv ("XDG_CONFIG_HOME");
            gen_test::clearSettings();
            // The whole autostart folder goes, not only the one entry, because one test puts a
            // plain file where the folder belongs. HOME must therefore be one whose autostart
            // folder can be lost.
            autostartEntry().getParentDirectory().deleteRecursively();
        }

        void TearDown() override
        {
            gen_test::clearSettings();
            autostartEntry().getParentDirectory().deleteRecursively();
        }

        // The dialog has read its settings by the time this returns, so a test has to write its
        // starting values before the call. The window is not put on the desktop here; tests that
        // need the keyboard do that themselves.
        std::unique_ptr<qcmp_Settings> open()
        {
            // The callback reports into the fixture's log, which outlives the dialogs because the
            // tests hold them as locals.
            auto s = std::make_unique<qcmp_Settings> (log.callback());
            s->setSize (qcmp_Settings::dialogWidth, qcmp_Settings::dialogHeight);
            return s;
        }

        /** Every key the dialog writes, in one line. */
        juce::String stored()
        {
            // The order of the keys is fixed, because one test compares the joined line with a
            // literal string and the others compare it before and after a save. The clipboard and
            // reminder numbers are not part of it; their tests read those keys directly.
            juce::StringArray values;

            for (auto* key : { setting_keys::startOnStartup, setting_keys::scrambleAnimals, setting_keys::closeToTray,
                               setting_keys::askPasswordOnce, setting_keys::defaultComplexity,
                               setting_keys::defaultPasswordLength, setting_keys::manuallySyncContacts,
                               setting_keys::enterpriseServer })
                values.add (readSetting (key));

            return values.joinIntoString ("|");
        }

        // Collects the code each dialog finishes with: 0 after a save that went through, 2 after
        // Cancel. A refused save adds nothing, so an empty list means the dialog is still waiting
        // for the user.
        gen_test::result_log log;
    };
}

//==============================================================================
TEST_F (settings_fixture, LayoutTabsAndButtons)
{
    auto s = open();
    // One row taller than the first two tabs needed, for the clipboard and reminder rows.
    EXPECT_EQ (qcmp_Settings::dialogHeight, 417);
    // The parts share their margins: the tabs end at x = 10 + 680 = 690, as does Save at 620 + 70.
    // The tabs end at y = 369, 8 above the buttons, and the buttons end at 407, 10 above the
    // bottom edge.
    EXPECT_EQ (s->getTabs().getBounds(), juce::Rectangle<int> (10, 40, 680, 329));
    EXPECT_EQ (s->getSaveButton().getBounds(), juce::Rectangle<int> (620, 377, 70, 30));
    EXPECT_EQ (s->getCancelButton().getBounds(), juce::Rectangle<int> (10, 377, 60, 30));
    EXPECT_EQ (s->getSaveButton().style, qcmp_TextButton::Style::blue);
    EXPECT_EQ (s->getCancelButton().style, qcmp_TextButton::Style::grey);
    EXPECT_EQ (s->getCancelButton().getTooltip(), "Cancels changes");
    EXPECT_EQ (s->getTabs().getTabNames(), juce::StringArray ({ "Preferences", "Enterprise Server" }));
    EXPECT_EQ (s->getTabs().getTabBackgroundColour (0).getARGB(), 0xffe3e3e3);

    auto& prefs = s->getTabs().getPreferences();
    // A fixed page size keeps the checks below independent of how the tab component sizes its
    // pages. Rows are 32 pixels apart starting at y = 10, so the fourth is at 10 + 3 * 32 = 106,
    // and the next two at 138 and 170.
    prefs.setSize (678, 265);
    EXPECT_EQ (prefs.closeToTray.getBounds().getTopLeft(), juce::Point<int> (150, 10));
    EXPECT_EQ (prefs.scrambleAnimals.getY(), 106);
    EXPECT_EQ (prefs.complexity.getBounds(), juce::Rectangle<int> (150, 138, 160, 27));
    EXPECT_EQ (prefs.length.getBounds(), juce::Rectangle<int> (150, 170, 200, 27));
#if JUCE_LINUX
    EXPECT_TRUE (prefs.startOnStartup.isEnabled());
#else
    EXPECT_FALSE (prefs.startOnStartup.isEnabled());
#endif
    // This limit also acts on loading: a stored "40" shows as 32 in the load table.
    EXPECT_EQ (prefs.length.getMaximum(), 32.0);
}

struct LoadCase
{
    // A null in any of the four strings means the key is not written at all, which can load
    // differently from a bad value: a missing length gives 16, while "abc" gives 0.
    const char* firstRun;
    const char* toTray;
    const char* complexity;
    const char* length;
    // Expected tick of the first row. It is set when the first-run key is "1", even if the tray
    // key holds "0", or when the tray key itself is "1".
    bool closeTicked;
    int level;
    int lengthValue;
};

class SettingsLoad : public settings_fixture, public testing::WithParamInterface<LoadCase>
{};

TEST_P (SettingsLoad, FirstRunTicksRowOneAndNumbersAreReadFromTheirStart)
{
    auto p = GetParam();

    if (p.firstRun != nullptr) writeSetting (setting_keys::firstRun, p.firstRun);
    if (p.toTray != nullptr) writeSetting (setting_keys::closeToTray, p.toTray);
    if (p.complexity != nullptr) writeSetting (setting_keys::defaultComplexity, p.complexity);
    if (p.length != nullptr) writeSetting (setting_keys::defaultPasswordLength, p.length);

    // The row of nulls writes no key, so there may be no settings file yet. In that case the test
    // checks that opening the dialog does not create one; otherwise it compares the file byte for
    // byte.
    auto existed = settingsFile().existsAsFile();
    juce::MemoryBlock before, after;

    if (existed)
        settingsFile().loadFileAsData (before);
    auto s = open();
    auto& prefs = s->getTabs().getPreferences();

    EXPECT_EQ (prefs.closeToTray.getToggleState(), p.closeTicked);
    EXPECT_EQ (prefs.complexity.getLevel(), p.level);
    EXPECT_EQ ((int) prefs.length.getValue(), p.lengthValue);

    // Loading writes nothing.
    EXPECT_EQ (settingsFile().existsAsFile(), existed);

    if (existed)
    {
        settingsFile().loadFileAsData (after);
        EXPECT_TRUE (after == before);
    }
}

// Numbers are taken from the leading digits, so "2x" loads as level 2 and "abc" as length 0. A
// level that was never stored loads as 0. For the tray key "yes" does not count as ticked.
INSTANTIATE_TEST_SUITE_P (Table, SettingsLoad, testing::Values (
    LoadCase { "1", nullptr, "1", "16", true, 1, 16 },      // first run, question not asked yet
    LoadCase { "1", "0", "2", "20", true, 2, 20 },
    LoadCase { "0", "1", "3", "8", true, 3, 8 },
    LoadCase { "0", "0", "1", "32", false, 1, 32 },
    LoadCase { "0", nullptr, "7", "abc", false, 7, 0 },      // no range check on the level
    LoadCase { nullptr, nullptr, nullptr, nullptr, false, 0, 16 },
    LoadCase { "0", "yes", "2x", "40", false, 2, 32 }));   // the slider stops at 32

TEST_F (settings_fixture, BooleansAndTheServerHostAreLoaded)
{
    writeSetting (setting_keys::scrambleAnimals, "1");
    writeSetting (setting_keys::askPasswordOnce, "1");
    writeSetting (setting_keys::manuallySyncContacts, "1");
    // The spaces at both ends are deliberate: the field has to show the stored text untrimmed.
    writeSetting (setting_keys::enterpriseServer, " vault.example.com ");

    auto s = open();
    auto& prefs = s->getTabs().getPreferences();
    auto& enterprise = s->getTabs().getEnterprise();
    EXPECT_TRUE (prefs.scrambleAnimals.getToggleState());
    EXPECT_TRUE (prefs.askKeyOnce.getToggleState());
    EXPECT_TRUE (enterprise.manualSync.getToggleState());
    EXPECT_EQ (enterprise.host.getText(), " vault.example.com ");
}

//==============================================================================
struct LengthCase
{
    int length;
    bool accepted;
};

class SettingsLengthCheck : public settings_fixture, public testing::WithParamInterface<LengthCase>
{};

TEST_P (SettingsLengthCheck, BelowEightIsRefusedAndNothingIsWritten)
{
    auto p = GetParam();
    // The rule is a static function, so it is checked before the display test and still runs on a
    // machine without one.
    EXPECT_EQ (qcmp_Tab::lengthAllowed (p.length), p.accepted);

    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the rest needs a display";

    // Gives the refused cases a known stored length that must survive the attempt.
    writeSetting (setting_keys::defaultPasswordLength, "16");
    auto before = stored();

    auto s = open();
    s->getTabs().getPreferences().length.setValue (p.length);
    // A second, valid change made along with the length. If a refused save wrote the other keys
    // before checking the length, this one would show up in stored().
    s->getTabs().getPreferences().scrambleAnimals.setToggleState (true, juce::dontSendNotification);
    // triggerClick() only posts the click to the message loop. The handler runs during the
    // dispatch that follows, so checking before it would see the state from before the save.
    s->getSaveButton().triggerClick();
    test_util::dispatchFor (30);

    if (p.accepted)
    {
        EXPECT_EQ (readSetting (setting_keys::defaultPasswordLength), juce::String (p.length));
        EXPECT_EQ (log.codes, std::vector<int> { 0 });
    }
    else
    {
        // takeAlert() gives the title and the message joined by a bar.
        EXPECT_EQ (gen_test::takeAlert(), "Error|We cannot allow password length less than 8 character for your security.");
        EXPECT_EQ (stored(), before);
        EXPECT_TRUE (log.codes.empty());
    }
}

// 7 and 8 sit on either side of the limit, and 32 is the slider's own maximum.
INSTANTIATE_TEST_SUITE_P (Table, SettingsLengthCheck, testing::Values (
    LengthCase { 0, false }, LengthCase { 7, false }, LengthCase { 8, true },
    LengthCase { 20, true }, LengthCase { 32, true }));

TEST_F (settings_fixture, SaveWritesEveryKeyDuringTheFirstRunRowOneAsOne)
{
    // With the first-run key at "1" the tray box loads ticked although its key was never stored,
    // and saving then writes that tick as "1".
    writeSetting (setting_keys::firstRun, "1");
    // Contradicts the missing log-in entry on purpose: the box loads unticked, so saving has to
    // turn this "1" into "0".
    writeSetting (setting_keys::startOnStartup, "1");
    writeSetting (setting_keys::defaultComplexity, "2");

    auto s = open();
    auto& prefs = s->getTabs().getPreferences();
    prefs.askKeyOnce.setToggleState (true, juce::dontSendNotification);
    prefs.complexity.triggerClick();   // 2 -> 3
    prefs.length.setValue (24.0);
    s->getTabs().getEnterprise().host.setText ("  host=es.example.org", false);
    s->getTabs().getEnterprise().manualSync.setToggleState (true, juce::dontSendNotification);
    // Lets the posted click on the complexity control arrive before Save is pressed, so that level
    // 3 is what gets saved.
    test_util::dispatchFor (30);

    // The expected line follows the key order in stored(): start-up 0, scramble 0, tray 1, ask
    // once 1, level 3, length 24, manual sync 1, then the server text with its two leading spaces
    // kept.
    s->getSaveButton().triggerClick();
    test_util::dispatchFor (30);

    // The start-up box follows the log-in entry, and there is none.
    EXPECT_EQ (stored(), "0|0|1|1|3|24|1|  host=es.example.org");
    EXPECT_FALSE (autostartEntry().exists());
    EXPECT_EQ (log.codes, std::vector<int> { 0 });
}

TEST_F (settings_fixture, APasswordInTheServerStringIsNeverSaved)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the alert needs a display";

    auto s = open();
    auto& host = s->getTabs().getEnterprise().host;
    host.setText ("host=es.example.org password=s3cret dbname=vault", false);
    s->getSaveButton().triggerClick();
    test_util::dispatchFor (30);

    // The save goes through without the password instead of being refused. The host and database
    // name must remain, which shows that the rest of the string was not dropped with it.
    const auto saved = readSetting (setting_keys::enterpriseServer);
    EXPECT_FALSE (saved.contains ("s3cret")) << saved;
    EXPECT_TRUE (saved.contains ("es.example.org") && saved.contains ("vault")) << saved;
    // The field is changed to the saved text as well, so the password does not stay on screen and
    // a second save would start from the cleaned string.
    EXPECT_EQ (host.getText(), saved);
    EXPECT_TRUE (gen_test::takeAlert().contains ("~/.pgpass"));
}

TEST_F (settings_fixture, CancelWritesNothingAndReopeningShowsTheStoredValues)
{
    writeSetting (setting_keys::defaultPasswordLength, "12");
    auto before = stored();

    {
        // The inner block destroys the first dialog before the second one opens, so the values
        // seen after reopening can only come from the settings.
        auto s = open();
        s->getTabs().getPreferences().length.setValue (30.0);
        s->getTabs().getPreferences().closeToTray.setToggleState (true, juce::dontSendNotification);
        s->getCancelButton().triggerClick();
        test_util::dispatchFor (30);
    }

    EXPECT_EQ (stored(), before);
    EXPECT_EQ (log.codes, std::vector<int> { 2 });

    auto again = open();
    EXPECT_EQ ((int) again->getTabs().getPreferences().length.getValue(), 12);
    EXPECT_FALSE (again->getTabs().getPreferences().closeToTray.getToggleState());
}

//==============================================================================
// Start at log-in: the real dialog writes and removes the session's autostart entry.
#if JUCE_LINUX
namespace
{
    /** Ticks or unticks the start-up box with a click and saves. */
    void saveWithStartup (settings_fixture& f, bool ticked)
    {
        auto s = f.open();
        auto& box = s->getTabs().getPreferences().startOnStartup;
        box.setSize (300, 27);

        // A click flips the box, so it is sent only when the state differs from the wanted one.
        // When they already agree, the dialog is saved with the box untouched, which the test with
        // the edited entry relies on.
        if (box.getToggleState() != ticked)
            box.triggerClick();

        // The posted click has to be handled before the state is checked and Save is pressed.
        test_util::dispatchFor (30);
        EXPECT_EQ (box.getToggleState(), ticked);
        s->getSaveButton().triggerClick();
        test_util::dispatchFor (30);
    }

    bool reopenedTicked (settings_fixture& f)
    {
        // The dialog is a temporary that lives until the end of this statement, so the tick is
        // read before it goes. Each call loads afresh from the settings and the entry on disk.
        return f.open()->getTabs().getPreferences().startOnStartup.getToggleState();
    }
}

TEST_F (settings_fixture, TickingStartAtStartupWritesTheLogInEntryAndUntickingRemovesIt)
{
    saveWithStartup (*this, true);

    ASSERT_TRUE (autostartEntry().existsAsFile());
    juce::StringArray lines;
    autostartEntry().readLines (lines);
    // The entry must start the running program, which here is the test binary itself, so the path
    // is asked for at run time.
    auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    EXPECT_TRUE (lines.contains ("Exec=" + executable + " --tray")) << autostartEntry().loadFileAsString();
    EXPECT_TRUE (lines.contains ("Icon=org.quorvel.Quorvel"));
    EXPECT_EQ (readSetting (setting_keys::startOnStartup), "1");
    EXPECT_TRUE (reopenedTicked (*this));

    saveWithStartup (*this, false);

    EXPECT_FALSE (autostartEntry().exists());
    EXPECT_EQ (readSetting (setting_keys::startOnStartup), "0");
    EXPECT_FALSE (reopenedTicked (*this));
    // One code for each of the two saves; the dialogs that were only reopened add none.
    EXPECT_EQ (log.codes, (std::vector<int> { 0, 0 }));
}

TEST_F (settings_fixture, TheBoxShowsWhetherTheEntryExistsNotWhatTheKeySays)
{
    // The key and the entry disagree in both directions in this test, so a box that followed the
    // key would fail either way.
    writeSetting (setting_keys::startOnStartup, "1");
    EXPECT_FALSE (reopenedTicked (*this));

    writeSetting (setting_keys::startOnStartup, "0");
    // SetUp removed the folder, so it has to be made again before an entry can be put there by
    // hand.
    ASSERT_TRUE (autostartEntry().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (autostartEntry().replaceWithText ("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=quorvel --tray\n", false, false, "\n"));
    EXPECT_TRUE (reopenedTicked (*this));

    // An entry the desktop's session settings switched off does not count.
    ASSERT_TRUE (autostartEntry().replaceWithText ("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=quorvel --tray\nHidden=true\n", false, false, "\n"));
    // In a desktop entry, Hidden=true means the entry is to be treated as deleted. The file still
    // exists at this point, so a plain check for existence would wrongly tick the box.
    EXPECT_FALSE (reopenedTicked (*this));
}

TEST_F (settings_fixture, SavingWithTheBoxLeftAsItWasKeepsAnEditedEntry)
{
    // The added delay line and the short Exec command both differ from what the dialog writes
    // itself, so a rewritten entry could not pass the comparison below.
    const juce::String edited ("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=quorvel --tray\nX-GNOME-Autostart-Delay=10\n");
    ASSERT_TRUE (autostartEntry().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (autostartEntry().replaceWithText (edited, false, false, "\n"));

    // The entry already makes the box load ticked, so the helper sends no click and only saves.
    saveWithStartup (*this, true);

    EXPECT_EQ (autostartEntry().loadFileAsString(), edited);
    EXPECT_EQ (readSetting (setting_keys::startOnStartup), "1");
}

TEST_F (settings_fixture, CancelLeavesTheLogInEntryAlone)
{
    auto s = open();
    auto& box = s->getTabs().getPreferences().startOnStartup;
    box.setSize (300, 27);
    // Both clicks are posted and then handled in order by the one dispatch below. The tick alone
    // must not touch the disk, because the entry is written on Save.
    box.triggerClick();
    s->getCancelButton().triggerClick();
    test_util::dispatchFor (30);

    EXPECT_FALSE (autostartEntry().exists());
    EXPECT_EQ (log.codes, std::vector<int> { 2 });
}

TEST_F (settings_fixture, AnEntryThatCannotBeWrittenIsReportedAndNothingIsSaved)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the alert needs a display";

    // A file where the autostart folder should be.
    ASSERT_TRUE (autostartEntry().getParentDirectory().getParentDirectory().createDirectory().wasOk());
    // A plain file in the folder's place makes writing the entry fail even for root, which
    // permissions alone would not do. TearDown removes it in the same way as a folder.
    ASSERT_TRUE (autostartEntry().getParentDirectory().replaceWithText ("not a folder"));
    writeSetting (setting_keys::defaultPasswordLength, "16");
    auto before = stored();

    auto s = open();
    auto& prefs = s->getTabs().getPreferences();
    prefs.startOnStartup.setSize (300, 27);
    prefs.startOnStartup.triggerClick();
    // A valid change that must be held back too: when the entry fails, the stored length stays 16
    // and no result code is reported.
    prefs.length.setValue (20.0);
    s->getSaveButton().triggerClick();
    test_util::dispatchFor (30);

    EXPECT_EQ (gen_test::takeAlert(), "Error|Quorvel could not write its log-in entry "
                                          + autostartEntry().getFullPathName() + ".");
    EXPECT_EQ (stored(), before);
    EXPECT_TRUE (log.codes.empty());
}
#else
TEST_F (settings_fixture, StartAtStartupCannotBeToggled)
{
    auto s = open();
    auto& box = s->getTabs().getPreferences().startOnStartup;
    box.setSize (300, 27);
    // The box is disabled on these platforms, so the click must leave it unticked.
    box.triggerClick();
    test_util::dispatchFor (30);
    EXPECT_FALSE (box.getToggleState());
}
#endif

//==============================================================================
// The clipboard's seconds and the reminder's days: one number box each, loaded from its
// setting and saved back.
struct ChoiceCase
{
    bool clipboard;       // the clipboard box, else the reminder box
    const char* stored;   // null: never written
    // The number the box holds, which need not be one of the choices it offers: 45 seconds and 30
    // days are shown although neither list has them.
    int shown;
    juce::String shownText;
    // Saving writes the shown number even if the user changed nothing, so a missing or unreadable
    // value is replaced by the default: 20 seconds for the clipboard, 0 days for the reminder.
    const char* saved;
};

class NumberChoice : public settings_fixture, public testing::WithParamInterface<ChoiceCase>
{};

TEST_P (NumberChoice, LoadsTheStoredNumberAndSavesItBack)
{
    auto p = GetParam();
    const auto key = p.clipboard ? setting_keys::clipboardClearSeconds : setting_keys::renewalReminderDays;

    if (p.stored != nullptr)
        writeSetting (key, p.stored);

    auto s = open();
    auto& prefs = s->getTabs().getPreferences();
    auto& box = p.clipboard ? prefs.clearClipboard : prefs.renewalReminder;
    EXPECT_EQ (box.getValue(), p.shown);
    EXPECT_EQ (box.getText(), p.shownText);

    s->getSaveButton().triggerClick();
    test_util::dispatchFor (30);
    EXPECT_EQ (readSetting (key), juce::String (p.saved));
}

INSTANTIATE_TEST_SUITE_P (Table, NumberChoice, testing::Values (
    ChoiceCase { true, nullptr, 20, "20 seconds", "20" },
    ChoiceCase { true, "0", 0, "Never", "0" },
    ChoiceCase { true, "30", 30, "30 seconds", "30" },
    ChoiceCase { true, "45", 45, "45 seconds", "45" },          // written by hand: kept as it is
    ChoiceCase { true, "junk", 20, "20 seconds", "20" },
    ChoiceCase { false, nullptr, 0, "Off", "0" },
    ChoiceCase { false, "90", 90, "90 days", "90" },
    ChoiceCase { false, "365", 365, "365 days", "365" },
    ChoiceCase { false, "30", 30, "30 days", "30" },            // written by hand: kept as it is
    ChoiceCase { false, "junk", 0, "Off", "0" }));

TEST_F (settings_fixture, ClipboardAndReminderRowsFollowTheRowsAbove)
{
    auto s = open();
    auto& prefs = s->getTabs().getPreferences();
    prefs.setSize (678, 265);
    EXPECT_EQ (prefs.clearClipboard.getBounds(), juce::Rectangle<int> (150, 202, 160, 27));
    // Continues the 32-pixel steps: 170 + 32 = 202, then 234. The last row ends at 234 + 27 = 261
    // and needs 271 with its margin, which has to fit in the 329 pixels of the tabs less the depth
    // of their bar.
    EXPECT_EQ (prefs.renewalReminder.getBounds(), juce::Rectangle<int> (150, 234, 160, 27));

    // The page of the grown dialog holds the last row inside its 10-pixel margin.
    EXPECT_LE (prefs.renewalReminder.getBottom() + 10, s->getTabs().getHeight() - s->getTabs().getTabBarDepth());

    auto& box = prefs.clearClipboard;
    // The texts are collected in order, so the comparison also catches a moved, missing or extra
    // choice.
    juce::StringArray offered;

    for (int i = 0; i < box.getNumItems(); ++i)
        offered.add (box.getItemText (i));

    EXPECT_EQ (offered, juce::StringArray ({ "Never", "10 seconds", "20 seconds", "30 seconds", "60 seconds",
                                             "120 seconds" }));

    juce::StringArray reminders;

    for (int i = 0; i < prefs.renewalReminder.getNumItems(); ++i)
        reminders.add (prefs.renewalReminder.getItemText (i));

    EXPECT_EQ (reminders, juce::StringArray ({ "Off", "90 days", "180 days", "365 days" }));

    // A choice in each box is what Save writes.
    box.setSelectedItemIndex (0, juce::sendNotificationSync);
    // Index 2 is "180 days", and index 0 in the box above is "Never". What is saved is the number
    // behind the choice, "180" and "0", not its index or its text.
    prefs.renewalReminder.setSelectedItemIndex (2, juce::sendNotificationSync);
    s->getSaveButton().triggerClick();
    test_util::dispatchFor (30);
    EXPECT_EQ (readSetting (setting_keys::clipboardClearSeconds), "0");
    EXPECT_EQ (readSetting (setting_keys::renewalReminderDays), "180");
}

//==============================================================================
struct ServerCase
{
    const char* text;
    bool accepted;
};

class SettingsServerCheck : public settings_fixture, public testing::WithParamInterface<ServerCase>
{};

TEST_P (SettingsServerCheck, OnlyTextTheServerConnectionTakesIsSaved)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the alert needs a display";

    const auto p = GetParam();
    // A valid earlier server that has to survive a refused one.
    writeSetting (setting_keys::enterpriseServer, "host=old.example.org");
    const auto before = stored();

    auto s = open();
    s->getTabs().getEnterprise().host.setText (p.text, false);
    // An unrelated change that is saved with an accepted server and held back with a refused one,
    // so the save is all or nothing.
    s->getTabs().getPreferences().scrambleAnimals.setToggleState (true, juce::dontSendNotification);
    s->getSaveButton().triggerClick();
    test_util::dispatchFor (30);

    if (p.accepted)
    {
        EXPECT_EQ (readSetting (setting_keys::enterpriseServer), p.text);
        EXPECT_EQ (readSetting (setting_keys::scrambleAnimals), "1");
        EXPECT_EQ (log.codes, std::vector<int> { 0 });
        return;
    }

    // The alert names the problem and carries the client library's reason.
    const juce::String intro ("Error|The server connection string is not valid: ");
    const auto alert = gen_test::takeAlert();
    EXPECT_TRUE (alert.startsWith (intro)) << alert;
    // The text after the introduction comes from the client library and may vary, so only its
    // presence is checked: it must be more than five characters long.
    EXPECT_GT (alert.length(), intro.length() + 5) << alert;
    EXPECT_EQ (stored(), before);
    EXPECT_TRUE (log.codes.empty());

    // The field to fix is in sight and editable.
    EXPECT_EQ (s->getTabs().getCurrentTabIndex(), 1);
    // Tab 1 is the Enterprise Server page, so the refused save must have brought that page to the
    // front before the user can get at the field.
    EXPECT_FALSE (s->getTabs().getEnterprise().host.isReadOnly());
    EXPECT_TRUE (s->getTabs().getEnterprise().host.isEnabled());
}

TEST_F (settings_fixture, AfterARefusedServerTheFieldHasTheKeyboardAndTakesTyping)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the alert and the keyboard need a display";

    // On the desktop, as in the program, so the keyboard can be given and taken.
    auto s = open();
    // Keyboard focus needs a real window, which open() does not give the dialog.
    s->addToDesktop (0);
    s->setVisible (true);
    test_util::dispatchFor (30);

    auto& host = s->getTabs().getEnterprise().host;
    host.setText ("vault.example.com", false);
    s->getSaveButton().triggerClick();
    test_util::dispatchFor (30);
    EXPECT_TRUE (gen_test::takeAlert().startsWith ("Error|"));

    // Focus arrives through the message loop and depends on the window system, so the test waits
    // for it for up to three seconds instead of a fixed time.
    EXPECT_TRUE (test_util::dispatchUntil ([&host] { return host.hasKeyboardFocus (false); }, 3000));
    // Inserted text replaces the selection; without this it would be added to the refused text.
    host.selectAll();
    host.insertTextAtCaret ("host=db.example.org");
    EXPECT_EQ (host.getText(), "host=db.example.org");
    // Off the desktop with the keyboard still inside, its tabs could not pass it on when they go.
    host.giveAwayKeyboardFocus();
    s->removeFromDesktop();
}

// Empty text is accepted, so a server can be removed. Otherwise the text must parse as PostgreSQL
// keyword pairs or as a URI. A bare host name has no keyword, and the other refused rows have an
// open quote, an unknown option and an unclosed IPv6 bracket.
INSTANTIATE_TEST_SUITE_P (Table, SettingsServerCheck, testing::Values (
    ServerCase { "", true },
    ServerCase { "host=/tmp/pg port=5433 dbname=quorvel user=me", true },
    ServerCase { "postgresql://me@db.example.org:5432/quorvel?sslmode=require", true },
    ServerCase { "  host=es.example.org", true },
    ServerCase { "vault.example.com", false },
    ServerCase { "host='unterminated", false },
    ServerCase { "dbname=q nosuchoption=1", false },
    ServerCase { "postgresql://[::1/quorvel", false }));

//==============================================================================
namespace
{
    /** A scheduler whose job only notes the text it was given. */
    struct noting_scheduler
    {
        // The job captures this, so the object has to stay at one address for as long as its
        // scheduler may run the job.
        noting_scheduler()
            : scheduler (juce::File(), [this] (const juce::File&, const juce::String& conninfo, const SyncOptions&) {
                  {
                      // The lock covers only the shared list and is released before the outcome is
                      // built, so given() is not held up longer than needed.
                      const juce::ScopedLock sl (lock);
                      seen.add (conninfo);
                  }

                  SyncOutcome o;
                  // A fixed local time gives the result line a known text. Months count from zero
                  // in juce::Time, so this is 14 December 2026 at 09:05, shown as "Synced 09:05".
                  o.report.finishedAtMs = juce::Time (2026, 11, 14, 9, 5, 0, 0, true).toMilliseconds();
                  return o;
              })
        {
        }

        juce::StringArray given()
        {
            const juce::ScopedLock sl (lock);
            return seen;
        }

        // The lock and the list are declared before the scheduler, so they are built before it and
        // destroyed after it, and the job cannot outlive what it uses.
        juce::CriticalSection lock;
        juce::StringArray seen;
        qobj_sync_scheduler scheduler;
    };
}

TEST_F (settings_fixture, SyncNowSitsInRowThreeAndNeedsTextInTheField)
{
    // Declared before the dialog, which is given a pointer to the scheduler and so has to be
    // destroyed first.
    noting_scheduler sync;
    auto s = std::make_unique<qcmp_Settings> (log.callback(), &sync.scheduler);
    auto& tab = s->getTabs().getEnterprise();
    tab.setSize (678, 265);

    // The third row is at 10 + 2 * 32 = 74, and the hint takes the fourth at 106.
    EXPECT_EQ (tab.syncNowButton.getBounds(), juce::Rectangle<int> (150, 74, 100, 27));
    EXPECT_EQ (tab.syncNowButton.getButtonText(), "Sync now");
    EXPECT_EQ (tab.hint.getText(), "A PostgreSQL connection string or URI; passwords come from ~/.pgpass or PGPASSWORD.");
    EXPECT_EQ (tab.hint.getY(), 106);

    // The field tells of changes through the message loop, as it does when typed into.
    EXPECT_FALSE (tab.syncNowButton.isEnabled());
    tab.host.setText ("h", true);
    test_util::dispatchFor (30);
    EXPECT_TRUE (tab.syncNowButton.isEnabled());
    tab.host.setText ("", true);
    test_util::dispatchFor (30);
    EXPECT_FALSE (tab.syncNowButton.isEnabled());

    // A stored server enables it from the start.
    s.reset();
    writeSetting (setting_keys::enterpriseServer, "host=/tmp dbname=q");
    s = std::make_unique<qcmp_Settings> (log.callback(), &sync.scheduler);
    // No dispatch comes before this check: the button has to be right as soon as the dialog is
    // built, without waiting for a change in the field.
    EXPECT_TRUE (s->getTabs().getEnterprise().syncNowButton.isEnabled());
}

TEST_F (settings_fixture, SyncNowUsesTheFieldAsTypedWithoutSavingIt)
{
    noting_scheduler sync;
    // Saved and typed text differ only in the database name, which shows which of them the
    // scheduler received and that the stored one stayed as it was.
    writeSetting (setting_keys::enterpriseServer, "host=/tmp dbname=saved");
    auto s = std::make_unique<qcmp_Settings> (log.callback(), &sync.scheduler);
    auto& tab = s->getTabs().getEnterprise();

    // Text the connection cannot take never reaches the scheduler.
    tab.host.setText ("vault.example.com", true);
    test_util::dispatchFor (30);
    tab.syncNowButton.triggerClick();
    // Nothing is expected to arrive, so there is no event to wait for; the fixed time gives a
    // wrongly started job the chance to show itself.
    test_util::dispatchFor (100);
    EXPECT_TRUE (sync.given().isEmpty());
    EXPECT_TRUE (tab.syncResult.getText().isNotEmpty());
    // The reason for the refusal must not look like the result of a sync, and the wait further
    // down depends on the word "Synced".
    EXPECT_FALSE (tab.syncResult.getText().startsWith ("Sync"));

    tab.host.setText ("host=/tmp dbname=typed", true);
    test_util::dispatchFor (30);
    tab.syncNowButton.triggerClick();
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return tab.syncResult.getText().startsWith ("Synced"); }));

    EXPECT_EQ (tab.syncResult.getText(), "Synced 09:05: already in step");
    // The list holds a single text, so the refused attempt did not reach the job later either.
    EXPECT_EQ (sync.given(), juce::StringArray ({ "host=/tmp dbname=typed" }));
    EXPECT_EQ (readSetting (setting_keys::enterpriseServer), "host=/tmp dbname=saved");
    EXPECT_TRUE (log.codes.empty());
}

//==============================================================================
TEST_F (settings_fixture, TabWalksThePageTabsEveryControlAndTheButtonsEachWithAFocusMark)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "keyboard focus needs a display";

    auto s = open();
    // Declared after the dialog, so it is destroyed before the dialog it refers to.
    focus_walk::on_desktop shown (*s);
    auto& bar = s->getTabs().getTabbedButtonBar();
    auto& prefs = s->getTabs().getPreferences();
    // An assertion that stops the test, because the tab buttons are used through pointers below
    // and must both exist.
    ASSERT_EQ (bar.getNumTabs(), 2);

    focus_walk::expectTabOrder (*s, { bar.getTabButton (0), bar.getTabButton (1), &prefs.closeToTray,
                                      &prefs.askKeyOnce, &prefs.startOnStartup, &prefs.scrambleAnimals,
                                      &prefs.complexity, &prefs.length, &prefs.clearClipboard,
                                      &prefs.renewalReminder, &s->getCancelButton(), &s->getSaveButton() });

    // Space ticks the box that has the keyboard, and ticks it off again.
    prefs.closeToTray.grabKeyboardFocus();
    // The starting state is remembered, so the two presses are checked against it whichever way
    // the box loads.
    const bool ticked = prefs.closeToTray.getToggleState();

    for (bool expected : { ! ticked, ticked })
    {
        focus_walk::press (*s, juce::KeyPress (juce::KeyPress::spaceKey));
        test_util::dispatchFor (50);
        EXPECT_EQ (prefs.closeToTray.getToggleState(), expected);
    }

    // Space on the second page's tab opens it; its controls follow the tabs.
    bar.getTabButton (1)->grabKeyboardFocus();
    focus_walk::press (*s, juce::KeyPress (juce::KeyPress::spaceKey));
    test_util::dispatchFor (50);
    ASSERT_EQ (bar.getCurrentTabIndex(), 1);

    auto& server = s->getTabs().getEnterprise();
    // Sync now is disabled while the field is empty, and a disabled button cannot take the
    // keyboard. The text, sent as a change and dispatched, puts it into the walk below.
    server.host.setText ("host=sync.example dbname=q", true);
    test_util::dispatchFor (30);
    focus_walk::expectTabOrder (*s, { bar.getTabButton (0), bar.getTabButton (1), &server.host, &server.manualSync,
                                      &server.syncNowButton, &s->getCancelButton(), &s->getSaveButton() });
}
