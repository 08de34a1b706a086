// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard on Windows: the formats a copied password goes up with, read back through the
// clipboard's own calls, and the timed clearing that leaves another program's copy alone.
#include <gtest/gtest.h>
#include "app/services/ClipboardGuard.h"
#include "app/services/ClipboardText.h"

#include <windows.h>
#include <map>
#include <optional>
#include <string>

namespace
{
    // Dispatches in slices of 10 ms, so timers can fire between two looks at the condition.
    // Returns true without dispatching if the condition already holds, and false once the deadline
    // has passed.
    bool dispatchUntil (const std::function<bool()>& condition, int deadlineMs = 10000)
    {
        auto end = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    // Holds the clipboard open for one scope. Another program may have it open at that moment, so
    // opening is tried up to 50 times, 20 ms apart, about a second in all.
    struct OpenClipboardScope
    {
        OpenClipboardScope()
        {
            for (int attempt = 0; attempt < 50 && ! open; ++attempt)
                if (! (open = OpenClipboard (nullptr)))
                    Sleep (20);
        }

        // Until it is closed, no other program can open the clipboard.
        ~OpenClipboardScope()
        {
            if (open)
                CloseClipboard();
        }

        // False after the last failed try; users of the scope have to check it.
        bool open = false;
    };

    // The handle stays the clipboard's and is not freed here. GlobalSize may be larger than what
    // was asked for at allocation, so the result can have extra bytes at its end. Memory that
    // cannot be locked gives an empty string.
    std::string bytesOf (HANDLE data)
    {
        std::string bytes;

        if (auto* p = static_cast<const char*> (GlobalLock (data)))
        {
            bytes.assign (p, GlobalSize (data));
            GlobalUnlock (data);
        }

        return bytes;
    }

    /** Every registered format on the clipboard by name, with its bytes; the text apart. */
    struct Contents
    {
        std::map<std::wstring, std::string> registered;
        // Nothing when the clipboard has no text at all, as opposed to empty text.
        std::optional<std::wstring> text;
    };

    Contents clipboardContents()
    {
        Contents contents;
        OpenClipboardScope scope;
        EXPECT_TRUE (scope.open);

        // Passing 0 asks for the first format, and 0 comes back after the last. The calls work
        // only while the clipboard is open; if it could not be opened, the result stays empty.
        for (UINT format = EnumClipboardFormats (0); format != 0; format = EnumClipboardFormats (format))
        {
            if (format == CF_UNICODETEXT)
            {
                if (auto* p = static_cast<const wchar_t*> (GlobalLock (GetClipboardData (format))))
                {
                    contents.text = std::wstring (p);
                    GlobalUnlock (GetClipboardData (format));
                }

                continue;
            }

            wchar_t name[256] = {};

            // Predefined formats have no registered name, so the call returns 0 for them and they
            // are left out.
            if (GetClipboardFormatNameW (format, name, 256) > 0)
                contents.registered[name] = bytesOf (GetClipboardData (format));
        }

        return contents;
    }

    /** What another program does when the user copies there. */
    void copyAsAnotherProgram (const std::wstring& text)
    {
        OpenClipboardScope scope;
        ASSERT_TRUE (scope.open);
        EmptyClipboard();
        // Counts the terminating null, by which readers of the text find its end.
        const auto bytes = (text.size() + 1) * sizeof (wchar_t);
        // The clipboard takes only movable memory, which has to be locked to get a pointer for the
        // copy.
        auto memory = GlobalAlloc (GMEM_MOVEABLE, bytes);
        ASSERT_NE (memory, nullptr);
        std::memcpy (GlobalLock (memory), text.c_str(), bytes);
        GlobalUnlock (memory);
        // Once this succeeds the memory belongs to the system, so it is not freed here.
        ASSERT_NE (SetClipboardData (CF_UNICODETEXT, memory), nullptr);
    }

    // The value's bytes as they lie in memory, to compare with bytesOf; dword (0) is four zero
    // bytes.
    std::string dword (DWORD value)
    {
        return std::string (reinterpret_cast<const char*> (&value), sizeof (value));
    }

    // Non-ASCII on purpose: it reaches the clipboard as UTF-16 and comes back the same.
    const char* const password = "p\xc3\xa4ss-\xe7\xa7\x98\xe5\xaf\x86-\xf0\x9f\x94\x91";
    // The same text as password. Its last character lies beyond U+FFFF, so it takes two wchar_t on
    // Windows.
    const wchar_t* const passwordWide = L"p\u00e4ss-\u79d8\u5bc6-\U0001F511";
}

TEST (ClipboardWindows, APasswordGoesUpMarkedForNoHistoryNoCloudAndNoMonitors)
{
    copySecretToClipboard (juce::String::fromUTF8 (password));

    const auto contents = clipboardContents();
    ASSERT_TRUE (contents.text.has_value());
    EXPECT_TRUE (*contents.text == passwordWide);

    // For this format only its presence is checked, for the other two their value as well. The
    // ASSERTs come first because at() throws for a missing name.
    ASSERT_EQ (contents.registered.count (L"ExcludeClipboardContentFromMonitorProcessing"), 1u);
    ASSERT_EQ (contents.registered.count (L"CanIncludeInClipboardHistory"), 1u);
    ASSERT_EQ (contents.registered.count (L"CanUploadToCloudClipboard"), 1u);
    // Only the first four bytes are compared, as the memory block may be larger than the DWORD.
    EXPECT_EQ (contents.registered.at (L"CanIncludeInClipboardHistory").substr (0, 4), dword (0));
    EXPECT_EQ (contents.registered.at (L"CanUploadToCloudClipboard").substr (0, 4), dword (0));

    EXPECT_EQ (readClipboardText(), juce::String::fromUTF8 (password));
}

TEST (ClipboardWindows, TheGuardClearsItsPasswordWhenTheTimeIsUp)
{
    qobj_clipboard_guard guard;
    guard.copy (secret_text (password), 1);
    EXPECT_TRUE (guard.isGuarding());
    EXPECT_EQ (readClipboardText(), juce::String::fromUTF8 (password));
    EXPECT_EQ (clipboardContents().registered.count (L"CanIncludeInClipboardHistory"), 1u);

    // The guard's timer needs the message loop; the default limit of 10 s is ample for a wait of 1
    // s.
    ASSERT_TRUE (dispatchUntil ([&] { return ! guard.isGuarding(); }));
    EXPECT_EQ (readClipboardText(), "");
    const auto contents = clipboardContents();
    // Both ways of clearing are accepted: no text format at all, or an empty text.
    EXPECT_TRUE (! contents.text.has_value() || contents.text->empty());
}

TEST (ClipboardWindows, TheGuardLeavesWhatAnotherProgramCopiedSince)
{
    qobj_clipboard_guard guard;
    guard.copy (secret_text (password), 1);
    // No messages are dispatched between the two copies, so the guard's timer cannot fire before
    // the clipboard has changed hands.
    copyAsAnotherProgram (L"the user's own text");

    ASSERT_TRUE (dispatchUntil ([&] { return ! guard.isGuarding(); }));
    // The guard may stop guarding before its second is up, so the loop runs on past that time to
    // show that no late clearing follows.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_EQ (readClipboardText(), "the user's own text");
}

TEST (ClipboardWindows, EndingTheProgramClearsThePasswordStillOnTheClipboard)
{
    {
        qobj_clipboard_guard guard;
        // Ten minutes cannot pass within the block, which leaves the clearing to the destructor.
        guard.copy (secret_text (password), 600);
        EXPECT_EQ (readClipboardText(), juce::String::fromUTF8 (password));
    }

    EXPECT_EQ (readClipboardText(), "");
}
