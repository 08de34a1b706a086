// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include "app/services/ServerConnection.h"
#include "tests/app/support/test_util.h"

#include <atomic>

//==============================================================================
// A one-shot-per-connection HTTP server on 127.0.0.1 that answers every request
// with the same status, headers and body, and remembers the requests it saw.
class LocalHttpServer : private juce::Thread
{
public:
    // An instance serves as soon as it is built. With answer set to false it reads a request and
    // then holds the connection without replying; extraHeaders must bring its own line ends,
    // because it is pasted into the header block as it is.
    LocalHttpServer (int statusCode, juce::String replyBody, bool answer = true, juce::String extraHeaders = {})
        : juce::Thread ("test http"), status (statusCode), body (std::move (replyBody)), reply (answer),
          headers (std::move (extraHeaders))
    {
        // Port 0 lets the system pick a free port, so several servers can run side by side.
        // Listening starts before the thread does, so endpoint() knows the real port as soon as
        // the constructor returns.
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~LocalHttpServer() override
    {
        // The order matters. The flag ends the waiting loops, closing the listener makes a blocked
        // waitForNextConnection() return null, and only then is the thread joined. It has to be
        // gone before the members it uses are destroyed.
        signalThreadShouldExit();
        listener.close();
        stopThread (4000);
    }

    // The scheme changes only the text of the address. The server itself speaks plain HTTP, so an
    // https endpoint shows what a client sends when it starts TLS.
    juce::String endpoint (const juce::String& scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/ping";
    }

    juce::StringArray requestLines() const
    {
        // The server thread appends to this list while tests read it, so a copy is handed out
        // under the lock.
        const juce::ScopedLock sl (lock);
        return lines;
    }

    /** True once the client closed a connection that this server held unanswered. */
    bool clientClosedTheHeldConnection() const { return clientHungUp; }

    /** The first bytes of every connection, as they came (a TLS hello is binary). */
    std::vector<juce::MemoryBlock> requests() const
    {
        const juce::ScopedLock sl (lock);
        return raw;
    }

private:
    // Connections are served one after another on this thread. Each is read, recorded, answered
    // and then closed when the unique_ptr goes out of scope.
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr)
                return;

            juce::MemoryBlock request;
            char buffer[1024];

            // Reads until the blank line that ends an HTTP header. Two seconds of silence, an
            // error or a closed connection end it too, so a client that sends no such line is
            // still recorded with the bytes that came.
            while (! request.toString().contains ("\r\n\r\n"))
            {
                if (client->waitUntilReady (true, 2000) != 1)
                    break;

                auto n = client->read (buffer, sizeof (buffer), false);

                if (n <= 0)
                    break;

                request.append (buffer, (size_t) n);
            }

            {
                // Recorded before any reply goes out, so a test that has seen the reply can count
                // the request without waiting further.
                const juce::ScopedLock sl (lock);
                lines.add (request.toString().upToFirstOccurrenceOf ("\r\n", false, false));
                raw.push_back (request);
            }

            if (! reply)
            {
                // Hold the connection open, as a server that never answers would, and
                // notice when the client gives up on it (a read at its end gives nothing).
                while (! threadShouldExit())
                {
                    const auto ready = client->waitUntilReady (true, 50);

                    // A negative result is a socket error. Readiness with nothing to read means
                    // that the other end closed; bytes that do arrive are read and dropped.
                    if (ready < 0 || (ready == 1 && client->read (buffer, sizeof (buffer), false) <= 0))
                    {
                        clientHungUp = true;

                        // The flag stays set and no further connection is accepted; the thread
                        // idles in short waits until the destructor asks it to exit.
                        while (! threadShouldExit())
                            wait (50);
                    }
                }

                return;
            }

