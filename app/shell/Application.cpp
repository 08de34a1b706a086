// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/Application.h"
#include "store/DatabaseLocation.h"
#include "app/shell/DisplayCheck.h"
#include "app/shell/RepaintPump.h"
#include "app/view/MainContent.h"
#include "app/services/ServerConnection.h"
#include "store/SettingsStore.h"
#include "app/services/SingleInstance.h"
#include "app/services/SyncScheduler.h"
#include "app/view/DbView.h"
#include "store/Database.h"
#include "store/sync/ServerSync.h"
#include "app/shell/Tray.h"
#include "core/quorvel.h"
#include "QuorvelAppData.h"
#include "app/widgets/ModalWork.h"

#include <iostream>
#include <sqlite3.h>

#ifndef QUORVEL_RELEASE_ENDPOINT
#define QUORVEL_RELEASE_ENDPOINT "https://release.quorvel.invalid/ping"
#endif

namespace
{
    /** Digests and ciphers of the derivation that this system's OpenSSL cannot supply. */
    juce::StringArray missingAlgorithms()
    {
        const char* names[digest_count + cipher_count] = {};
        const int missing = quorvel_missing_algorithms (names, digest_count + cipher_count);

        juce::StringArray list;

        for (int i = 0; i < juce::jmin (missing, digest_count + cipher_count); ++i)
            list.add (names[i]);

        return list;
    }
}

//==============================================================================
QuorvelApplication::QuorvelApplication() = default;

QuorvelApplication::~QuorvelApplication()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void QuorvelApplication::initialise (const juce::String& commandLine)
{
    // Without a display JUCE would run on with no window at all.
    if (! displayAvailable())
    {
        std::cerr << "Quorvel needs a graphical display; use --console for the console tool." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // Checked before anything else: a missing algorithm would otherwise end the process in
    // the middle of a generation, on its worker thread.
    const auto missing = missingAlgorithms();

    if (! missing.isEmpty())
    {
        const auto message = "OpenSSL on this system cannot supply " + missing.joinIntoString (", ")
                           + ", which Quorvel needs to generate passwords. MD4, CAST5 and Blowfish come "
                             "from OpenSSL's legacy provider; install or enable it and start Quorvel again.";
        std::cerr << "Quorvel: " << message << std::endl;

        juce::LookAndFeel::setDefaultLookAndFeel (&laf);
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Quorvel cannot start",
                                                message, "OK", nullptr,
                                                juce::ModalCallbackFunction::create ([this] (int) {
                                                    setApplicationReturnValue (1);
                                                    quit();
                                                }));
        return;
    }

    instance = std::make_unique<qobj_single_instance> (settingsFile().getParentDirectory(),
                                                       qobj_single_instance::runtimeFolderFromEnvironment());

    switch (instance->claim (commandLine))
    {
        case qobj_single_instance::Role::primary:
            break;

        case qobj_single_instance::Role::handedOver:
            setApplicationReturnValue (0);
            quit();
            return;

        case qobj_single_instance::Role::unreachable:
            std::cerr << "Quorvel is already running but does not answer." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;

        case qobj_single_instance::Role::noPrivateFolder:
            std::cerr << "Quorvel has no private folder for its single-instance lock: "
                      << instance->getProblem() << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
    }

    instance->onHandOver = [this] (const juce::String& line) { anotherInstanceStarted (line); };

    releaseChecker = std::make_unique<qobj_server_connection> (QUORVEL_RELEASE_ENDPOINT);

    repaintPump = startRepaintPump();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), laf, startsInTray (commandLine));
    mainWindow->setLookAndFeel (&laf);
    mainWindow->getMainContent().setReleaseSource (releaseChecker.get());

    releaseChecker->onCheckDone = [this] (bool replied) {
        if (replied && mainWindow != nullptr)
            mainWindow->getMainContent().repaint();
    };

    startSync();
}

