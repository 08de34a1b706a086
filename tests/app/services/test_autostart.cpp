// SPDX-License-Identifier: GPL-3.0-or-later
// The log-in entry: its text, where it goes, and writing, reading and removing it.
#include <gtest/gtest.h>
#include "app/services/Autostart.h"

#include <cstdlib>

namespace
{
    // Each test gets its own entry path two levels below a name that does not exist yet, so
    // enabling has to create the folders first. The members are initialised in the order they are
    // declared: entry is built from folder and autostart from entry, so they cannot be reordered.
    struct autostart_fixture : testing::Test
    {
        // TemporaryFile only picks an unused name and creates nothing; the tests use that name as
        // a folder.
        juce::TemporaryFile folder;
        juce::File entry = folder.getFile().getChildFile ("autostart/org.quorvel.Quorvel.desktop");
        qobj_autostart autostart { entry, juce::File ("/usr/bin/quorvel") };

        // TemporaryFile's own clean-up cannot delete a folder that still has something in it, so
        // the whole tree is removed here.
        void TearDown() override { folder.getFile().deleteRecursively(); }

        // Puts an entry in place without going through autostart. A failed ASSERT leaves only this
        // helper, and the calling test runs on.
        void writeEntry (const juce::String& text)
        {
            ASSERT_TRUE (entry.getParentDirectory().createDirectory().wasOk());
            // Written without a byte order mark and with plain \n line ends, so that a test can
            // compare the file with the same text afterwards.
            ASSERT_TRUE (entry.replaceWithText (text, false, false, "\n"));
        }
    };

    // Returns the first matching line whole, key included. A missing key gives an empty string,
    // which fails the comparison with "Exec=...".
    juce::String lineStarting (const juce::String& text, const juce::String& start)
    {
        for (auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith (start))
                return line;

        return {};
    }

    /** desktop-file-validate's complaints about a file, or empty text. */
    juce::String validatorComplaints (const juce::File& file)
    {
        juce::ChildProcess validator;

        if (! validator.start (juce::StringArray { "desktop-file-validate", file.getFullPathName() }))
            return "desktop-file-validate did not start";

        // Reads until the program closes its output, so the wait below only has to cover its exit,
        // and the exit code is asked for after that.
        auto output = validator.readAllProcessOutput();
        validator.waitForProcessToFinish (10000);
        // The output is searched as well as the exit code, so a warning counts even when the
        // program reports success. Other output with exit code 0 is dropped.
        return validator.getExitCode() == 0 && ! output.contains ("error") && ! output.contains ("warning") ? juce::String() : output;
    }

    // Looks at one fixed path, while the validator is started by its bare name; an installation
    // elsewhere makes the test skip.
    bool hasValidator()
    {
        return juce::File ("/usr/bin/desktop-file-validate").existsAsFile();
    }
}

//==============================================================================
struct ExecCase
{
    // The path as it is on disk, before any quoting.
    const char* executable;
    // What must follow "Exec=": a command line, so it has quotes, escapes and the flag.
    const char* exec;
    // What must follow "TryExec=": a plain path, never quoted and without the flag, in which only
    // the backslash is escaped.
    const char* tryExec;
};

class AutostartEntryText : public testing::TestWithParam<ExecCase>
{};

// entryText is static and returns the text, so the quoting is checked without writing a file.
TEST_P (AutostartEntryText, StartsTheExecutableInTheTrayQuotedAsDesktopEntriesAsk)
{
    auto p = GetParam();
    auto text = qobj_autostart::entryText (juce::File (p.executable));

    EXPECT_EQ (lineStarting (text, "Exec="), juce::String ("Exec=") + p.exec);
    EXPECT_EQ (lineStarting (text, "TryExec="), juce::String ("TryExec=") + p.tryExec);
    EXPECT_TRUE (text.startsWith ("[Desktop Entry]\nType=Application\nName=Quorvel\n")) << text;
    EXPECT_EQ (lineStarting (text, "Icon="), "Icon=org.quorvel.Quorvel");
    EXPECT_EQ (lineStarting (text, "Terminal="), "Terminal=false");
}