            auto utf8 = body.toStdString();
            // Content-Length counts UTF-8 bytes and not characters, so it is taken from the
            // converted body. A count that is too small would cut a non-ASCII reply short.
            auto response = "HTTP/1.1 " + juce::String (status) + " X\r\nContent-Type: application/json\r\n"
                          + headers + "Content-Length: " + juce::String ((int) utf8.size()) + "\r\nConnection: close\r\n\r\n";
            auto head = response.toStdString();
            client->write (head.data(), (int) head.size());
            client->write (utf8.data(), (int) utf8.size());
        }
    }

    juce::StreamingSocket listener;
    int status;
    juce::String body;
    bool reply;
    juce::String headers;
    juce::CriticalSection lock;
    juce::StringArray lines;
    std::vector<juce::MemoryBlock> raw;
    // Written by the server thread and read by the test without the lock, hence atomic.
    std::atomic<bool> clientHungUp { false };
};

namespace
{
    /** Runs one check and waits until its result has been applied. */
    bool checkOnce (qobj_server_connection& c, bool& replied)
    {
        // The result arrives through the message loop, so the caller has to dispatch until the
        // callback has run. The return value is false when that took too long, and replied then
        // keeps the value the caller gave it.
        bool done = false;
        // The callback refers to locals of this call. Each call installs a new one before it
        // starts a check, so a second check on the same object does not write through the old
        // references.
        c.onCheckDone = [&] (bool r) { done = true; replied = r; };
        c.checkNow();
        return test_util::dispatchUntil ([&] { return done; });
    }
}

//==============================================================================
TEST (ReleaseNumbers, RetryDelaysGrowTenfoldAndWrapAfterTheSixthFailure)
{
    std::vector<int> delays;
    int d = qobj_server_connection::firstDelaySeconds;
    delays.push_back (d);

    // Eight steps go past the wrap: the sixth step leads from 600000 back to 6, and the last two
    // show that the series then grows again.
    for (int failure = 1; failure <= 8; ++failure)
    {
        d = qobj_server_connection::nextRetryDelay (d);
        delays.push_back (d);
    }

    EXPECT_EQ (delays, (std::vector<int> { 6, 60, 600, 6000, 60000, 600000, 6, 60, 600 }));

    // Widened to 64 bits before multiplying, so that the check cannot overflow by itself.
    for (auto delay : delays)
        EXPECT_GT ((juce::int64) delay * 1000, 0);
}

TEST (ReleaseNumbers, OddDelaysRestartAtSix)
{
    // The limit is the delay in milliseconds, which has to fit an int of at most 2147483647.
    // 214748 grows to 2147480 seconds, or 2147480000 ms, and fits; 214749 would give 2147490000 ms
    // and restarts at 6, as zero and negative delays do.
    for (auto [from, to] : { std::pair { 0, 6 }, { -5, 6 }, { 2147483, 6 }, { 214748, 2147480 }, { 214749, 6 } })
        EXPECT_EQ (qobj_server_connection::nextRetryDelay (from), to) << from;
}

struct LineCase
{
    bool valid;
    // A release is one number whose digits are the parts of the version: 215 reads as 2.1.5 and
    // 102 as 1.0.2.
    int latest;
    const char* expected;
};

class StatusLine : public testing::TestWithParam<LineCase>
{};

TEST_P (StatusLine, ShowsTheLatestOnlyWhenNewer)
{
    auto p = GetParam();
    quorvel_release_info info;
    info.valid = p.valid;
    info.latestRelease = p.latest;
    // The latest release appears only when the result is valid and its number is above the running
    // 102. An equal, older or zero number leaves the plain line, and so does a newer one in an
    // invalid result.
    EXPECT_EQ (qobj_server_connection::statusLine (info), juce::String (p.expected));
}

INSTANTIATE_TEST_SUITE_P (Table, StatusLine, testing::Values (
    LineCase { true,  102, "Release: 1.0.2" },
    LineCase { true,  103, "Release: 1.0.2 (Latest: 1.0.3)" },
    LineCase { true,  110, "Release: 1.0.2 (Latest: 1.1.0)" },
    LineCase { true,  205, "Release: 1.0.2 (Latest: 2.0.5)" },
    LineCase { true,  215, "Release: 1.0.2 (Latest: 2.1.5)" },
    LineCase { true,  101, "Release: 1.0.2" },
    LineCase { true,  0,   "Release: 1.0.2" },
    LineCase { false, 205, "Release: 1.0.2" }));