void QuorvelApplication::startSync()
{
    auto job = [] (const juce::File& file, const juce::String& conninfo, const SyncOptions& options) {
        return syncStoreWithServer (file, conninfo, options);
    };
    syncScheduler = std::make_unique<qobj_sync_scheduler> (databaseFile(), job);

    auto& content = mainWindow->getMainContent();
    auto& store = content.getDbView().getStore();

    // Every write of the desktop goes through its one connection, whose change
    // count therefore tells when there is something to send.
    auto changes = [&store]() -> juce::int64 {
        auto* connection = store.connection();
        return connection != nullptr ? (juce::int64) sqlite3_total_changes (connection) : 0;
    };
    syncScheduler->watchStore (changes, [&store] { return store.isInTransaction(); });

    content.setSyncScheduler (syncScheduler.get());
    syncScheduler->start();
}

void QuorvelApplication::shutdown()
{
    // Also reached in a process that handed over and never built a window.
    // The scheduler outlives the window by a moment: the window lets go of it,
    // then a sync still running is told to stop and waited for.
    if (syncScheduler != nullptr)
        syncScheduler->watchStore (nullptr, nullptr);

    mainWindow.reset();
    repaintPump.reset();
    syncScheduler.reset();
    releaseChecker.reset();
    instance.reset();

    // A generation the user cancelled may still be running; it must end before
    // OpenSSL and the rest of the process are torn down.
    ModalWork::joinWorkers();
}

void QuorvelApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    // A second start at log-in leaves a window the user opened where it is.
    if (mainWindow != nullptr && ! startsInTray (commandLine))
    {
        mainWindow->setVisible (true);
        mainWindow->toFront (true);
    }
}

void QuorvelApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        writeSetting (setting_keys::firstRun, "0");

    quit();
}

bool QuorvelApplication::startsInTray (const juce::String& commandLine)
{
    return juce::StringArray::fromTokens (commandLine, true).contains ("--tray");
}

//==============================================================================
QuorvelApplication::MainWindow::MainWindow (const juce::String& name, quorvel_laf& laf, bool startInTray)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::closeButton, false)
{
    // Off the desktop until built: the title bar and resizing calls below bring a
    // window that is on the desktop to the front, which maps it even when it is to
    // start hidden in the tray.
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    setUsingNativeTitleBar (true);

    // Opening the database happens here; without it the process ends.
    content = new qcmp_maincontent();
    setContentOwned (content, true);

    juce::String x, y;

    {
        SettingsGroup settings;
        x = settings.read (setting_keys::mainWindowX);
        y = settings.read (setting_keys::mainWindowY);

        setSize (1000, 600);

        if (x.isNotEmpty() && y.isNotEmpty())
        {
            settings.write (setting_keys::firstRun, "0");
        }
        else
        {
            centreWithSize (getWidth(), getHeight());
            x = juce::String (getX());
            y = juce::String (getY());

            settings.write (setting_keys::enterpriseServer, juce::String());
            settings.write (setting_keys::defaultComplexity, "1");
            settings.write (setting_keys::scrambleAnimals, "1");
            settings.write (setting_keys::manuallySyncContacts, "0");
            settings.write (setting_keys::defaultPasswordLength, "16");
            settings.write (setting_keys::startOnStartup, "0");
            settings.write (setting_keys::askPasswordOnce, "0");
            settings.write (setting_keys::firstRun, "1");
        }

        // Unwritable settings leave the defaults to be written another time.
        juce::ignoreUnused (settings.save());
    }

    setTopLeftPosition (reachablePosition ({ x.getIntValue(), y.getIntValue() }, { getWidth(), getHeight() }));
    setName ("Quorvel");

    tray = std::make_unique<qcmp_Tray> (*this);
    tray->setVisible (false);

    setResizable (false, false);
    addToDesktop();

    if (auto* peer = getPeer())
        peer->setIcon (applicationIcon());

    if (startInTray)
    {
        tray->setVisible (true);
        return;
    }

    setVisible (true);
    toFront (true);
    content->focusSearch();

    // The window system may map the window only after this returns, and refuses the
    // keyboard to an unmapped window: ask once more when it is surely on screen, unless
    // the user has moved the keyboard elsewhere meanwhile.
    juce::Timer::callAfterDelay (300, [safe = juce::Component::SafePointer<MainWindow> (this)] {
        if (safe == nullptr || ! safe->isShowing())
            return;

        auto* peer = safe->getPeer();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        if (peer != nullptr && ! peer->isFocused() && (focused == nullptr || safe->isParentOf (focused)))
        {
            safe->content->focusSearch();
            peer->grabFocus();
        }
    });
}

