// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>
#include <functional>
#include <memory>
#include <string>

//==============================================================================
/**
    Keeps one running desktop application per user and configuration folder.

    The first process takes a lock in a folder that only the user can reach
    and listens there on a local (Unix domain) socket. A later process finds
    the lock taken, sends its command line over that socket and ends once the
    first one has acknowledged it. The lock goes with the process, even after
    a crash or a kill.

    The private folder is the user's runtime folder ($XDG_RUNTIME_DIR, when it
    is the user's own with mode 0700), else a 0700 folder inside the
    configuration folder. Other users can neither open the lock nor reach the
    socket; a connection from another user id is refused all the same.

    The listener is one thread that holds a few connections at a time, drops
    any that has not delivered its message within a short time, and refuses a
    message larger than a short command line before reading it.

    This unit is the platform layer of the single instance: the constructor,
    the destructor, claim and the Platform class are each platform's
    (SingleInstance_<platform>.cpp; the POSIX calls are in the Linux one). On
    Windows the channel is a named pipe named after the user, the session and
    the configuration folder, with an access list for this user alone and no
    remote clients; creating its first instance is the lock. The listener
    there serves one hand-over at a time, under the same bounds.

    JUCE's own mechanism does not reach anotherInstanceStarted on Linux and its
    lock is machine-wide, hence this layer.
*/
class qobj_single_instance
{
public:
    enum class Role
    {
        primary,          // this process runs the application
        handedOver,       // another process runs it and has been told
        unreachable,      // another process holds the lock but did not answer
        noPrivateFolder   // no folder only this user can reach: nothing was tried
    };

    /** A hand-over message is a command line; anything longer is refused unread. */
    static constexpr int maxMessageBytes = 4096;
    /** Connections held at once; a new one pushes out the oldest. */
    static constexpr int maxConnections = 4;
    /** Time a connection has to deliver its whole message. */
    static constexpr int connectionTimeoutMs = 2000;

    /** configFolder: the user's configuration folder (the fallback's parent).
        runtimeFolder: the user's runtime folder, or empty when there is none. */
    qobj_single_instance (const juce::File& configFolder, const juce::String& runtimeFolder);
    ~qobj_single_instance();

    /** Takes the lock or hands the command line over to its holder. */
    Role claim (const juce::String& commandLine);

    /** Called on the message thread when another process has handed over. */
    std::function<void (const juce::String& commandLine)> onHandOver;

    /** The private folder in use (after claim), and why none was usable. */
    juce::File getFolder() const { return folder; }
    juce::String getProblem() const { return problem; }

    /** The user's runtime folder as the environment names it. */
    static juce::String runtimeFolderFromEnvironment();

private:
    class Platform;

    void received (const juce::String& message);

    /** The command line, cut at a character boundary to what a message may hold. */
    static std::string messageBytes (const juce::String& commandLine);

    juce::File configFolder;
    juce::String runtimeFolder;
    juce::File folder;
    juce::String problem;
    std::unique_ptr<Platform> platform;

    JUCE_DECLARE_WEAK_REFERENCEABLE (qobj_single_instance)
    JUCE_DECLARE_NON_COPYABLE (qobj_single_instance)
};