TEST (StatusLine, NoResultAtAll)
{
    // A default-made info must give the same plain line, since the line can be shown before any
    // reply has come.
    EXPECT_EQ (qobj_server_connection::statusLine ({}), "Release: 1.0.2");
}

TEST (ReleaseRequest, NamesThePlatformItRunsOn)
{
#if JUCE_LINUX
    EXPECT_EQ (qobj_server_connection::platformName(), "LINUX");
#elif JUCE_WINDOWS
    EXPECT_EQ (qobj_server_connection::platformName(), "WIN");
#elif JUCE_MAC
    EXPECT_EQ (qobj_server_connection::platformName(), "MAC");
#endif
    // The platform travels as the query parameter os. Only the address is built here and nothing
    // is sent.
    EXPECT_EQ (qobj_server_connection::requestUrl ("https://example.invalid/ping").toString (true),
               "https://example.invalid/ping?os=" + qobj_server_connection::platformName());
}

//==============================================================================
TEST (ReleaseCheck, StartsWaitingSixSecondsWithTheRunningRelease)
{
    // Building the object starts the wait but no request, so nothing needs to listen at this
    // address.
    qobj_server_connection c ("http://127.0.0.1:9/ping");
    EXPECT_TRUE (c.isWaiting());
    // The wait is the retry delay in milliseconds: 6 s gives 6000.
    EXPECT_EQ (c.getWaitMilliseconds(), 6000);
    EXPECT_EQ (c.getRetryDelaySeconds(), 6);
    auto info = c.releaseInfo();
    EXPECT_FALSE (info.valid);
    // Until a usable reply arrives, the latest release is the running one, so a caller that
    // ignores the valid flag sees no newer release.
    EXPECT_EQ (info.latestRelease, 102);
    EXPECT_TRUE (info.downloadPath.isEmpty());
}

