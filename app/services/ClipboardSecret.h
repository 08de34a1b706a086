// SPDX-License-Identifier: GPL-3.0-or-later
// The chosen password on the system clipboard, wiped once the clipboard no longer holds it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/services/PasswordMap.h"
#include <functional>

//==============================================================================
/**
    Puts a password on the system clipboard and keeps a handle to its text. The
    toolkit's clipboard shares that text's storage and would keep it for as long as
    the program runs, even after another program has taken the clipboard. So twice a
    second the clipboard is compared with the password; as soon as it holds something
    else (another program's text, something copied here, nothing) the shared text is
    wiped in place, and with it the toolkit's copy.
*/
class qobj_clipboard_secret : private juce::Timer,
                              public juce::DeletedAtShutdown
{
public:
    ~qobj_clipboard_secret() override;

    /** Copies the password to the clipboard and watches it from then on; a password
        copied before is wiped. */
    static void copy (const secret_text& password);

    /** The same for a password already in a JUCE string (its storage is what is wiped). */
    static void copyText (const juce::String& password);

    /** True while a password copied here may still be on the clipboard. */
    bool isHolding() const noexcept { return held.isNotEmpty(); }

    /** What the timer does: wipes the password when the clipboard holds something else. */
    void checkClipboard();

    static constexpr int checkIntervalMs = 500;

    /** Called once the clipboard is found holding something else, after the wipe. */
    std::function<void()> onReplaced;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (qobj_clipboard_secret)

private:
    qobj_clipboard_secret() = default;

    void timerCallback() override;
    void wipe();

    juce::String held;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qobj_clipboard_secret)
};
