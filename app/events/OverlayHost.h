// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class qobj_clipboard_guard;

//==============================================================================
/**
    What a dialog may ask of the view that shows it in its overlay slot. The main
    view implements it; dialogs find it among their parents (or get none, when
    shown on their own) and so never name the main view.
*/
class QVOverlayHost
{
public:
    virtual ~QVOverlayHost() = default;

    /** Keeps an already sized component to be shown by the next closeOverlay. */
    virtual void queueOverlay (std::unique_ptr<juce::Component> content) = 0;

    /** Slides the overlay out, then shows the next queued component. */
    virtual void closeOverlay() = 0;

    /** Shows a short text on a board that closes by itself. */
    virtual void showNotification (const juce::String& text) = 0;

    /** Reads the credentials' rows again, e.g. after a renewal date was recorded. */
    virtual void refreshCredentialRows() = 0;

    /** Where chosen passwords go to the clipboard, to be cleared again. */
    virtual qobj_clipboard_guard& getClipboardGuard() noexcept = 0;

    /** The host among the component's parents, if any. */
    static QVOverlayHost* around (juce::Component* component)
    {
        return component != nullptr ? component->findParentComponentOfClass<QVOverlayHost>() : nullptr;
    }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (QVOverlayHost)
};
