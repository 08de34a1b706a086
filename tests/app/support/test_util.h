// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include <cstdlib>
#include <functional>

namespace test_util
{
    /** A new folder under the temporary folder, picked and created in one step (mkdtemp):
        test executables run in parallel, and a "non-existent" name can be taken by another
        one between the check and the creation. An invalid file when it cannot be made. */
    inline juce::File makeTempFolder (const char* prefix)
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (juce::String (prefix) + "_XXXXXX")
                           .getFullPathName()
                           .toStdString();
        return mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();
    }

    /** Runs the message loop until the condition holds or the deadline passes;
        the deadline only keeps a broken build from hanging. */
    inline bool dispatchUntil (const std::function<bool()>& condition, int deadlineMs = 10000)
    {
        auto end = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    inline void dispatchFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    /** The full path of a program found on PATH; empty when there is none. */
    inline juce::String findProgram (const juce::String& name)
    {
        for (auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (juce::File::isAbsolutePath (dir))
                if (auto program = juce::File (dir).getChildFile (name); program.existsAsFile())
                    return program.getFullPathName();

        return {};
    }

    inline juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
    }

    /** Largest per-channel difference between two colours. */
    inline int distance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           juce::jmax (std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha())));
    }
}
