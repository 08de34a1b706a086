// SPDX-License-Identifier: GPL-3.0-or-later
// Single instance on Windows: the hand-over through the named pipe, the pipe's access list
// and name, and what malformed, oversized and silent clients get.
#include <gtest/gtest.h>
#include "app/services/SingleInstance.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <string>
#include <vector>

namespace
{
    using Role = qobj_single_instance::Role;

    // Runs the message loop in 10 ms slices on the calling thread, so callbacks posted to it can
    // run while a test waits. The condition is tested before the clock: one that already holds
    // returns true without dispatching anything.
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

    juce::String sidText (PSID sid)
    {
        wchar_t* text = nullptr;

        if (! ConvertSidToStringSidW (sid, &text))
            return "?";

        // The string is copied before LocalFree, because ConvertSidToStringSidW allocates the text
        // and leaves it to the caller to release.
        juce::String result (text);
        LocalFree (text);
        return result;
    }

    // Read from the process token here, independently of the code under test.
    juce::String thisUser()
    {
        HANDLE token = nullptr;

        if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
            return {};

        DWORD size = 0;
        // This first call has no buffer and is expected to fail; it only fills in the size, since
        // a SID varies in length. The SID pointer read below points into the same buffer, so the
        // text is made while the buffer still lives.
        GetTokenInformation (token, TokenUser, nullptr, 0, &size);
        std::vector<char> buffer (size);
        juce::String result;

        if (size > 0 && GetTokenInformation (token, TokenUser, buffer.data(), size, &size))
            result = sidText (reinterpret_cast<TOKEN_USER*> (buffer.data())->User.Sid);

        CloseHandle (token);
        return result;
    }

    /** The pipe's name as a second start looks it up: user, session, configuration folder. */
    juce::String pipeNameFor (const juce::File& config)
    {
        DWORD session = 0;
        ProcessIdToSessionId (GetCurrentProcessId(), &session);
        // This must stay in step with the name the listener uses, or the raw clients find no pipe.
        // The path is lower-cased so that two spellings of one folder hash alike, and the hash
        // keeps backslashes, which a pipe name may not contain, out of the last part.
        return "\\\\.\\pipe\\Quorvel-" + thisUser() + "-" + juce::String ((int) session) + "-"
             + juce::String::toHexString (config.getFullPathName().toLowerCase().hashCode64());
    }

    // Each test gets a folder of its own, and with it a pipe name of its own. The process id keeps
    // test programs running side by side apart. Declare it before the instances that use it, so
    // that it is deleted after they are gone.
    struct Folder
    {
        juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("quorvel_single_instance_" + juce::String ((int) GetCurrentProcessId()), "", false);

        Folder() { file.createDirectory(); }
        ~Folder() { file.deleteRecursively(); }
    };

    /** A raw client of the pipe, as any program of the user could write one. */
    struct Client
    {
        explicit Client (const juce::String& name, DWORD access = GENERIC_READ | GENERIC_WRITE)
        {
            // The pipe may be busy with another client for a moment. WaitNamedPipeW then waits up
            // to 200 ms for a free instance, so 50 attempts give about 10 s at most; with no such
            // pipe it returns at once. On failure the handle stays INVALID_HANDLE_VALUE, which the
            // tests check.
            for (int attempt = 0; attempt < 50 && handle == INVALID_HANDLE_VALUE; ++attempt)
            {
                handle = CreateFileW (name.toWideCharPointer(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);

                if (handle == INVALID_HANDLE_VALUE)
                    WaitNamedPipeW (name.toWideCharPointer(), 200);
            }
        }

        ~Client()
        {
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle (handle);
        }

        bool send (const std::string& bytes)
        {
            DWORD written = 0;
            return WriteFile (handle, bytes.data(), (DWORD) bytes.size(), &written, nullptr) && written == bytes.size();
        }

        /** Everything the listener sends until it cuts the pipe. */
        std::string answerUntilClosed()
        {
            std::string answer;
            char buffer[64];
            DWORD got = 0;

            // The handle is synchronous, so ReadFile blocks until bytes arrive or the other end
            // closes. A closed pipe makes it fail, and that ends the loop.
            while (ReadFile (handle, buffer, sizeof (buffer), &got, nullptr) && got > 0)
                answer.append (buffer, got);

            return answer;
        }

        HANDLE handle = INVALID_HANDLE_VALUE;
    };

