// SPDX-License-Identifier: GPL-3.0-or-later
// Clears a copied password from the system clipboard after a while, unless something else replaced it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/services/PasswordMap.h"
#include <functional>
#include <memory>

//==============================================================================
/**
    Puts a chosen password on the clipboard and takes it off again after the
    number of seconds the user set, and when the program ends, but only while
    the clipboard still holds that password: whatever the user copied since is
    left alone. A new copy restarts the wait.

    The password is kept (for the comparison) until the wait ends, then wiped.
*/
class qobj_clipboard_guard
{
public:
    static constexpr int defaultSeconds = 20;

    /** The clipboard and a one-shot timer: the system's in the program, fakes in tests. */
    class backend
    {
    public:
        virtual ~backend() = default;
        virtual juce::String read() = 0;
        virtual void write (const juce::String& text) = 0;

        /** Calls expired once after the delay; a new start replaces a pending one. */
        virtual void start (int milliseconds, std::function<void()> expired) = 0;
        virtual void stop() = 0;

        /** Calls replaced once the clipboard is seen holding something else, where the
            backend can tell without being asked; none by default. */
        virtual void whenReplaced (std::function<void()> replaced) { juce::ignoreUnused (replaced); }
    };

    /** On the system clipboard and a JUCE timer. */
    qobj_clipboard_guard();
    explicit qobj_clipboard_guard (std::unique_ptr<backend>);

    /** Clears the clipboard if it still holds the password (the program ends). */
    ~qobj_clipboard_guard();

    /** Copies with the wait of the setting clipboard.clear.seconds. */
    void copy (const secret_text& password);

    /** Copies and clears after that many seconds; 0 or less: never. */
    void copy (const secret_text& password, int seconds);

    /** Clears the clipboard now if it still holds the password, and forgets it. */
    void clearIfStillOurs();

    /** True while a copied password waits to be cleared. */
    bool isGuarding() const noexcept { return guarding; }

    //==============================================================================
    /** The setting's text as seconds: a decimal number, where 0 (or less) never
        clears; empty or not a number means the default. */
    static int secondsFromSetting (const juce::String& text);

    /** The seconds set now (reads the settings file). */
    static int currentSeconds();

    /** The notice shown after a copy. */
    static juce::String copiedNotice (int seconds);

private:
    void forget();

    std::unique_ptr<backend> system;
    secret_text kept;
    bool guarding = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qobj_clipboard_guard)
};
