// SPDX-License-Identifier: GPL-3.0-or-later
// Time the message thread spends inside the desktop operations of the main
// view (each must return well under 50 ms; waits happen on timers or worker
// threads). Runs headless under JUCE's GUI initialiser with a temporary HOME.
#include <juce_gui_extra/juce_gui_extra.h>
#include "app/style/LookAndFeel.h"
#include "app/view/MainContent.h"
#include "app/services/ServerConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Measures until f returns. Work that f leaves to timers or other threads is not included; it
    // goes on during the later pump calls.
    double timeMs (const std::function<void()>& f)
    {
        auto start = Clock::now();
        f();
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // Sorts a copy, which must not be empty. For the 20 runs here the median is v[10], the upper
    // of the two middle values.
    void report (const char* what, std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        std::printf ("%-42s runs %3zu  median %8.3f ms  max %8.3f ms\n", what, v.size(), v[v.size() / 2], v.back());
    }

    // Lets timers and posted messages run for about ms milliseconds. It is called between
    // measurements, never inside one.
    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
}

int main()
{
    std::string home = "/tmp/quorvel-uibench-XXXXXX";

    // mkdtemp writes the final name into the string's own buffer, so home holds the real path
    // afterwards.
    if (mkdtemp (home.data()) == nullptr)
        return 2;

    // Comes before any application object exists, so that paths taken from HOME lead into the
    // temporary folder.
    setenv ("HOME", home.c_str(), 1);

    {
        // JUCE must be initialised before the first component and outlive the last, so everything
        // graphical stays inside this block.
        juce::ScopedJuceInitialiser_GUI gui;
        std::vector<double> lafMs, contentMs, showMs, closeMs, notifyMs, paintMs, checkMs, abandonMs;

        for (int i = 0; i < 20; ++i)
        {
            // Declared outside the content's block so that it outlives the components drawing with
            // it.
            std::unique_ptr<quorvel_laf> laf;
            lafMs.push_back (timeMs ([&] { laf = std::make_unique<quorvel_laf>(); }));
            juce::LookAndFeel::setDefaultLookAndFeel (laf.get());

            {
                std::unique_ptr<qcmp_maincontent> content;
                // setSize is part of the measurement, so the first layout at 1000 by 600 counts as
                // well.
                contentMs.push_back (timeMs ([&] { content = std::make_unique<qcmp_maincontent>(); content->setSize (1000, 600); }));
                content->setVisible (true);

                // Paints the whole component tree into an image, so no window is needed.
                paintMs.push_back (timeMs ([&] { content->createComponentSnapshot (content->getLocalBounds()); }));

                auto panel = std::make_unique<juce::Component>();
                // The panel was made outside the lambda, so its construction isn't timed;
                // showOverlay takes ownership.
                showMs.push_back (timeMs ([&] { content->showOverlay (std::move (panel), 700, 385); }));
                // Gives the slide time to run, so that closeOverlay is not measured in the middle
                // of it.
                pump (350);
                closeMs.push_back (timeMs ([&] { content->closeOverlay(); }));
                pump (350);
                notifyMs.push_back (timeMs ([&] { content->showNotification ("Chosen password copied to clipboard."); }));
                pump (1800);
            }

            {
                // A dead endpoint: the attempt must not hold the message thread,
                // nor must abandoning it at shutdown.
                auto checker = std::make_unique<qobj_server_connection> ("http://10.255.255.1:81/ping");
                checkMs.push_back (timeMs ([&] { checker->checkNow(); }));
                // A short wait, so that the request is still pending when the checker is
                // destroyed.
                pump (30);
                // Times the destructor, which would show up here if it waited for the request to
                // end.
                abandonMs.push_back (timeMs ([&] { checker.reset(); }));
            }

            // JUCE keeps a plain pointer to the default look-and-feel, so it is cleared before laf
            // is destroyed at the end of the pass.
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        report ("look-and-feel construction (3 typefaces)", lafMs);
        report ("main content construction (opens database)", contentMs);
        report ("paint of the whole main view", paintMs);
        report ("showOverlay", showMs);
        report ("closeOverlay (returns; slide on timer)", closeMs);
        report ("showNotification (returns; timer closes)", notifyMs);
        report ("release check start (dead endpoint)", checkMs);
        report ("release check abandoned mid-request", abandonMs);
    }

    juce::File (juce::String (home)).deleteRecursively();
    return 0;
}