// Exec is escaped twice, once for the quoted argument and once for the string value. A $ in the
// path thus appears in the file as two backslashes and $, and one backslash in the path becomes
// four, but two in TryExec, which has only the second step. A % is doubled in Exec, where it would
// start a field code, and needs no quotes: /srv/100% gives /srv/100%%.
INSTANTIATE_TEST_SUITE_P (Table, AutostartEntryText, testing::Values (
    ExecCase { "/usr/bin/quorvel",        "/usr/bin/quorvel --tray",              "/usr/bin/quorvel" },
    ExecCase { "/opt/My Apps/quorvel",    "\"/opt/My Apps/quorvel\" --tray",      "/opt/My Apps/quorvel" },
    ExecCase { "/home/a$b/quorvel",       "\"/home/a\\\\$b/quorvel\" --tray",     "/home/a$b/quorvel" },
    ExecCase { "/home/say \"hi\"/q",      "\"/home/say \\\\\"hi\\\\\"/q\" --tray", "/home/say \"hi\"/q" },
    ExecCase { "/home/back\\slash/q",     "\"/home/back\\\\\\\\slash/q\" --tray", "/home/back\\\\slash/q" },
    ExecCase { "/srv/100%/quorvel",       "/srv/100%%/quorvel --tray",            "/srv/100%/quorvel" },
    ExecCase { "/srv/a`b/q",              "\"/srv/a\\\\`b/q\" --tray",            "/srv/a`b/q" }));

// A line break in the path would end the Exec line early. entryText answers with empty text, and
// enable must turn that into a failure instead of writing an empty file.
TEST (AutostartEntry, APathWithAControlCharacterGivesNoEntry)
{
    EXPECT_TRUE (qobj_autostart::entryText (juce::File ("/tmp/two\nlines/quorvel")).isEmpty());

    juce::TemporaryFile folder;
    qobj_autostart autostart (folder.getFile().getChildFile ("x.desktop"), juce::File ("/tmp/tab\there/quorvel"));
    EXPECT_FALSE (autostart.enable());
    EXPECT_FALSE (autostart.getEntryFile().exists());
}

TEST (AutostartEntry, WrittenEntriesPassTheDesktopEntryValidator)
{
    if (! hasValidator())
        GTEST_SKIP() << "desktop-file-validate is not installed";

    juce::TemporaryFile folder;

    // The last path combines a space, $, double quotes and %, so the escapes are also checked
    // together.
    for (auto* executable : { "/usr/bin/quorvel", "/opt/My Apps/quorvel", "/home/a$b/say \"hi\"/100%/quorvel" })
    {
        // The validator insists on the .desktop extension.
        auto file = folder.getFile().getChildFile ("org.quorvel.Quorvel.desktop");
        ASSERT_TRUE (qobj_autostart (file, juce::File (executable)).enable());
        EXPECT_EQ (validatorComplaints (file), juce::String()) << executable;
        // enable leaves an entry that is already enabled as it is, so without this the second path
        // would be checked against the first one's text.
        ASSERT_TRUE (file.deleteFile());
    }

    folder.getFile().deleteRecursively();
}

//==============================================================================
TEST_F (autostart_fixture, EnableWritesTheEntryAndItsFolderDisableRemovesIt)
{
    EXPECT_FALSE (autostart.isEnabled());
    ASSERT_TRUE (autostart.enable());
    EXPECT_TRUE (autostart.isEnabled());
    EXPECT_EQ (entry.loadFileAsString(), qobj_autostart::entryText (juce::File ("/usr/bin/quorvel")));

    EXPECT_TRUE (autostart.disable());
    EXPECT_FALSE (entry.exists());
    EXPECT_FALSE (autostart.isEnabled());

    // Nothing to remove is not a failure.
    EXPECT_TRUE (autostart.disable());
}

TEST_F (autostart_fixture, AnEnabledEntryIsLeftAsTheUserEditedIt)
{
    // The delay line serves as the marker: an entry written anew would not match this text.
    const juce::String edited ("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=/usr/bin/quorvel --tray\nX-GNOME-Autostart-Delay=30\n");
    writeEntry (edited);

    EXPECT_TRUE (autostart.isEnabled());
    EXPECT_TRUE (autostart.enable());
    EXPECT_EQ (entry.loadFileAsString(), edited);
}