    // Builds the eight bytes before a message: four of magic, then the length with its highest
    // byte first. A length of 258 gives 00 00 01 02. The magic must have at least four characters,
    // as exactly four are copied.
    std::string header (juce::uint32 length, const char* magic = "QVH1")
    {
        std::string h (magic, 4);

        for (int shift = 24; shift >= 0; shift -= 8)
            h += (char) ((length >> shift) & 0xff);

        return h;
    }

    // The callback captures this object's address, so a Primary must stay where it was built. It
    // is set before any test calls claim, so no hand-over can arrive without a receiver.
    struct Primary
    {
        explicit Primary (const juce::File& config) : instance (config, {})
        {
            instance.onHandOver = [this] (const juce::String& line) { received.add (line); };
        }

        qobj_single_instance instance;
        juce::StringArray received;
    };
}

//==============================================================================
TEST (SingleInstanceWindows, ASecondStartHandsItsCommandLineToTheFirst)
{
    Folder config;
    Primary first (config.file);
    ASSERT_EQ (first.instance.claim ("quorvel"), Role::primary) << first.instance.getProblem();

    // Non-ASCII text arrives as the same characters.
    const auto line = juce::String::fromUTF8 ("quorvel --tray \xc3\xa9t\xc3\xa9 \xe5\xaf\x86");
    qobj_single_instance second (config.file, {});
    EXPECT_EQ (second.claim (line), Role::handedOver);

    ASSERT_TRUE (dispatchUntil ([&] { return first.received.size() == 1; }));
    EXPECT_EQ (first.received[0], line);

    // The pipe goes with its holder: the next start runs the application itself.
    Folder otherConfig;
    // The first instance still holds its pipe here. This one becomes primary only because its
    // folder hashes to a different name.
    qobj_single_instance unrelated (otherConfig.file, {});
    EXPECT_EQ (unrelated.claim ("quorvel"), Role::primary) << "another configuration folder has its own instance";
}

TEST (SingleInstanceWindows, ThePipeGoesWithItsHolder)
{
    Folder config;

    {
        qobj_single_instance first (config.file, {});
        ASSERT_EQ (first.claim ("quorvel"), Role::primary);
    }

    // The folder outlives the inner scope, so both instances look for the same name. A pipe left
    // behind by the first would keep this claim from being primary.
    qobj_single_instance next (config.file, {});
    EXPECT_EQ (next.claim ("quorvel"), Role::primary);
}

TEST (SingleInstanceWindows, ThePipeIsNamedAfterUserAndSessionAndOnlyTheUserIsOnItsList)
{
    Folder config;
    Primary first (config.file);
    ASSERT_EQ (first.instance.claim ("quorvel"), Role::primary);

    // READ_CONTROL is the right needed to read the access list; the client neither reads nor
    // writes data.
    Client client (pipeNameFor (config.file), READ_CONTROL);
    ASSERT_NE (client.handle, INVALID_HANDLE_VALUE) << "no pipe under the user's and session's name";

    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ (GetSecurityInfo (client.handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr, &descriptor),
               (DWORD) ERROR_SUCCESS);
    ASSERT_NE (acl, nullptr) << "a pipe without an access list is open to everyone";

    juce::StringArray entries;

    for (DWORD i = 0; i < acl->AceCount; ++i)
    {
        void* ace = nullptr;
        ASSERT_TRUE (GetAce (acl, i, &ace));
        auto* header = static_cast<ACE_HEADER*> (ace);
        ASSERT_EQ (header->AceType, ACCESS_ALLOWED_ACE_TYPE);
        // The SID is stored in place from SidStart onwards, so the address of that field is the
        // SID. This layout holds for the allowed type checked just above.
        entries.add (sidText (&static_cast<ACCESS_ALLOWED_ACE*> (ace)->SidStart));
    }

    // The access list points into this block, so it is freed only after the entries have been
    // turned into strings, and the list itself is not freed separately.
    LocalFree (descriptor);
    EXPECT_EQ (entries, juce::StringArray (thisUser())) << "Everyone, Users, Administrators... must not be on it";
}

TEST (SingleInstanceWindows, MalformedAndOversizedMessagesAreDroppedUnanswered)
{
    Folder config;
    Primary first (config.file);
    ASSERT_EQ (first.instance.claim ("quorvel"), Role::primary);
    const auto name = pipeNameFor (config.file);
    constexpr auto limit = (juce::uint32) qobj_single_instance::maxMessageBytes;

    // Each case breaks one rule. The greeting has a matching length but the wrong magic;
    // 0xffffffff would be -1 in a signed comparison and slip under the bound; ff and fe never
    // occur in UTF-8, though header and length are right.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "another program's greeting", header (3, "HTTP") + "GET" },
        { "a length beyond the bound", header (limit + 1) + std::string (64, 'x') },
        { "the largest length there is", header (0xffffffffu) },
        { "text that is not UTF-8", header (2) + "\xff\xfe" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Client client (name);
        ASSERT_NE (client.handle, INVALID_HANDLE_VALUE);
        // The result is ignored on purpose: the listener may cut the pipe before everything is
        // written.
        client.send (c.bytes);
        EXPECT_EQ (client.answerUntilClosed(), "");
    }

    // A message of exactly the bound is taken.
    {
        Client client (name);
        ASSERT_NE (client.handle, INVALID_HANDLE_VALUE);
        ASSERT_TRUE (client.send (header (limit) + std::string (limit, 'a')));
        EXPECT_EQ (client.answerUntilClosed(), "k");
    }

    ASSERT_TRUE (dispatchUntil ([&] { return first.received.size() == 1; }));
    // A further 100 ms of dispatching lets a wrongly accepted message show up as a second entry
    // before the count is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    ASSERT_EQ (first.received.size(), 1) << "only the well-formed message is handed on";
    EXPECT_EQ (first.received[0], juce::String::repeatedString ("a", (int) limit));
}

TEST (SingleInstanceWindows, ASilentClientIsCutOffAndTheNextStartStillGetsThrough)
{
    Folder config;
    Primary first (config.file);
    ASSERT_EQ (first.instance.claim ("quorvel"), Role::primary);

    // Connects, sends half a header and then nothing.
    Client silent (pipeNameFor (config.file));
    ASSERT_NE (silent.handle, INVALID_HANDLE_VALUE);
    silent.send ("QV");

    qobj_single_instance second (config.file, {});
    EXPECT_EQ (second.claim ("quorvel --second"), Role::handedOver);
    ASSERT_TRUE (dispatchUntil ([&] { return first.received.size() == 1; }));
    EXPECT_EQ (first.received[0], "quorvel --second");

    // This read returns only once the listener has closed its end, so it would hang if the silent
    // client were kept.
    EXPECT_EQ (silent.answerUntilClosed(), "") << "the silent client was dropped without an answer";
}

TEST (SingleInstanceWindows, ALongCommandLineIsCutToTheBoundAtACharacterEdge)
{
    Folder config;
    Primary first (config.file);
    ASSERT_EQ (first.instance.claim ("quorvel"), Role::primary);

    // Two-byte characters after one ASCII byte: the bound falls inside a character.
    const auto line = "q" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), qobj_single_instance::maxMessageBytes);
    qobj_single_instance second (config.file, {});
    EXPECT_EQ (second.claim (line), Role::handedOver);

    ASSERT_TRUE (dispatchUntil ([&] { return first.received.size() == 1; }));
    // The bound counts bytes, substring counts characters. With a bound of 8, the q and three
    // two-byte characters fill 7 bytes and the next would need bytes 8 and 9, so 4 characters
    // remain, which is 8 / 2.
    EXPECT_EQ (first.received[0], line.substring (0, qobj_single_instance::maxMessageBytes / 2));
}
