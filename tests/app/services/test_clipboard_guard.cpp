// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard guard's rule, on a fake clipboard and a fake clock.
#include <gtest/gtest.h>
#include "app/services/ClipboardGuard.h"
#include "store/SettingsStore.h"

#include <memory>
#include <vector>

namespace
{
    /** A clipboard and a clock the test moves by hand. */
    struct fake_world
    {
        juce::String clipboard;
        juce::int64 now = 0;
        // The time at which the wait ends; -1 when no wait is running.
        juce::int64 deadline = -1;
        std::function<void()> expired;
        // Every wait ever started, in milliseconds; stop does not remove any, so the size shows
        // whether a copy started one.
        std::vector<int> starts;

        // Moves the clock in one jump and ends at most one wait. A deadline that is reached
        // exactly counts as over: 20000 fires a 20 s wait, 19999 does not.
        void advance (juce::int64 milliseconds)
        {
            now += milliseconds;

            if (deadline >= 0 && now >= deadline)
            {
                // The wait is cleared and the callback moved out before the call, because the
                // callback may start or stop a wait and so assign to expired, which must not be
                // the function then running.
                deadline = -1;
                auto call = std::move (expired);
                expired = nullptr;

                if (call)
                    call();
            }
        }
    };

    // Keeps only a reference, so the world has to outlive the guard that owns this backend; the
    // tests declare the world first for that reason.
    class fake_backend : public qobj_clipboard_guard::backend
    {
    public:
        explicit fake_backend (fake_world& w) : world (w) {}

        juce::String read() override { return world.clipboard; }
        void write (const juce::String& text) override { world.clipboard = text; }

        // There is one deadline and one callback, so a new start replaces a wait still running.
        void start (int milliseconds, std::function<void()> expired) override
        {
            world.starts.push_back (milliseconds);
            world.deadline = world.now + milliseconds;
            world.expired = std::move (expired);
        }

        // Drops the callback too, so that nothing can call into a guard that has stopped waiting
        // or is gone.
        void stop() override
        {
            world.deadline = -1;
            world.expired = nullptr;
        }

    private:
        fake_world& world;
    };

    secret_text secret (const char* text) { return secret_text (text); }

    enum class step_kind
    {
        copy,
        // Writes to the clipboard behind the guard's back, as another program would.
        userCopies,
        wait,
        // Destroys the guard, so it has to be the last step that concerns it; a copy after it
        // would use a null pointer.
        quit
    };

    struct step
    {
        step_kind kind;
        juce::String text;   // what is copied
        int value = 0;       // seconds of a copy, milliseconds of a wait
    };

    step copyOf (const char* pw, int seconds) { return { step_kind::copy, pw, seconds }; }
    step userCopies (const char* text) { return { step_kind::userCopies, text, 0 }; }
    step waitFor (int milliseconds) { return { step_kind::wait, {}, milliseconds }; }
    step quit() { return { step_kind::quit, {}, 0 }; }

    struct rule_case
    {
        const char* name;
        std::vector<step> steps;
        const char* clipboardAfter;
    };
}