TEST (ReleaseCheck, UsableReplyIsStoredAndStopsChecking)
{
    LocalHttpServer server (200, R"({"latest_release": 120, "download_path": "https://x.invalid/q.zip", "ctime": "2024-05-06T07:08:09Z"})");
    qobj_server_connection c (server.endpoint());

    bool replied = false;
    ASSERT_TRUE (checkOnce (c, replied));
    EXPECT_TRUE (replied);

    auto info = c.releaseInfo();
    EXPECT_TRUE (info.valid);
    EXPECT_EQ (info.latestRelease, 120);
    EXPECT_EQ (info.downloadPath, "https://x.invalid/q.zip");
    EXPECT_EQ (info.serverTime, juce::Time::fromISO8601 ("2024-05-06T07:08:09Z"));
    EXPECT_TRUE (qobj_server_connection::statusLine (info).endsWith (" (Latest: 1.2.0)"));
    // A stored result ends the checking: no timer is left that would ask again.
    EXPECT_FALSE (c.isWaiting());

    // An ASSERT, because the next line indexes the list. The single entry also shows that one
    // check sends one request.
    ASSERT_EQ (server.requestLines().size(), 1);
    EXPECT_EQ (server.requestLines()[0], "GET /ping?os=" + qobj_server_connection::platformName() + " HTTP/1.1");
}

TEST (ReleaseCheck, NumericStringReleaseIsAccepted)
{
    // The number may come as a JSON string. The download path is left out here, so it is not
    // needed for the result to be usable.
    LocalHttpServer server (200, R"({"latest_release": "205", "ctime": "2024-01-01T00:00:00Z"})");
    qobj_server_connection c (server.endpoint());

    bool replied = false;
    ASSERT_TRUE (checkOnce (c, replied));
    EXPECT_EQ (c.releaseInfo().latestRelease, 205);
    EXPECT_EQ (qobj_server_connection::statusLine (c.releaseInfo()), "Release: 1.0.2 (Latest: 2.0.5)");
}

struct StopCase
{
    // The body sent with status 200. Each one arrives intact but cannot be used.
    const char* body;
};

class RepliesThatStop : public testing::TestWithParam<StopCase>
{};

TEST_P (RepliesThatStop, StoreNothingAndDoNotRetry)
{
    LocalHttpServer server (200, GetParam().body);
    qobj_server_connection c (server.endpoint());

    bool replied = false;
    ASSERT_TRUE (checkOnce (c, replied));
    // The callback's flag says that the server replied, not that the reply was good. A bad reply
    // therefore stops the checks, while a missing one is retried.
    EXPECT_TRUE (replied);
    EXPECT_FALSE (c.releaseInfo().valid);
    EXPECT_EQ (c.releaseInfo().latestRelease, 102);
    EXPECT_FALSE (c.isWaiting());
    EXPECT_EQ (qobj_server_connection::statusLine (c.releaseInfo()), "Release: 1.0.2");
}

// In order: no JSON at all, an array where an object is expected, an empty server time and a
// missing one. The last two show that a good release number alone is not enough.
INSTANTIATE_TEST_SUITE_P (Table, RepliesThatStop, testing::Values (
    StopCase { "<html>not json</html>" },
    StopCase { "[120]" },
    StopCase { R"({"latest_release": 120, "ctime": ""})" },
    StopCase { R"({"latest_release": 120})" }));

TEST (ReleaseCheck, EmptyReplyRetriesAfterALongerDelay)
{
    // Status 200 with an empty body counts as no reply, so the wait starts again with the next
    // delay.
    LocalHttpServer server (200, "");
    qobj_server_connection c (server.endpoint());

    bool replied = true;
    ASSERT_TRUE (checkOnce (c, replied));
    EXPECT_FALSE (replied);
    EXPECT_TRUE (c.isWaiting());
    EXPECT_EQ (c.getRetryDelaySeconds(), 60);
    EXPECT_EQ (c.getWaitMilliseconds(), 60000);

    // The same object is used again, so its delay continues from 60 to 600 instead of starting
    // over.
    ASSERT_TRUE (checkOnce (c, replied));
    EXPECT_EQ (c.getRetryDelaySeconds(), 600);
    EXPECT_EQ (c.getWaitMilliseconds(), 600000);
    EXPECT_EQ (server.requestLines().size(), 2);
    EXPECT_FALSE (c.releaseInfo().valid);
}

TEST (ReleaseCheck, ServerErrorCountsAsNoReply)
{
    // The body would be usable, which leaves the status as the only reason to refuse it.
    LocalHttpServer server (404, R"({"latest_release": 120, "ctime": "2024-01-01T00:00:00Z"})");
    qobj_server_connection c (server.endpoint());

    bool replied = true;
    ASSERT_TRUE (checkOnce (c, replied));
    EXPECT_FALSE (replied);
    EXPECT_FALSE (c.releaseInfo().valid);
    EXPECT_EQ (c.getRetryDelaySeconds(), 60);
}

TEST (ReleaseCheck, NoServerRetries)
{
    // Bind and close a port so that nothing listens on it.
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    auto port = probe.getBoundPort();
    probe.close();

    qobj_server_connection c ("http://127.0.0.1:" + juce::String (port) + "/ping");
    bool replied = true;
    ASSERT_TRUE (checkOnce (c, replied));
    EXPECT_FALSE (replied);
    EXPECT_EQ (c.getRetryDelaySeconds(), 60);
}

TEST (ReleaseCheck, SilentServerLeavesTheMessageThreadFreeAndCanBeAbandoned)
{
    LocalHttpServer server (200, "", false);
    std::atomic<bool> timerFired { false };

    {
        // The inner scope ends the checker while its request is still open; the server outlives it
        // in order to see the connection close.
        qobj_server_connection c (server.endpoint());
        c.checkNow();
        EXPECT_TRUE (c.isChecking());

        // The message loop keeps running while the request hangs.
        juce::Timer::callAfterDelay (20, [&] { timerFired = true; });
        // Both conditions are needed: the timer proves that messages were dispatched, and the
        // recorded request proves that the connection is really open when the checks below run.
        ASSERT_TRUE (test_util::dispatchUntil ([&] { return timerFired.load() && server.requestLines().size() == 1; }));
        EXPECT_TRUE (c.isChecking());
        EXPECT_FALSE (c.releaseInfo().valid);
        // The connection must still be open here. Otherwise the final check could pass without the
        // destructor having done anything.
        EXPECT_FALSE (server.clientClosedTheHeldConnection());
    }

    // Destroying the checker cancelled the hanging request: its connection is closed.
    EXPECT_TRUE (test_util::dispatchUntil ([&] { return server.clientClosedTheHeldConnection(); }));
}

//==============================================================================
struct NestingCase
{
    const char* what;
    std::string body;
    bool usable;
};

class ReplyNesting : public testing::TestWithParam<NestingCase>
{};

TEST_P (ReplyNesting, DeeperThanTheExpectedShapeIsABadReply)
{
    auto p = GetParam();
    // The reply is handed over directly, so this address is never contacted.
    qobj_server_connection c ("http://127.0.0.1:9/ping");
    bool replied = false;
    c.onCheckDone = [&] (bool r) { replied = r; };

    c.applyReply (juce::String::fromUTF8 (p.body.data(), (int) p.body.size()));

    EXPECT_TRUE (replied) << p.what;
    EXPECT_EQ (c.releaseInfo().valid, p.usable) << p.what;
    // Good and bad replies both end the checks; only the stored result differs between them.
    EXPECT_FALSE (c.isWaiting()) << p.what;
}

static std::string usableWith (const std::string& member)
{
    // A reply that is usable but for the added member, so the outcome depends on that member's
    // nesting alone.
    return R"({"latest_release": 120, "ctime": "2024-01-01T00:00:00Z", )" + member + "}";
}

static std::string nested (int arrays)
{
    // nested (3) gives [[[0]]].
    return std::string ((size_t) arrays, '[') + "0" + std::string ((size_t) arrays, ']');
}

// The outer object is one level itself: 7 arrays make 8 and pass, 8 make 9 and fail. Brackets
// inside strings do not count, whichever quote opened the string. A quote of the other kind does
// not end it, so the 10 arrays after such a string are still counted.
INSTANTIATE_TEST_SUITE_P (Table, ReplyNesting, testing::Values (
    NestingCase { "eight levels in all",         usableWith (R"("x": )" + nested (7)), true },
    NestingCase { "nine levels in all",          usableWith (R"("x": )" + nested (8)), false },
    NestingCase { "brackets in a string",        usableWith (R"("download_path": "[[[[[[[[[[{{{{{{{{{{")"), true },
    NestingCase { "escaped quote in a string",   usableWith (R"("download_path": "\"[[[[[[[[[[[[")"), true },
    NestingCase { "brackets in single quotes",   usableWith (R"("download_path": '[[[[[[[[[[[[')"), true },
    NestingCase { "double quote in single ones", usableWith (R"("q": '"', "y": )" + nested (10)), false },
    NestingCase { "single quote in double ones", usableWith (R"("q": "'", "y": )" + nested (10)), false },
    NestingCase { "deep objects",                usableWith (R"("x": )" + [] { std::string s; for (int i = 0; i < 9; ++i) s += R"({"a": )"; return s + "0" + std::string (9, '}'); }()), false }));

struct DeepCase
{
    const char* what;
    std::string unit;
};

class DeepReply : public testing::TestWithParam<DeepCase>
{};

TEST_P (DeepReply, IsABadReplyWithoutCrashing)
{
    // The reader would recurse once per bracket: far more than any stack holds.
    std::string body;

    // Builds about a million characters of openings that are never closed: 1000000 arrays, or
    // 200000 objects of five characters each.
    for (int i = 0; i < 1000000 / (int) GetParam().unit.size(); ++i)
        body += GetParam().unit;

    LocalHttpServer server (200, juce::String (body));
    qobj_server_connection c (server.endpoint());

    bool replied = false;
    ASSERT_TRUE (checkOnce (c, replied)) << GetParam().what;
    EXPECT_TRUE (replied) << GetParam().what;
    EXPECT_FALSE (c.releaseInfo().valid);
    EXPECT_FALSE (c.isWaiting());
    // One request only: a reply that is too deep counts as bad, not as missing, and is not fetched
    // again.
    EXPECT_EQ (server.requestLines().size(), 1);
}

INSTANTIATE_TEST_SUITE_P (Table, DeepReply, testing::Values (
    DeepCase { "arrays", "[" },
    DeepCase { "objects", R"({"a":)" }));

//==============================================================================
struct RedirectCase
{
    const char* from;
    const char* location;
    // An empty text means that the redirect is refused.
    const char* expected;
};

class RedirectTarget : public testing::TestWithParam<RedirectCase>
{};

TEST_P (RedirectTarget, LeadsOnlyToHttps)
{
    auto p = GetParam();
    EXPECT_EQ (qobj_server_connection::redirectTarget (juce::URL (p.from), p.location).toString (true),
               juce::String (p.expected))
        << p.location;
}

// The scheme is compared without regard to case, and the target keeps its spelling. A path keeps
// the host and port it came from, and a leading // takes over only the scheme, so both are refused
// when the source is plain http. A path without a leading slash and an empty location are refused
// as well.
INSTANTIATE_TEST_SUITE_P (Table, RedirectTarget, testing::Values (
    RedirectCase { "https://a.invalid/ping?os=LINUX", "https://b.invalid/v2/ping?os=LINUX", "https://b.invalid/v2/ping?os=LINUX" },
    RedirectCase { "https://a.invalid/ping",          "HTTPS://b.invalid/ping",             "HTTPS://b.invalid/ping" },
    RedirectCase { "https://a.invalid:8443/ping",     "/v2/ping",                           "https://a.invalid:8443/v2/ping" },
    RedirectCase { "https://a.invalid/ping",          "//b.invalid/ping",                   "https://b.invalid/ping" },
    RedirectCase { "https://a.invalid/ping",          "http://b.invalid/ping",              "" },
    RedirectCase { "http://a.invalid/ping",           "/v2/ping",                           "" },
    RedirectCase { "http://a.invalid/ping",           "//b.invalid/ping",                   "" },
    RedirectCase { "https://a.invalid/ping",          "ftp://b.invalid/ping",               "" },
    RedirectCase { "https://a.invalid/ping",          "file:///etc/passwd",                 "" },
    RedirectCase { "https://a.invalid/ping",          "v2/ping",                            "" },
    RedirectCase { "https://a.invalid/ping",          "",                                   "" }));

TEST (ReleaseRedirect, ToPlainHttpIsNotFollowed)
{
    // This server would give a usable reply, so a redirect that was followed would show both in
    // the result and in its request list.
    LocalHttpServer target (200, R"({"latest_release": 120, "ctime": "2024-01-01T00:00:00Z"})");

    // The second location points back to the redirecting server itself; the single request counted
    // there shows that it was not followed either.
    for (auto location : { target.endpoint(), juce::String ("/ping") })
    {
        SCOPED_TRACE (location);
        LocalHttpServer first (302, "", true, "Location: " + location + "\r\n");
        qobj_server_connection c (first.endpoint());

        bool replied = true;
        ASSERT_TRUE (checkOnce (c, replied));
        EXPECT_FALSE (replied);
        EXPECT_FALSE (c.releaseInfo().valid);
        EXPECT_EQ (first.requestLines().size(), 1);
    }

    EXPECT_EQ (target.requestLines().size(), 0);
}

TEST (ReleaseRedirect, ToHttpsIsFollowed)
{
    // No certificate can be trusted here: the hop shows as a TLS hello at the target.
    LocalHttpServer target (200, "");
    // The target offers no TLS, so the check ends without a reply. The bytes it recorded are what
    // shows that the client went there.
    LocalHttpServer first (302, "", true, "Location: " + target.endpoint ("https") + "\r\n");
    qobj_server_connection c (first.endpoint());

    bool replied = true;
    ASSERT_TRUE (checkOnce (c, replied));
    EXPECT_FALSE (replied);

    auto seen = target.requests();
    ASSERT_EQ (seen.size(), 1u);
    ASSERT_GE (seen[0].getSize(), 2u);
    // Converted through an unsigned byte, because char may be signed and would turn values from
    // 0x80 up negative.
    EXPECT_EQ ((int) (juce::uint8) seen[0][0], 0x16);   // handshake record
    EXPECT_EQ ((int) (juce::uint8) seen[0][1], 0x03);
}
