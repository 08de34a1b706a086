// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance on Windows: a named pipe whose name carries the user, the session and the
// configuration folder, whose access list lets in this user alone and which takes no remote
// clients. Creating its first instance is the lock: Windows hands that to one process only, and
// takes it back when the process ends, crashed or not.
#include "app/services/SingleInstance.h"

#include <windows.h>
#include <sddl.h>
#include <vector>

namespace
{
    // A hand-over: these four bytes, the message length (4 bytes, big-endian),
    // then the message in UTF-8. The listener answers one byte when it took it.
    constexpr char magic[4] = { 'Q', 'V', 'H', '1' };
    constexpr int headerBytes = 8;
    constexpr char acknowledged = 'k';

    struct Handle
    {
        HANDLE h = nullptr;

        Handle() = default;
        explicit Handle (HANDLE value) : h (value == INVALID_HANDLE_VALUE ? nullptr : value) {}
        ~Handle() { reset(); }
        Handle (const Handle&) = delete;
        Handle& operator= (const Handle&) = delete;

        void reset (HANDLE value = nullptr)
        {
            if (h != nullptr)
                CloseHandle (h);

            h = value == INVALID_HANDLE_VALUE ? nullptr : value;
        }
    };

    /** The user a process runs as, as a SID string; empty when it cannot be told. */
    juce::String userOfProcess (HANDLE process)
    {
        HANDLE rawToken = nullptr;

        if (! OpenProcessToken (process, TOKEN_QUERY, &rawToken))
            return {};

        Handle token (rawToken);
        DWORD size = 0;
        GetTokenInformation (token.h, TokenUser, nullptr, 0, &size);
        std::vector<char> buffer (size);

        if (size == 0 || ! GetTokenInformation (token.h, TokenUser, buffer.data(), size, &size))
            return {};

        wchar_t* text = nullptr;

        if (! ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (buffer.data())->User.Sid, &text))
            return {};

        juce::String sid (text);
        LocalFree (text);
        return sid;
    }

    /** True when the process at the other end runs as this user in this session. */
    bool isSameUserAndSession (DWORD processId, const juce::String& user)
    {
        DWORD theirSession = 0, ourSession = 0;

        if (! ProcessIdToSessionId (processId, &theirSession)
            || ! ProcessIdToSessionId (GetCurrentProcessId(), &ourSession)
            || theirSession != ourSession)
            return false;

        Handle process (OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
        return process.h != nullptr && userOfProcess (process.h) == user;
    }

    /** Waits for an overlapped call until the deadline; false when it did not finish. */
    bool finish (HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD& done, juce::uint32 deadline, HANDLE stop)
    {
        if (! started && GetLastError() != ERROR_IO_PENDING)
            return false;

        const auto now = juce::Time::getMillisecondCounter();
        auto remaining = (juce::int32) (deadline - now);
        HANDLE events[2] = { overlapped.hEvent, stop };

        if (! started && WaitForMultipleObjects (2, events, FALSE, (DWORD) juce::jmax (0, remaining)) != WAIT_OBJECT_0)
        {
            CancelIo (pipe);
            GetOverlappedResult (pipe, &overlapped, &done, TRUE);
            return false;
        }

        return GetOverlappedResult (pipe, &overlapped, &done, FALSE) != 0;
    }
}

//==============================================================================
/** The pipe of the running instance and the thread that serves it. */
class qobj_single_instance::Platform : private juce::Thread
{
public:
    Platform (juce::WeakReference<qobj_single_instance> o, juce::String user, juce::String pipeName)
        : juce::Thread ("Quorvel hand-over"), owner (std::move (o)), userSid (std::move (user)), name (std::move (pipeName))
    {
    }

    ~Platform() override
    {
        if (isThreadRunning())
        {
            signalThreadShouldExit();
            SetEvent (stop.h);
            stopThread (-1);
        }
    }

    /** Creates the first instance of the pipe; false when another process has it. */
    bool takePipe()
    {
        // This user alone, nobody else (administrators included), no inheritance from above.
        auto sddl = "D:P(A;;GA;;;" + userSid + ")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;

        if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (sddl.toWideCharPointer(), SDDL_REVISION_1, &descriptor, nullptr))
            return false;