TEST (ClipboardGuard, ClearsOnlyWhatIsStillItsOwn)
{
    // In the fourth row the second copy comes at 15000 and moves the deadline to 35000. The last
    // wait reaches only 30000, so pw-two is still there, although the first deadline of 20000 has
    // passed. The last row shows that the guard compares text alone: the same text copied by the
    // user is cleared too.
    const std::vector<rule_case> cases {
        { "still ours after N: cleared", { copyOf ("pw-one", 20), waitFor (20000) }, "" },
        { "not yet N: still there", { copyOf ("pw-one", 20), waitFor (19999) }, "pw-one" },
        { "replaced by the user: untouched", { copyOf ("pw-one", 20), waitFor (5000), userCopies ("my text"), waitFor (60000) }, "my text" },
        { "copied again: the wait starts anew", { copyOf ("pw-one", 20), waitFor (15000), copyOf ("pw-two", 20), waitFor (15000) }, "pw-two" },
        { "copied again: cleared after the new N", { copyOf ("pw-one", 20), waitFor (15000), copyOf ("pw-two", 20), waitFor (20000) }, "" },
        { "copied again with N 0: never", { copyOf ("pw-one", 20), copyOf ("pw-two", 0), waitFor (60000), quit() }, "pw-two" },
        { "N = 0: never, not even at quit", { copyOf ("pw-one", 0), waitFor (3600000), quit() }, "pw-one" },
        { "quit before N: cleared", { copyOf ("pw-one", 20), waitFor (5000), quit() }, "" },
        { "quit after the user copied: untouched", { copyOf ("pw-one", 20), userCopies ("my text"), quit() }, "my text" },
        { "user copies the same text: cleared", { copyOf ("pw-one", 20), userCopies ("pw-one"), waitFor (20000) }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fake_world world;
        // Held by pointer so that a quit step can end it in the middle of a case.
        auto guard = std::make_unique<qobj_clipboard_guard> (std::make_unique<fake_backend> (world));

        for (const auto& s : c.steps)
        {
            switch (s.kind)
            {
                case step_kind::copy:
                    guard->copy (secret (s.text.toRawUTF8()), s.value);
                    // The password must be there at once, whatever the number of seconds.
                    EXPECT_EQ (world.clipboard, s.text);
                    break;
                case step_kind::userCopies: world.clipboard = s.text; break;
                case step_kind::wait: world.advance (s.value); break;
                case step_kind::quit: guard.reset(); break;
            }
        }

        // Read while the guard of a case without a quit step still lives, since its end would
        // clear the clipboard as well.
        EXPECT_EQ (world.clipboard, juce::String (c.clipboardAfter));
    }
}

TEST (ClipboardGuard, ForgetsThePasswordWhenTheWaitEnds)
{
    fake_world world;
    qobj_clipboard_guard guard (std::make_unique<fake_backend> (world));

    guard.copy (secret ("pw-one"), 7);
    EXPECT_TRUE (guard.isGuarding());
    // The guard is given seconds and the backend milliseconds: 7 becomes 7000.
    EXPECT_EQ (world.starts, std::vector<int> ({ 7000 }));

    world.advance (7000);
    EXPECT_FALSE (guard.isGuarding());
    // advance has already reset this before the callback, so the check shows that the callback
    // began no new wait.
    EXPECT_EQ (world.deadline, -1);

    // Nothing kept: the user's later copy survives a quit.
    world.clipboard = "later";
    guard.clearIfStillOurs();
    EXPECT_EQ (world.clipboard, "later");

    guard.copy (secret ("pw-two"), 0);
    EXPECT_FALSE (guard.isGuarding());
    // Still only the 7000 from the first copy: zero seconds starts no wait.
    EXPECT_EQ (world.starts.size(), 1u);
}

TEST (ClipboardGuard, SettingTextAndNotice)
{
    struct row
    {
        const char* text;
        int seconds;
    };

    // Blank text and text without a number give the default of 20, a negative number counts as 0,
    // which means never, and "12s" is read up to its first non-digit.
    for (auto r : { row { "", 20 }, row { " ", 20 }, row { "0", 0 }, row { "20", 20 }, row { "45", 45 },
                    row { "-3", 0 }, row { "abc", 20 }, row { "12s", 12 } })
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (qobj_clipboard_guard::secondsFromSetting (r.text), r.seconds);
    }

    EXPECT_EQ (qobj_clipboard_guard::copiedNotice (20), "Chosen password copied to clipboard. It will be cleared in 20 s.");
    EXPECT_EQ (qobj_clipboard_guard::copiedNotice (0), "Chosen password copied to clipboard.");

    // An empty setting stands for the default. The last line of the test writes it again, so that
    // the 5 does not reach later tests.
    writeSetting (setting_keys::clipboardClearSeconds, juce::String());
    EXPECT_EQ (qobj_clipboard_guard::currentSeconds(), 20);
    writeSetting (setting_keys::clipboardClearSeconds, "5");
    EXPECT_EQ (qobj_clipboard_guard::currentSeconds(), 5);
    writeSetting (setting_keys::clipboardClearSeconds, juce::String());
}

TEST (ClipboardGuard, SystemClipboardAndTimer)
{
    // Under Xvfb the clipboard is real; without a display JUCE's clipboard reads as empty.
    juce::SystemClipboard::copyTextToClipboard ("probe");

    if (juce::SystemClipboard::getTextFromClipboard() != "probe")
        GTEST_SKIP() << "no system clipboard here";

    {
        qobj_clipboard_guard guard;
        guard.copy (secret ("pw-real"), 1);
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "pw-real");

        // The real timer fires only while messages are dispatched; 1500 ms leaves half a second to
        // spare after the 1 s wait.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "");
        EXPECT_FALSE (guard.isGuarding());

        // A minute cannot run out within this block, so only the guard's destructor can clear this
        // copy.
        guard.copy (secret ("pw-real"), 60);
    }

    // The guard's end (the program quitting) takes it off as well.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "");
}
