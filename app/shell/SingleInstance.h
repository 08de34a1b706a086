#pragma once

#include <juce_events/juce_events.h>
#include <functional>
#include <memory>
#include <vector>

//==============================================================================
/**
    Keeps one running desktop application per user.

    The first process takes a per-user lock and listens on a loopback port that
    it publishes, with a random token, in a file only the user can read. A later
    process finds the lock taken, sends its command line with the token to that
    port and ends. The lock goes with the process, even after a crash.

    JUCE's own mechanism does not reach anotherInstanceStarted on Linux and its
    lock is machine-wide, hence this layer.
*/
class qobj_single_instance : private juce::InterprocessConnectionServer
{
public:
    enum class Role
    {
        primary,      // this process runs the application
        handedOver,   // another process runs it and has been told
        unreachable   // another process holds the lock but did not answer
    };

    /** stateFolder: a per-user folder for the published port file. */
    explicit qobj_single_instance (const juce::File& stateFolder);
    ~qobj_single_instance() override;

    /** Takes the lock or hands the command line over to its holder. */
    Role claim (const juce::String& commandLine);

    /** Called on the message thread when another process has handed over. */
    std::function<void (const juce::String& commandLine)> onHandOver;

    juce::File getPortFile() const { return portFile; }

private:
    class Connection;

    juce::InterprocessConnection* createConnectionObject() override;
    void received (const juce::String& message);
    bool publish();
    bool handOver (const juce::String& commandLine);

    juce::File folder, portFile;
    std::unique_ptr<juce::InterProcessLock> lock;
    juce::String token;
    juce::WeakReference<qobj_single_instance> self;
    juce::CriticalSection connectionsLock;
    std::vector<std::unique_ptr<Connection>> connections;

    JUCE_DECLARE_WEAK_REFERENCEABLE (qobj_single_instance)
    JUCE_DECLARE_NON_COPYABLE (qobj_single_instance)
};