        SECURITY_ATTRIBUTES attributes { sizeof (attributes), descriptor, FALSE };
        pipe.reset (CreateNamedPipeW (name.toWideCharPointer(),
                                      PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                      1, 64, headerBytes + maxMessageBytes, 0, &attributes));
        LocalFree (descriptor);
        return pipe.h != nullptr;
    }

    bool listen()
    {
        stop.reset (CreateEventW (nullptr, TRUE, FALSE, nullptr));
        connected.reset (CreateEventW (nullptr, TRUE, FALSE, nullptr));
        return stop.h != nullptr && connected.h != nullptr && startThread();
    }

    /** Sends the command line to the pipe's holder and waits for its answer. */
    bool handOver (const juce::String& commandLine)
    {
        Handle client;

        for (int attempt = 0; attempt < 2 && client.h == nullptr; ++attempt)
        {
            client.reset (CreateFileW (name.toWideCharPointer(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));

            // The holder serves one hand-over at a time and drops a slow one in time.
            if (client.h == nullptr && GetLastError() == ERROR_PIPE_BUSY)
                WaitNamedPipeW (name.toWideCharPointer(), (DWORD) connectionTimeoutMs * 2);
        }

        ULONG serverId = 0;

        if (client.h == nullptr || ! GetNamedPipeServerProcessId (client.h, &serverId) || ! isSameUserAndSession (serverId, userSid))
            return false;

        // Windows lets a process take the foreground only when the one in front allows it:
        // the first window is to come forward.
        AllowSetForegroundWindow (serverId);

        auto message = messageBytes (commandLine);
        std::string packet (magic, sizeof (magic));

        for (int i = 0; i < 4; ++i)
            packet += (char) ((message.size() >> (24 - 8 * i)) & 0xff);

        packet += message;
        DWORD written = 0, read = 0;
        char answer = 0;

        return WriteFile (client.h, packet.data(), (DWORD) packet.size(), &written, nullptr) && written == packet.size()
            && ReadFile (client.h, &answer, 1, &read, nullptr) && read == 1 && answer == acknowledged;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            OVERLAPPED overlapped {};
            overlapped.hEvent = connected.h;
            ResetEvent (connected.h);

            if (! ConnectNamedPipe (pipe.h, &overlapped))
            {
                auto error = GetLastError();

                if (error == ERROR_IO_PENDING)
                {
                    HANDLE events[2] = { connected.h, stop.h };

                    if (WaitForMultipleObjects (2, events, FALSE, INFINITE) != WAIT_OBJECT_0)
                    {
                        CancelIo (pipe.h);
                        return;
                    }

                    DWORD unused = 0;

                    if (! GetOverlappedResult (pipe.h, &overlapped, &unused, FALSE))
                    {
                        DisconnectNamedPipe (pipe.h);
                        continue;
                    }
                }
                else if (error != ERROR_PIPE_CONNECTED)
                {
                    DisconnectNamedPipe (pipe.h);
                    continue;
                }
            }

            serve();
            DisconnectNamedPipe (pipe.h);
        }
    }

    bool readExactly (char* data, DWORD size, juce::uint32 deadline)
    {
        while (size > 0)
        {
            OVERLAPPED overlapped {};
            overlapped.hEvent = connected.h;
            ResetEvent (connected.h);
            DWORD got = 0;

            if (! finish (pipe.h, overlapped, ReadFile (pipe.h, data, size, nullptr, &overlapped), got, deadline, stop.h) || got == 0)
                return false;

            data += got;
            size -= got;
        }

        return true;
    }

    /** Takes one hand-over from the connected client, which has a short time to deliver it. */
    void serve()
    {
        ULONG clientId = 0;

        if (! GetNamedPipeClientProcessId (pipe.h, &clientId) || ! isSameUserAndSession (clientId, userSid))
            return;

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) connectionTimeoutMs;
        char header[headerBytes];

        if (! readExactly (header, headerBytes, deadline) || std::memcmp (header, magic, sizeof (magic)) != 0)
            return;

        size_t length = 0;

        for (int i = 4; i < headerBytes; ++i)
            length = (length << 8) | (unsigned char) header[i];

        // Refused before a byte of it is read or any room is made for it.
        if (length > (size_t) maxMessageBytes)
            return;

        std::vector<char> text (length + 1);

        if (length > 0 && ! readExactly (text.data(), (DWORD) length, deadline))
            return;

        if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) length))
            return;

        auto commandLine = juce::String::fromUTF8 (text.data(), (int) length);

        OVERLAPPED overlapped {};
        overlapped.hEvent = connected.h;
        ResetEvent (connected.h);
        DWORD sent = 0;
        finish (pipe.h, overlapped, WriteFile (pipe.h, &acknowledged, 1, nullptr, &overlapped), sent, deadline, stop.h);

        // Let the client read the answer before the pipe is cut.
        if (sent == 1)
            FlushFileBuffers (pipe.h);

        juce::MessageManager::callAsync ([o = owner, commandLine] {
            if (auto* self = o.get())
                self->received (commandLine);
        });
    }

    juce::WeakReference<qobj_single_instance> owner;
    juce::String userSid, name;
    Handle pipe, stop, connected;
};

//==============================================================================
qobj_single_instance::qobj_single_instance (const juce::File& config, const juce::String& runtime)
    : configFolder (config), runtimeFolder (runtime)
{
}

qobj_single_instance::~qobj_single_instance()
{
    platform.reset();
}

qobj_single_instance::Role qobj_single_instance::claim (const juce::String& commandLine)
{
    auto user = userOfProcess (GetCurrentProcess());
    DWORD session = 0;

    if (user.isEmpty() || ! ProcessIdToSessionId (GetCurrentProcessId(), &session))
    {
        problem = "the user or session of this process cannot be told";
        return Role::noPrivateFolder;
    }

    // One instance per user, session and configuration folder (its path compared as Windows
    // compares paths, whatever the case).
    auto place = juce::String::toHexString (configFolder.getFullPathName().toLowerCase().hashCode64());
    auto name = "\\\\.\\pipe\\Quorvel-" + user + "-" + juce::String ((int) session) + "-" + place;
    folder = configFolder;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        platform = std::make_unique<Platform> (this, user, name);

        if (platform->takePipe())
        {
            if (platform->listen())
                return Role::primary;

            problem = name + ": the listener did not start";
            platform.reset();
            return Role::noPrivateFolder;
        }

        if (platform->handOver (commandLine))
        {
            platform.reset();
            return Role::handedOver;
        }

        // The holder may have ended since: one more try to take the pipe.
        platform.reset();
        juce::Thread::sleep (100);
    }

    return Role::unreachable;
}
