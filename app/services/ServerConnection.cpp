// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/ServerConnection.h"

#include <limits>

//==============================================================================
/** One request on its own thread; the body goes back to the message thread. */
class qobj_server_connection::Fetcher : private juce::Thread
{
public:
    Fetcher (juce::URL u, juce::WeakReference<qobj_server_connection> o)
        : juce::Thread ("Quorvel release check"), url (std::move (u)), owner (std::move (o))
    {
        startThread();
    }

    ~Fetcher() override
    {
        signalThreadShouldExit();

        {
            const juce::ScopedLock sl (streamLock);

            if (stream != nullptr)
                stream->cancel();
        }

        stopThread (5000);
    }

private:
    static constexpr int connectTimeoutMs = 15000;
    static constexpr int maxReplyBytes = 64 * 1024;
    static constexpr int maxRedirects = 5;

    void run() override
    {
        auto body = fetch();

        if (threadShouldExit())
            return;

        juce::MessageManager::callAsync ([o = owner, body] {
            if (auto* connection = o.get())
                connection->applyReply (body);
        });
    }

    juce::String fetch()
    {
        auto current = url;

        // Redirects are followed here rather than by the HTTP client, which
        // would also follow one from https to plain http.
        for (int hop = 0; hop <= maxRedirects && ! threadShouldExit(); ++hop)
        {
            juce::WebInputStream web (current, false);
            web.withConnectionTimeout (connectTimeoutMs)
                .withNumRedirectsToFollow (0);

            {
                const juce::ScopedLock sl (streamLock);
                stream = &web;
            }

            const auto status = ! threadShouldExit() && web.connect (nullptr) ? web.getStatusCode() : 0;
            juce::String body;
            juce::URL next;

            // Anything but a 200 counts as "no reply", as a failed connection does.
            if (status == 200)
            {
                juce::MemoryOutputStream out;
                out.writeFromInputStream (web, maxReplyBytes);
                body = out.toUTF8();
            }
            else if (isRedirect (status))
            {
                next = redirectTarget (current, web.getResponseHeaders()["Location"]);
            }

            {
                const juce::ScopedLock sl (streamLock);
                stream = nullptr;
            }

            if (next.isEmpty())
                return body;

            current = next;
        }

        return {};
    }

    static bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

    // Deeper than any reply of the expected shape: JUCE's JSON reader recurses
    // per bracket and would run out of stack long before the size cap.
    if (! nestsDeeperThan (body, maxReplyDepth) && juce::JSON::parse (body, reply).wasOk())
    {
        if (auto* object = reply.getDynamicObject())
        {
            auto ctime = object->getProperty ("ctime").toString();

            if (ctime.isNotEmpty())
            {
                info.latestRelease = (int) object->getProperty ("latest_release");
                info.downloadPath = object->getProperty ("download_path").toString();
                info.serverTime = juce::Time::fromISO8601 (ctime);
                info.valid = true;
            }
        }
    }

    // Any non-empty reply, usable or not, ends the checking for this run.
    stopTimer();

    if (onCheckDone != nullptr)
        onCheckDone (true);
}

//==============================================================================
bool qobj_server_connection::nestsDeeperThan (const juce::String& text, int limit)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;

    // Strings as JUCE's reader takes them: in double or single quotes, with
    // backslash escapes; brackets inside them do not nest.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        auto c = *p;

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return false;
}

juce::URL qobj_server_connection::redirectTarget (const juce::URL& from, const juce::String& location)
{
    auto target = location.trim();

    if (target.startsWith ("//"))
        target = from.getScheme() + ":" + target;
    else if (target.startsWithChar ('/'))
        target = from.getScheme() + "://" + from.getDomain()
               + (from.getPort() > 0 ? ":" + juce::String (from.getPort()) : juce::String())
               + target;

    juce::URL next (target);

    // Only ever to https: a hop to plain http would hand the reply to anyone
    // on the way.
    if (! next.getScheme().equalsIgnoreCase ("https") || next.getDomain().isEmpty())
        return {};

    return next;
}

int qobj_server_connection::nextRetryDelay (int seconds)
{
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
    return juce::String::formatted ("%d.%d.%d", number / 100, (number % 100) / 10, number % 10);
}

juce::String qobj_server_connection::statusLine (const quorvel_release_info& release)
{
    auto line = "Release: " + formatRelease (runningRelease);

    if (release.valid && release.latestRelease > runningRelease)
        line << " (Latest: " << formatRelease (release.latestRelease) << ")";

    return line;
}
