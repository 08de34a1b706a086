/*
 * Keeps one running instance per state folder and passes the command lines of later starts to it.
 * claim() tries an inter-process lock: the winner listens on a loopback port and publishes that
 * port and a token in a file, while a later start reads the file, connects and sends the token
 * with its command line. The text then moves from the connection's thread to the message thread,
 * where received() compares the token before onHandOver runs.
 */
#include "app/shell/SingleInstance.h"

#include <sys/stat.h>

namespace
{
    constexpr juce::uint32 handOverMagic = 0x51564931; // "QVI1"
    constexpr int maxMessageBytes = 64 * 1024;
}

//==============================================================================
class qobj_single_instance::Connection : public juce::InterprocessConnection
{
public:
    // The false has JUCE call back on the connection's own thread, which is why messageReceived()
    // posts the text to the message thread.
    explicit Connection (juce::WeakReference<qobj_single_instance> o)
        : juce::InterprocessConnection (false, handOverMagic), owner (std::move (o)) {}

    ~Connection() override { disconnect(); }

    void connectionMade() override {}
    void connectionLost() override {}

    void messageReceived (const juce::MemoryBlock& message) override
    {
        if (message.getSize() > (size_t) maxMessageBytes)
            return;

        auto text = message.toString();
        juce::MessageManager::callAsync ([o = owner, text]
        {
            if (auto* self = o.get())
                self->received (text);
        });
    }

private:
    juce::WeakReference<qobj_single_instance> owner;
};

//==============================================================================
qobj_single_instance::qobj_single_instance (const juce::File& stateFolder)
    : folder (stateFolder),
      portFile (stateFolder.getChildFile ("instance"))
{
}

qobj_single_instance::~qobj_single_instance()
{
    // The listener stops first, so no connection can be added once the list is cleared.
    stop();

    {
        const juce::ScopedLock sl (connectionsLock);
        connections.clear();
    }

    if (lock != nullptr)
    {
        // Deleted while the lock is still held: after exit() a new holder could have published its
        // own file here, and that one would be lost.
        portFile.deleteFile();
        lock->exit();
    }
}

qobj_single_instance::Role qobj_single_instance::claim (const juce::String& commandLine)
{
    folder.createDirectory();
    self = this;   // made here, on the message thread, and only copied elsewhere

    // /var/tmp is shared by all users: name the lock after this user's folder.
    auto lockName = "quorvel-" + juce::String::toHexString (folder.getFullPathName().hashCode64());
    auto candidate = std::make_unique<juce::InterProcessLock> (lockName);

    if (candidate->enter (0))
    {
        lock = std::move (candidate);

        // Without a published port this instance still runs; later starts
        // then report that they could not reach it.
        publish();
        return Role::primary;
    }

    // The holder may still be starting: give it a moment to publish its port.
    for (int attempt = 0; attempt < 30; ++attempt)
    {
        if (handOver (commandLine))
            return Role::handedOver;

        // 30 rounds of 100 ms give the holder about three seconds, plus the time the connection
        // attempts take.
        juce::Thread::sleep (100);
    }

    return Role::unreachable;
}

bool qobj_single_instance::publish()
{
    // Port 0 lets the system pick a free one; getBoundPort() below tells which.
    if (! beginWaitingForSocket (0, "127.0.0.1"))
        return false;

    token.clear();

    for (int i = 0; i < 4; ++i)
        token << juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());

    // Write the port and token where only this user can read them.
    auto temp = portFile.getSiblingFile (portFile.getFileName() + ".tmp");
    temp.deleteFile();
    temp.create();
    chmod (temp.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);

    if (! temp.replaceWithText (juce::String (getBoundPort()) + "\n" + token + "\n"))
        return false;

    chmod (temp.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
    // Moved into place once complete, so a start polling in handOver() does not read a
    // half-written file.
    return temp.moveFileTo (portFile);
}

bool qobj_single_instance::handOver (const juce::String& commandLine)
{
    auto lines = juce::StringArray::fromLines (portFile.loadFileAsString());

    if (lines.size() < 2)
        return false;

    auto port = lines[0].getIntValue();

    if (port <= 0 || port > 65535)
        return false;

    Connection client ({});

    if (! client.connectToSocket ("127.0.0.1", port, 1000))
        return false;

    // The token is the first line. received() cuts at the first line break only, so later ones in
    // the command line survive.
    auto message = lines[1] + "\n" + commandLine;
    return client.sendMessage (juce::MemoryBlock (message.toRawUTF8(), message.getNumBytesAsUTF8()));
}

juce::InterprocessConnection* qobj_single_instance::createConnectionObject()
{
    // Runs on the listener thread.
    const juce::ScopedLock sl (connectionsLock);

    // The list owns the connections and JUCE's server gets a plain pointer, so ended ones are
    // cleared out here, when the next arrives.
    connections.erase (std::remove_if (connections.begin(), connections.end(),
                                       [] (auto& c) { return ! c->isConnected(); }),
                       connections.end());

    connections.push_back (std::make_unique<Connection> (self));
    return connections.back().get();
}

void qobj_single_instance::received (const juce::String& message)
{
    auto givenToken = message.upToFirstOccurrenceOf ("\n", false, false);

    // Until publish() has made a token, a message with an empty first line would match it; the
    // empty check turns that away.
    if (token.isEmpty() || givenToken != token)
        return;

    if (onHandOver != nullptr)
        onHandOver (message.fromFirstOccurrenceOf ("\n", false, false));
}
