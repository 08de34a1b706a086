// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include "app/style/LookAndFeel.h"
#include <memory>

class qcmp_maincontent;
class qcmp_Tray;
class qobj_server_connection;
class qobj_single_instance;
class qobj_sync_scheduler;

//==============================================================================
/** The desktop application: owns the main window, the look-and-feel, the
    release checker and the server sync. */
class QuorvelApplication : public juce::JUCEApplication
{
public:
    QuorvelApplication();
    ~QuorvelApplication() override;

    const juce::String getApplicationName() override { return "Quorvel"; }
    const juce::String getApplicationVersion() override { return "1.0.2"; }

    // qobj_single_instance keeps the single instance where JUCE's mechanism
    // falls short (Linux, macOS); on Windows JUCE's own one does it.
#if JUCE_WINDOWS
    bool moreThanOneInstanceAllowed() override
    {
        return false;
    }
#else
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
#endif

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    //==============================================================================
    /** True when the command line holds --tray: start hidden in the tray, as the
        autostart entry does at log-in. */
    static bool startsInTray (const juce::String& commandLine);

    //==============================================================================
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, quorvel_laf& laf, bool startInTray = false);
        ~MainWindow() override;

        void closeButtonPressed() override;

        /** A key that reached the window itself, with nothing in it holding the keyboard. */
        bool keyPressed (const juce::KeyPress& key) override;

        qcmp_maincontent& getMainContent() noexcept { return *content; }
        qcmp_Tray& getTray() noexcept { return *tray; }

        /** The place to open at: the saved one, or centred on the main screen
            when no part of the window's top edge would be on any screen. */
        static juce::Point<int> reachablePosition (juce::Point<int> saved, juce::Point<int> size);

        /** The installed application icon's 128-pixel picture, for the window manager. */
        static juce::Image applicationIcon();

    private:
        void goToTray();
        void askAndClose();

        qcmp_maincontent* content = nullptr;   // owned by the window (setContentOwned)
        std::unique_ptr<qcmp_Tray> tray;
        bool asking = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MainWindow)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    void startSync();

    // Declared in reverse order of destruction: the window goes before the
    // checker, and the look-and-feel outlives every component.
    quorvel_laf laf;
    std::unique_ptr<qobj_single_instance> instance;
    std::unique_ptr<qobj_server_connection> releaseChecker;
    std::unique_ptr<qobj_sync_scheduler> syncScheduler;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<juce::Timer> repaintPump;
};
