/*
 * Asks a server for the newest release and tries again after growing delays until some reply
 * arrives. The timer leads to checkNow(), which starts a Fetcher thread for one GET request. The
 * body comes back through the message thread to applyReply(), where an empty one re-arms the timer
 * and any other ends the checking. The one lock guards the pointer to the running stream, which
 * the Fetcher's destructor uses to cancel a request.
 */
#include "app/shell/ServerConnection.h"

#include <limits>

//==============================================================================
/** One request on its own thread; the body goes back to the message thread. */
class qobj_server_connection::Fetcher : private juce::Thread
{
public:
    Fetcher (juce::URL u, juce::WeakReference<qobj_server_connection> o)
        : juce::Thread ("Quorvel release check"), url (std::move (u)), owner (std::move (o))
    {
        // Started last, once the members that run() uses have been built.
        startThread();
    }

    ~Fetcher() override
    {
        signalThreadShouldExit();

        {
            // The connect timeout is longer than the wait below, so a request blocked in the
            // network is cancelled first. Holding the lock keeps the stream alive during the call:
            // fetch() must take it to clear the pointer before its stream goes.
            const juce::ScopedLock sl (streamLock);

            if (stream != nullptr)
                stream->cancel();
        }

        stopThread (5000);
    }

private:
    static constexpr int connectTimeoutMs = 15000;
    static constexpr int maxReplyBytes = 64 * 1024;

    void run() override
    {
        auto body = fetch();

        if (threadShouldExit())
            return;

        // The weak owner is looked up on the message thread, so a reply still queued when the
        // owner is destroyed is dropped.
        juce::MessageManager::callAsync ([o = owner, body]
        {
            if (auto* connection = o.get())
                connection->applyReply (body);
        });
    }

    juce::String fetch()
    {
        juce::WebInputStream web (url, false);
        web.withConnectionTimeout (connectTimeoutMs);

        {
            // Published before the exit check below: a destructor that found no stream to cancel
            // has already set the exit flag, and that check then sees it.
            const juce::ScopedLock sl (streamLock);
            stream = &web;
        }

        juce::String body;

        // Anything but a 200 counts as "no reply", as a failed connection does.
        if (! threadShouldExit() && web.connect (nullptr) && web.getStatusCode() == 200)
        {
            juce::MemoryOutputStream out;
            out.writeFromInputStream (web, maxReplyBytes);
            body = out.toUTF8();
        }

        const juce::ScopedLock sl (streamLock);
        stream = nullptr;
        return body;
    }

    juce::URL url;
    juce::WeakReference<qobj_server_connection> owner;
    juce::CriticalSection streamLock;
    juce::WebInputStream* stream = nullptr;
};

//==============================================================================
qobj_server_connection::qobj_server_connection (const juce::String& endpointUrl)
    : endpoint (endpointUrl)
{
    info.serverTime = juce::Time::getCurrentTime();
    startTimer (firstDelaySeconds * 1000);
}

qobj_server_connection::~qobj_server_connection()
{
    stopTimer();
    fetcher.reset();
}

void qobj_server_connection::timerCallback()
{
    checkNow();
}

void qobj_server_connection::checkNow()
{
    // One attempt at a time; the timer waits until this one is applied.
    stopTimer();

    if (checking)
        return;

    checking = true;
    fetcher = std::make_unique<Fetcher> (requestUrl (endpoint), juce::WeakReference<qobj_server_connection> (this));
}

void qobj_server_connection::applyReply (const juce::String& body)
{
    checking = false;

    if (body.isEmpty())
    {
        retryDelaySeconds = nextRetryDelay (retryDelaySeconds);
        startTimer (retryDelaySeconds * 1000);

        if (onCheckDone != nullptr)
            onCheckDone (false);

        return;
    }

    juce::var reply;

    if (juce::JSON::parse (body, reply).wasOk())
    {
        if (auto* object = reply.getDynamicObject())
        {
            auto ctime = object->getProperty ("ctime").toString();

            // Without a ctime the reply is not used: info keeps its earlier values and valid is
            // not set.
            if (ctime.isNotEmpty())
            {
                info.latestRelease = (int) object->getProperty ("latest_release");
                info.downloadPath  = object->getProperty ("download_path").toString();
                info.serverTime    = juce::Time::fromISO8601 (ctime);
                info.valid         = true;
            }
        }
    }

    // Any non-empty reply, usable or not, ends the checking for this run.
    stopTimer();

    // True tells that a reply came, not that it could be used; info.valid tells that.
    if (onCheckDone != nullptr)
        onCheckDone (true);
}

//==============================================================================
int qobj_server_connection::nextRetryDelay (int seconds)
{
    // Worked in 64 bits so the product cannot overflow before it is compared. 60 gives 600, but
    // 600000 would give 6000000 seconds, whose 6000000000 ms do not fit the timer's int, so the
    // delay starts over.
    auto next = (juce::int64) seconds * 10;

    if (next <= 0 || next * 1000 > std::numeric_limits<int>::max())
        return firstDelaySeconds;

    return (int) next;
}

juce::String qobj_server_connection::platformName()
{
   #if JUCE_WINDOWS
    return "WIN";
   #elif JUCE_MAC
    return "MAC";
   #else
    return "LINUX";
   #endif
}

juce::URL qobj_server_connection::requestUrl (const juce::String& endpointUrl)
{
    return juce::URL (endpointUrl).withParameter ("os", platformName());
}

juce::String qobj_server_connection::formatRelease (int number)
{
    // The last two parts have one digit each: 102 gives 1.0.2 and 1234 gives 12.3.4.
    return juce::String::formatted ("%d.%d.%d", number / 100, (number % 100) / 10, number % 10);
}

juce::String qobj_server_connection::statusLine (const quorvel_release_info& release)
{
    auto line = "Release: " + formatRelease (runningRelease);

    if (release.valid && release.latestRelease > runningRelease)
        line << " (Latest: " << formatRelease (release.latestRelease) << ")";

    return line;
}
