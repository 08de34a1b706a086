// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the chosen password on the clipboard: wiped, the clipboard's copy included, once the clipboard holds something else.
#include "tests/app/support/gen_test_support.h"
#include "app/services/ClipboardSecret.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    juce::String clipboard() { return juce::SystemClipboard::getTextFromClipboard(); }

    /** The process id of this process's child running the named program, 0 when none. */
    int childRunning (const juce::String& name)
    {
        for (auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            // "pid (comm) state ppid ..."
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            if (stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false) == name
                && fields.size() > 1 && fields[1].getIntValue() == (int) getpid())
                return entry.getFileName().getIntValue();
        }

        return 0;
    }

    /** True while the process waits for its input (an X client for the server's answer):
        its current system call, the first number of /proc/PID/syscall, is a poll or select. */
    bool waitsForInput (int pid)
    {
        const auto call = juce::File ("/proc/" + juce::String (pid) + "/syscall").loadFileAsString().upToFirstOccurrenceOf (" ", false, false);

        if (call.isEmpty() || ! call.containsOnly ("0123456789"))
            return false;

        const auto number = call.getLargeIntValue();
#ifdef SYS_poll
        if (number == SYS_poll)
            return true;
#endif
#ifdef SYS_select
        if (number == SYS_select)
            return true;
#endif
        return number == SYS_ppoll || number == SYS_pselect6;
    }
}

TEST (ClipboardSecret, StaysWhileTheClipboardHoldsItAndIsWipedOnceItHoldsSomethingElse)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the clipboard needs a display";

    auto& guard = *qobj_clipboard_secret::getInstance();
    qobj_clipboard_secret::copy (secret_text ("pw-Lion-7#xQ"));

    // Shares the clipboard's storage, as the toolkit's own copy does.
    auto shared = clipboard();
    EXPECT_EQ (shared, "pw-Lion-7#xQ");

    guard.checkClipboard();
    EXPECT_TRUE (guard.isHolding());
    EXPECT_EQ (shared, "pw-Lion-7#xQ");

    juce::SystemClipboard::copyTextToClipboard ("another program's text");
    guard.checkClipboard();

    EXPECT_FALSE (guard.isHolding());
    EXPECT_TRUE (shared.isEmpty()) << "the text the clipboard had was wiped in place";
    EXPECT_EQ (clipboard(), "another program's text");
}

TEST (ClipboardSecret, TheTimerNoticesWithoutBeingAsked)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the clipboard needs a display";

    qobj_clipboard_secret::copy (secret_text ("pw-Wolf-3!kP"));
    auto shared = clipboard();

    test_util::dispatchFor (qobj_clipboard_secret::checkIntervalMs * 2);
    EXPECT_EQ (shared, "pw-Wolf-3!kP") << "still on the clipboard, so still there";

    juce::SystemClipboard::copyTextToClipboard ({});
    test_util::dispatchFor (qobj_clipboard_secret::checkIntervalMs * 2);

    EXPECT_FALSE (qobj_clipboard_secret::getInstance()->isHolding());
    EXPECT_TRUE (shared.isEmpty());
}

TEST (ClipboardSecret, ANewPasswordWipesTheOneBefore)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the clipboard needs a display";

    qobj_clipboard_secret::copy (secret_text ("pw-Bear-first"));
    auto first = clipboard();

    qobj_clipboard_secret::copy (secret_text ("pw-Bear-second"));

    EXPECT_TRUE (first.isEmpty());
    EXPECT_EQ (clipboard(), "pw-Bear-second");
    EXPECT_TRUE (qobj_clipboard_secret::getInstance()->isHolding());
}

TEST (ClipboardSecret, APasteElsewhereIsAnsweredAfterACheck)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the clipboard needs a display";

    const auto xclip = test_util::findProgram ("xclip");

    if (xclip.isEmpty())
        GTEST_SKIP() << "needs xclip";

    qobj_clipboard_secret::copy (secret_text ("pw-Fox-9$mN"));
    test_util::dispatchFor (50);

    // Another program asks for the clipboard while this one is busy; the check then asks
    // the display something and may take the request off the connection on the way.
    juce::ChildProcess paste;
    ASSERT_TRUE (paste.start (juce::StringArray { xclip, "-o", "-selection", "clipboard" }));

    // Without dispatching, so that the request stays unanswered: wait until xclip has asked
    // and waits for the answer, and only then check.
    int pasting = 0;

    for (int tries = 0; tries < 500 && (pasting == 0 || ! waitsForInput (pasting)); ++tries)
    {
        juce::Thread::sleep (10);
        pasting = pasting != 0 ? pasting : childRunning ("xclip");
    }

    ASSERT_TRUE (pasting != 0 && waitsForInput (pasting)) << "xclip never waited for the clipboard's answer";
    qobj_clipboard_secret::getInstance()->checkClipboard();

    test_util::dispatchUntil ([&] { return ! paste.isRunning(); }, 3000);
    const auto answered = ! paste.isRunning();
    paste.kill();

    ASSERT_TRUE (answered) << "the paste still waits for an answer";
    EXPECT_EQ (paste.readAllProcessOutput(), "pw-Fox-9$mN");
}