QuorvelApplication::MainWindow::~MainWindow()
{
    tray.reset();
    clearContentComponent();
}

juce::Point<int> QuorvelApplication::MainWindow::reachablePosition (juce::Point<int> saved, juce::Point<int> size)
{
    auto& displays = juce::Desktop::getInstance().getDisplays();
    juce::Rectangle<int> topEdge (saved.x, saved.y, size.x, 40);

    for (auto& display : displays.displays)
    {
        auto visible = display.userArea.getIntersection (topEdge);

        // Enough of the top edge to grab and drag the window back.
        if (visible.getWidth() >= 100 && visible.getHeight() >= 20)
            return saved;
    }

    auto* main = displays.getPrimaryDisplay();

    if (main == nullptr)
        return saved;

    return juce::Rectangle<int> (size.x, size.y).withCentre (main->userArea.getCentre()).constrainedWithin (main->userArea).getPosition();
}

juce::Image QuorvelApplication::MainWindow::applicationIcon()
{
    return juce::ImageCache::getFromMemory (QuorvelAppData::quorvel_128_png, QuorvelAppData::quorvel_128_pngSize);
}

bool QuorvelApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    // Nothing had the keyboard (a window of our own took it and the focus came back to the
    // window alone): the key goes where the keyboard belongs now.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (content != nullptr && (focused == nullptr || focused == this))
        return content->takeStrayKey (key);

    return juce::DocumentWindow::keyPressed (key);
}

void QuorvelApplication::MainWindow::closeButtonPressed()
{
    if (asking)
        return;

    bool firstRun = false, toTray = false;

    {
        SettingsGroup settings;
        settings.write (setting_keys::mainWindowX, getX());
        settings.write (setting_keys::mainWindowY, getY());

        firstRun = settings.read (setting_keys::firstRun) == "1";
        toTray = settings.read (setting_keys::closeToTray) == "1";

        // Only the window's place: losing it costs nothing.
        juce::ignoreUnused (settings.save());
    }

    if (firstRun)
        askAndClose();
    else if (toTray)
        goToTray();
    else
        JUCEApplication::getInstance()->systemRequestedQuit();
}

void QuorvelApplication::MainWindow::askAndClose()
{
    // Asked without a nested loop: the answer arrives in the callback.
    asking = true;

    auto* alert = new juce::AlertWindow ("Question",
                                         "Do you want Quorvel to completely quit application or stay on tray for further usage?",
                                         juce::MessageBoxIconType::NoIcon);
    alert->addButton ("Stay on Tray", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Quit", 0, juce::KeyPress (juce::KeyPress::deleteKey));
    alert->setEscapeKeyCancels (true);

    alert->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::WeakReference<MainWindow> (this)] (int result) {
                                auto* self = safe.get();

                                if (self == nullptr)
                                    return;

                                self->asking = false;
                                writeSetting (setting_keys::closeToTray, result == 1 ? "1" : "0");

                                if (result == 1)
                                    self->goToTray();
                                else
                                    JUCEApplication::getInstance()->systemRequestedQuit();
                            }),
                            true);
}

void QuorvelApplication::MainWindow::goToTray()
{
    tray->setVisible (true);
    setVisible (false);
}
