// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>
#include <functional>
#include <memory>

//==============================================================================
/** What the release check has learned so far. */
struct quorvel_release_info
{
    int latestRelease = 102;
    juce::String downloadPath;
    juce::Time serverTime;
    bool valid = false;
};

//==============================================================================
/**
    Asks the maker's release endpoint, shortly after start-up, which release is
    the latest. Empty replies are retried after growing delays (6 s, 60 s, ...);
    the first non-empty reply ends the checking for this run.

    The request runs on a worker thread so that a slow or dead network never
    freezes the window; the reply is applied on the message thread.
*/
class qobj_server_connection : private juce::Timer
{
public:
    /** Release numbers: 102 stands for 1.0.2. */
    static constexpr int runningRelease = 102;
    static constexpr int firstDelaySeconds = 6;

    /** endpoint: the full URL of the "/ping" resource; the query is added here. */
    explicit qobj_server_connection (const juce::String& endpoint);
    ~qobj_server_connection() override;

    //==============================================================================
    quorvel_release_info releaseInfo() const { return info; }

    /** Called on the message thread after each finished attempt; replied is
        false for an empty reply (which schedules a retry). */
    std::function<void (bool replied)> onCheckDone;

    int getRetryDelaySeconds() const noexcept { return retryDelaySeconds; }
    bool isWaiting() const noexcept { return isTimerRunning(); }
    int getWaitMilliseconds() const noexcept { return getTimerInterval(); }
    bool isChecking() const noexcept { return checking; }

    /** Starts an attempt at once instead of waiting for the timer. */
    void checkNow();

    //==============================================================================
    /** The delay after the given one: ten times longer, back to 6 s once the
        next step would no longer fit a 32-bit millisecond timer interval. */
    static int nextRetryDelay (int seconds);

    /** "WIN", "LINUX" or "MAC": the platform this build runs on. */
    static juce::String platformName();

    /** The full request URL for an endpoint. */
    static juce::URL requestUrl (const juce::String& endpoint);

    /** "Release: 1.0.2", plus " (Latest: x.y.z)" when a newer release is known. */
    static juce::String statusLine (const quorvel_release_info&);

    /** Formats a release number as "major.minor.patch". */
    static juce::String formatRelease (int number);

    /** Replies nest no deeper than this (brackets and braces). */
    static constexpr int maxReplyDepth = 8;

    /** True when brackets and braces outside strings nest deeper than the limit. */
    static bool nestsDeeperThan (const juce::String& text, int limit);

    /** Where a redirect leads (Location resolved against the request's URL),
        or an empty URL when it does not lead to https. */
    static juce::URL redirectTarget (const juce::URL& from, const juce::String& location);

    /** Applies one reply body exactly as a fetched one would be (message thread). */
    void applyReply (const juce::String& body);

private:
    class Fetcher;

    void timerCallback() override;

    juce::String endpoint;
    quorvel_release_info info;
    int retryDelaySeconds = firstDelaySeconds;
    bool checking = false;
    std::unique_ptr<Fetcher> fetcher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (qobj_server_connection)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qobj_server_connection)
};
