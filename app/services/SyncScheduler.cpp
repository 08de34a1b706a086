// When the desktop syncs its store with the server: at start, after local changes, every few minutes, or on request.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/SyncScheduler.h"
#include "store/SettingsStore.h"
#include <cxxabi.h>

//==============================================================================
/** One sync on its own thread; the outcome goes back to the message thread. */
class qobj_sync_scheduler::Worker : public juce::Thread
{
public:
    // The thread works on its own copies of the job, file and connection text, so it reads no
    // scheduler field while it runs.
    Worker (Job j, juce::File f, juce::String c, int connectTimeout, juce::WeakReference<qobj_sync_scheduler> o)
        : juce::Thread ("Quorvel server sync"),
          job (std::move (j)), storeFile (std::move (f)), conninfo (std::move (c)),
          connectTimeoutSeconds (connectTimeout), owner (std::move (o))
    {
    }

    ~Worker() override
    {
        // Normally over already. On quit the job is told to stop: a query it waits
        // for is abandoned and its connection closed within a fraction of a second,
        // so the thread is joined, never killed (killing it would unwind its stack
        // from outside and abort the program).
        signalThreadShouldExit();
        // -1 waits without limit. The join has to end here, because the job, the texts and the
        // cancel callback that run() uses are destroyed right after this body.
        waitForThreadToExit (-1);
    }

private:
    void run() override
    {
        SyncOptions options;
        options.shouldCancel = [this] { return threadShouldExit(); };
        options.connectTimeoutSeconds = connectTimeoutSeconds;

        SyncOutcome outcome;

        // Whatever goes wrong in there, the desktop carries on offline.
        try
        {
            // If the job throws, the assignment never happens: the outcome keeps its default
            // fields and the handlers below fill in only the result.
            outcome = job (storeFile, conninfo, options);
        }
        catch (const abi::__forced_unwind&)
        {
            throw;   // a thread being cancelled must be let go
        }
        catch (const std::exception& e)
        {
            outcome.result = juce::Result::fail ("Sync failed: " + juce::String (e.what()));
        }
        catch (...)
        {
            outcome.result = juce::Result::fail ("Sync failed.");
        }

        // Only the destructors signal the thread, so an outcome cut short this way has nobody left
        // to hear it and is dropped.
        if (threadShouldExit())
            return;

        // The weak reference is resolved on the message thread when the call is delivered, so a
        // scheduler destroyed between posting and delivery is simply skipped.
        juce::MessageManager::callAsync ([o = owner, outcome] {
            if (auto* scheduler = o.get())
                scheduler->finished (outcome);
        });
    }

    Job job;
    juce::File storeFile;
    juce::String conninfo;
    int connectTimeoutSeconds;
    juce::WeakReference<qobj_sync_scheduler> owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Worker)
};

//==============================================================================
qobj_sync_scheduler::ServerSettings qobj_sync_scheduler::ServerSettings::read()
{
    SettingsGroup settings;
    ServerSettings s;
    s.server = settings.read (setting_keys::enterpriseServer);
    // Only the exact text "1" means manual; anything else, empty text included, leaves syncing
    // automatic.
    s.manualOnly = settings.read (setting_keys::manuallySyncContacts) == "1";
    return s;
}

//==============================================================================
qobj_sync_scheduler::qobj_sync_scheduler (juce::File file, Job j)
    : qobj_sync_scheduler (std::move (file), std::move (j), Timing())
{
}

qobj_sync_scheduler::qobj_sync_scheduler (juce::File file, Job j, Timing t)
    : storeFile (std::move (file)), job (std::move (j)), timing (t)
{
}

qobj_sync_scheduler::~qobj_sync_scheduler()
{
    stopTimer (debounceTimer);
    stopTimer (periodicTimer);
    stopTimer (pollTimer);
    stopTimer (busyTimer);

    if (worker != nullptr)
        worker->signalThreadShouldExit();

    // Blocks until the job returns. Listeners hear nothing of a sync stopped this way, and an
    // outcome already posted finds the weak reference empty.
    worker.reset();
}