struct SwitchCase
{
    // The line added to an otherwise enabled entry; empty adds only a blank line.
    const char* line;
    bool enabled;
};

// Takes WithParamInterface instead of TestWithParam, because the fixture already derives from
// testing::Test and a second such base would be ambiguous.
class AutostartSwitchedOff : public autostart_fixture, public testing::WithParamInterface<SwitchCase>
{};

TEST_P (AutostartSwitchedOff, AnEntrySwitchedOffInsideCountsAsAbsentAndEnableRewritesIt)
{
    writeEntry (juce::String ("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=quorvel --tray\n") + GetParam().line + "\n");
    EXPECT_EQ (autostart.isEnabled(), GetParam().enabled);

    // Holds for every row: an entry that was switched off has to be turned on again, and one that
    // was on stays on.
    ASSERT_TRUE (autostart.enable());
    EXPECT_TRUE (autostart.isEnabled());
}

// The two keys have opposite senses: Hidden switches off with true, X-GNOME-Autostart-enabled with
// false. Spaces around the equals sign must not hide the key.
INSTANTIATE_TEST_SUITE_P (Table, AutostartSwitchedOff, testing::Values (
    SwitchCase { "Hidden=true", false },
    SwitchCase { "Hidden = true", false },
    SwitchCase { "X-GNOME-Autostart-enabled=false", false },
    SwitchCase { "Hidden=false", true },
    SwitchCase { "X-GNOME-Autostart-enabled=true", true },
    SwitchCase { "", true }));

TEST_F (autostart_fixture, FailuresAreReported)
{
    // A file where the folder should be: nothing can be written.
    ASSERT_TRUE (folder.getFile().createDirectory().wasOk());
    ASSERT_TRUE (entry.getParentDirectory().replaceWithText ("in the way"));
    EXPECT_FALSE (autostart.enable());

    // A folder where the entry should be: it cannot be removed as an entry.
    ASSERT_TRUE (entry.getParentDirectory().deleteFile());
    // Creates the missing parent folder too, which the line above has just cleared of the file in
    // its way.
    ASSERT_TRUE (entry.createDirectory().wasOk());
    // Differs from an absent entry, for which disable reports success: here something is there and
    // stays.
    EXPECT_FALSE (autostart.disable());
    EXPECT_TRUE (entry.isDirectory());
}

//==============================================================================
struct FolderCase
{
    // Null means the variable is not set at all, which differs from set but empty.
    const char* configHome;
    const char* expected;
};   // expected below HOME when relative

class AutostartFolder : public testing::TestWithParam<FolderCase>
{};

TEST_P (AutostartFolder, ConfigHomeWhenAbsoluteOtherwiseDotConfigInHome)
{
    auto p = GetParam();
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // The environment belongs to the whole process, so each row sets its own state first, and the
    // variable is unset again at the end for the tests that follow.
    if (p.configHome == nullptr)
        unsetenv ("XDG_CONFIG_HOME");
    else
        setenv ("XDG_CONFIG_HOME", p.configHome, 1);

    auto expected = juce::File::isAbsolutePath (p.expected) ? juce::File (p.expected) : home.getChildFile (p.expected);
    EXPECT_EQ (qobj_autostart::userAutostartFolder(), expected);
    EXPECT_EQ (qobj_autostart::forCurrentUser().getEntryFile(), expected.getChildFile ("org.quorvel.Quorvel.desktop"));
    unsetenv ("XDG_CONFIG_HOME");
}

// An unset, empty or relative value falls back to .config below HOME; only the absolute /srv/cfg
// is used, giving /srv/cfg/autostart.
INSTANTIATE_TEST_SUITE_P (Table, AutostartFolder, testing::Values (
    FolderCase { nullptr, ".config/autostart" },
    FolderCase { "", ".config/autostart" },
    FolderCase { "relative/config", ".config/autostart" },
    FolderCase { "/srv/cfg", "/srv/cfg/autostart" }));

TEST (AutostartSupport, LinuxSessionsHaveAutostart)
{
#if JUCE_LINUX
    EXPECT_TRUE (qobj_autostart::isSupported());
#else
    EXPECT_FALSE (qobj_autostart::isSupported());
#endif
    EXPECT_EQ (qobj_autostart::applicationId(), "org.quorvel.Quorvel");
}
