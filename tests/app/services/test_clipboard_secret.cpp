// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the chosen password on the clipboard: wiped, the clipboard's copy included, once the clipboard holds something else.
#include "tests/app/support/gen_test_support.h"
#include "app/services/ClipboardSecret.h"

namespace
{
    juce::String clipboard() { return juce::SystemClipboard::getTextFromClipboard(); }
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
    juce::Thread::sleep (500);
    qobj_clipboard_secret::getInstance()->checkClipboard();

    test_util::dispatchUntil ([&] { return ! paste.isRunning(); }, 3000);
    const auto answered = ! paste.isRunning();
    paste.kill();

    ASSERT_TRUE (answered) << "the paste still waits for an answer";
    EXPECT_EQ (paste.readAllProcessOutput(), "pw-Fox-9$mN");
}
