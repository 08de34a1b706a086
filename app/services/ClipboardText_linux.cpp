// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard under X11. The toolkit asks the display who owns the clipboard and waits
// for the reply; events that arrive meanwhile (another program asking this one for the
// clipboard's text, say) are read off the connection into a queue the event loop does not
// look at until more data arrives. A program that is otherwise idle would leave such a
// paste waiting, so queued events are handed to the event loop here.
//
// The toolkit's X11 declarations (its display and its event loop) are needed here, so
// they are asked for before its headers come in.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/services/ClipboardText.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
    void handQueuedEventsToTheEventLoop()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (display == nullptr)
            return;

        auto* x11 = juce::X11Symbols::getInstance();
        bool queued = false;

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            queued = x11->xPending (display) > 0;
        }

        // Later, from the message loop: the events may close windows that whoever
        // read the clipboard is still using.
        if (queued)
            juce::MessageManager::callAsync ([fd = x11->xConnectionNumber (display)] {
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
            });
    }
}

juce::String readClipboardText()
{
    auto text = juce::SystemClipboard::getTextFromClipboard();
    handQueuedEventsToTheEventLoop();
    return text;
}

void copySecretToClipboard (const juce::String& password)
{
    // X11 clipboard managers and history tools have no common mark to honour.
    juce::SystemClipboard::copyTextToClipboard (password);
}