//==============================================================================
void qobj_sync_scheduler::start()
{
    const auto settings = ServerSettings::read();
    serverSet = settings.hasServer();
    lastServer = settings.server;
    lastManualOnly = settings.manualOnly;

    if (settings.syncsAutomatically())
        request ({ true, {} });

    // Runs even in manual mode or without a server: launch() reads the settings at each tick and
    // drops the request, so a changed setting needs no timer work.
    startTimer (periodicTimer, timing.periodMs);
}

void qobj_sync_scheduler::localChangeMade()
{
    // Restarting the timer is the debounce: only the last change of a burst counts.
    startTimer (debounceTimer, timing.debounceMs);
}

void qobj_sync_scheduler::watchStore (std::function<juce::int64()> stamp, std::function<bool()> busy)
{
    // Passing null for both drops the old callbacks and stops the polling. The owner of the store
    // must do that before the store goes, since polls and launches call them.
    changeStamp = std::move (stamp);
    storeBusy = std::move (busy);

    if (changeStamp != nullptr)
    {
        // The present stamp is the baseline, so writes made before watching began do not count as
        // a change.
        lastStamp = changeStamp();
        startTimer (pollTimer, timing.pollMs);
    }
    else
    {
        stopTimer (pollTimer);
    }
}

void qobj_sync_scheduler::settingsChanged()
{
    const auto settings = ServerSettings::read();
    const bool serverChanged = settings.server != lastServer;
    // Worked out before the fields below are overwritten. Unticking the manual box with a server
    // set gives false here and so leads to a sync; saving unchanged settings gives true and does
    // not.
    const bool wasAutomatic = serverSet && ! lastManualOnly;

    serverSet = settings.hasServer();
    lastServer = settings.server;
    lastManualOnly = settings.manualOnly;

    // What was said about another server (or none) no longer holds.
    if (serverChanged)
        lastOutcome.reset();

    if (settings.syncsAutomatically() && (serverChanged || ! wasAutomatic))
        request ({ true, {} });
}

bool qobj_sync_scheduler::syncNow()
{
    const auto settings = ServerSettings::read();
    serverSet = settings.hasServer();

    if (! serverSet)
        return false;

    // True means the request was accepted, not that a sync has begun: it may wait behind a running
    // one or a busy store.
    request ({ false, {} });
    return true;
}

bool qobj_sync_scheduler::syncNowWith (const juce::String& conninfo)
{
    if (conninfo.trim().isEmpty())
        return false;

    request ({ false, conninfo });
    return true;
}

//==============================================================================
void qobj_sync_scheduler::request (Request r)
{
    // A request can be queued with no worker, while the store is busy. If an automatic one waits,
    // a manual one replaces it; if a manual one waits, an automatic one is dropped; of two manual
    // ones the later wins, with its connection text.
    if (worker != nullptr || queued.has_value())
    {
        // One waits at most; an asked-for sync outranks an automatic one.
        if (! queued.has_value() || ! r.automatic || queued->automatic)
            queued = std::move (r);

        return;
    }

    launch (std::move (r));
}

void qobj_sync_scheduler::launch (Request r)
{
    const auto settings = ServerSettings::read();
    serverSet = settings.hasServer();
    lastManualOnly = settings.manualOnly;

    if (settings.server != lastServer)
    {
        lastServer = settings.server;
        lastOutcome.reset();
    }

    // Checked again here because a queued request may have waited while the manual box was ticked
    // or the server cleared.
    if (r.automatic && ! settings.syncsAutomatically())
        return;

    const auto conninfo = r.conninfo.value_or (settings.server);

    if (conninfo.trim().isEmpty())
        return;

    if (storeBusy != nullptr && storeBusy())
    {
        // Nothing is overwritten: each caller launches with the queue empty. The request goes back
        // there and busyTimer tries it again.
        queued = std::move (r);
        startTimer (busyTimer, timing.busyRetryMs);
        return;
    }

    worker = std::make_unique<Worker> (job, storeFile, conninfo, timing.connectTimeoutSeconds,
                                       juce::WeakReference<qobj_sync_scheduler> (this));
    worker->startThread();

    // Even a job that ends at once cannot report before this, since its outcome waits in the
    // message queue until launch() has returned.
    callListeners ([] (Listener& l) { l.syncStarted(); });
}

