// When the desktop syncs its store with the server: at start, after local changes, every few minutes, or on request.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>
#include "store/sync/ServerSync.h"
#include <functional>
#include <memory>
#include <optional>

//==============================================================================
/**
    Decides when the store is synced with the server and runs each sync on a
    worker thread, one at a time: a request made while one runs queues exactly
    one more, which runs once the first is over.

    The settings are read anew whenever a sync is about to start, so what the
    settings dialog saved counts at once. With no server set nothing syncs.
    With the manual box unticked the store syncs at start, a moment after the
    last of a burst of local changes, and periodically; with it ticked only
    syncNow() and syncNowWith() sync.

    Results reach the listeners on the message thread. Destroying the scheduler
    asks a running sync to stop and waits for it.
*/
class qobj_sync_scheduler : private juce::MultiTimer
{
public:
    /** The work of one sync; runs on the worker thread. */
    using Job = std::function<SyncOutcome (const juce::File& storeFile, const juce::String& conninfo,
                                           const SyncOptions& options)>;

    struct Timing
    {
        int debounceMs = 3000;          // quiet time after the last local change
        int periodMs = 5 * 60 * 1000;   // automatic sync while running
        int pollMs = 1000;              // how often the store's change stamp is looked at
        int busyRetryMs = 1000;         // a sync waits while the desktop holds a transaction
        int connectTimeoutSeconds = 5;
    };

    /** The two settings that steer syncing, as stored now. */
    struct ServerSettings
    {
        juce::String server;
        bool manualOnly = false;

        /** Blank text counts as no server. */
        bool hasServer() const { return server.trim().isNotEmpty(); }
        bool syncsAutomatically() const { return hasServer() && ! manualOnly; }

        static ServerSettings read();
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void syncStarted() {}
        virtual void syncFinished (const SyncOutcome&) = 0;
    };

    qobj_sync_scheduler (juce::File storeFile, Job job);
    qobj_sync_scheduler (juce::File storeFile, Job job, Timing timing);
    ~qobj_sync_scheduler() override;

    //==============================================================================
    /** Syncs now when syncing is automatic, and starts the periodic timer. */
    void start();

    /** Something changed the store: an automatic sync follows once changes
        have stopped for the debounce time. */
    void localChangeMade();

    /** The store's change stamp is polled; a new value counts as a local
        change. While busy() is true no sync starts (the desktop's transaction
        would keep the worker waiting for the file). */
    void watchStore (std::function<juce::int64()> changeStamp, std::function<bool()> busy);

    /** The settings may have changed: refreshes what the status shows, and
        syncs when syncing has just become automatic or the server changed. */
    void settingsChanged();

    /** Syncs with the stored server whatever the manual box says; false (and
        nothing happens) when no server is set. */
    bool syncNow();

    /** Syncs with the given connection text instead of the stored one; false
        when it is empty. */
    bool syncNowWith (const juce::String& conninfo);

    //==============================================================================
    bool isSyncing() const noexcept { return worker != nullptr; }
    bool hasQueuedSync() const noexcept { return queued.has_value(); }
    bool isWaitingForChanges() const { return isTimerRunning (debounceTimer); }

    /** Whether a server was set when the settings were last read. */
    bool hasServer() const noexcept { return serverSet; }

    /** The last finished sync, if any. */
    const std::optional<SyncOutcome>& getLastOutcome() const noexcept { return lastOutcome; }

    /** The status line's part: empty without a server, else "Synced 15:42",
        "Syncing..." before the first result, or what went wrong. */
    juce::String getStatusText() const;

    /** What the status line says about one outcome; finishedAt is used when
        the report carries no time. */
    static juce::String statusTextFor (const SyncOutcome&, juce::Time finishedAt);

    /** A message cut to one line of at most maxLength characters. */
    static juce::String shortened (const juce::String& message, int maxLength = 60);

    void addListener (Listener*);
    void removeListener (Listener*);

private:
    class Worker;

    struct Request
    {
        bool automatic = true;
        std::optional<juce::String> conninfo;   // set: use this instead of the stored server
    };

    enum TimerIds
    {
        debounceTimer = 1,
        periodicTimer,
        pollTimer,
        busyTimer
    };

    void timerCallback (int timerId) override;
    void request (Request);
    void launch (Request);
    void finished (const SyncOutcome&);
    void callListeners (const std::function<void (Listener&)>&);

    juce::File storeFile;
    Job job;
    Timing timing;

    std::unique_ptr<Worker> worker;
    std::optional<Request> queued;
    std::optional<SyncOutcome> lastOutcome;
    juce::Time lastFinishedAt;
    bool serverSet = false;
    juce::String lastServer;
    bool lastManualOnly = false;

    std::function<juce::int64()> changeStamp;
    std::function<bool()> storeBusy;
    juce::int64 lastStamp = 0;

    juce::Array<Listener*> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (qobj_sync_scheduler)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qobj_sync_scheduler)
};