void qobj_sync_scheduler::finished (const SyncOutcome& outcome)
{
    // The worker posted this as its last act.
    worker.reset();

    // Stored before the listeners are called, so getStatusText() already speaks of this sync when
    // they ask.
    lastOutcome = outcome;
    lastFinishedAt = juce::Time::getCurrentTime();

    callListeners ([&outcome] (Listener& l) { l.syncFinished (outcome); });

    // A listener may have asked for another sync just now. If that one started, the queued one
    // waits for its end; if it met a busy store, busyTimer takes care of it.
    if (queued.has_value() && worker == nullptr && ! isTimerRunning (busyTimer))
    {
        auto next = std::move (*queued);
        queued.reset();
        launch (std::move (next));
    }
}

void qobj_sync_scheduler::timerCallback (int timerId)
{
    switch (timerId)
    {
        case debounceTimer:
            // The timer would repeat by itself; stopping it makes one sync per burst.
            stopTimer (debounceTimer);
            request ({ true, {} });
            break;

        case periodicTimer:
            request ({ true, {} });
            break;

        case pollTimer:
        {
            const auto stamp = changeStamp != nullptr ? changeStamp() : lastStamp;

            // Any difference counts, a smaller stamp too. With the default timing a write is seen
            // within about 1 s and the sync is requested 3 s after the last poll that saw a
            // change.
            if (stamp != lastStamp)
            {
                lastStamp = stamp;
                localChangeMade();
            }

            break;
        }

        case busyTimer:
            // While the store stays busy the timer keeps running and asks again at the next tick.
            if (storeBusy == nullptr || ! storeBusy())
            {
                stopTimer (busyTimer);

                if (queued.has_value() && worker == nullptr)
                {
                    auto next = std::move (*queued);
                    queued.reset();
                    launch (std::move (next));
                }
            }

            break;

        default:
            break;
    }
}

//==============================================================================
void qobj_sync_scheduler::addListener (Listener* l)
{
    // The pointers are not owned: a listener must be removed before it is destroyed.
    if (l != nullptr)
        listeners.addIfNotAlreadyThere (l);
}

void qobj_sync_scheduler::removeListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

void qobj_sync_scheduler::callListeners (const std::function<void (Listener&)>& call)
{
    // A listener may take itself or another out while being called.
    const auto snapshot = listeners;

    // A listener added during the round is not in the snapshot and first hears of the next event.
    for (auto* l : snapshot)
        if (listeners.contains (l))
            call (*l);
}

//==============================================================================
juce::String qobj_sync_scheduler::getStatusText() const
{
    if (! serverSet)
        return {};

    // The last result stays on show during later syncs; "Syncing..." appears only while there is
    // none, as after a change of server.
    if (lastOutcome.has_value())
        return statusTextFor (*lastOutcome, lastFinishedAt);

    return worker != nullptr ? "Syncing..." : juce::String();
}

juce::String qobj_sync_scheduler::statusTextFor (const SyncOutcome& outcome, juce::Time finishedAt)
{
    if (outcome.result.wasOk())
    {
        const auto when = outcome.report.finishedAtMs > 0 ? juce::Time (outcome.report.finishedAtMs) : finishedAt;
        const auto synced = "Synced " + when.formatted ("%H:%M");

        // A weak link is said every time, where the user looks.
        if (outcome.linkWarning.contains ("not encrypted"))
            return synced + ", link not encrypted";

        // Any other warning text ends up here, so the test for "not encrypted" has to come first.
        if (outcome.linkWarning.isNotEmpty())
            return synced + ", server's identity not checked";

        return synced;
    }

    if (outcome.unreachable)
        return "Server unreachable, working offline";

    return shortened (outcome.result.getErrorMessage());
}

juce::String qobj_sync_scheduler::shortened (const juce::String& message, int maxLength)
{
    // The first trim keeps leading blank lines from yielding an empty first line; the second
    // removes what is left before the break, such as a carriage return.
    auto line = message.trim().upToFirstOccurrenceOf ("\n", false, false).trim();

    if (line.length() <= maxLength)
        return line;

    // The dots count towards the limit: at 60, a line of 61 characters keeps its first 57 and
    // gains three dots.
    return line.substring (0, juce::jmax (0, maxLength - 3)).trimEnd() + "...";
}
