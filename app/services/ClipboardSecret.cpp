// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/ClipboardSecret.h"
#include "app/services/ClipboardText.h"
#include "core/common.h"

JUCE_IMPLEMENT_SINGLETON (qobj_clipboard_secret)

qobj_clipboard_secret::~qobj_clipboard_secret()
{
    wipe();
    clearSingletonInstance();
}

void qobj_clipboard_secret::copy (const secret_text& password)
{
    copyText (password.toString());
}

void qobj_clipboard_secret::copyText (const juce::String& text)
{
    auto* self = getInstance();

    copySecretToClipboard (text);

    // The clipboard has let go of the previous one: only this handle is left.
    self->wipe();
    self->held = text;
    self->startTimer (checkIntervalMs);
}

void qobj_clipboard_secret::checkClipboard()
{
    // Once it differs the timer stops, so another program's text is fetched only once.
    if (held.isNotEmpty() && readClipboardText() != held)
    {
        wipe();

        if (onReplaced != nullptr)
            onReplaced();
    }
}

void qobj_clipboard_secret::timerCallback()
{
    checkClipboard();
}

void qobj_clipboard_secret::wipe()
{
    stopTimer();

    // On purpose through the shared storage: the clipboard's copy goes as well. Only a
    // clipboard that no longer offers the password is left holding the wiped text.
    if (auto size = held.getNumBytesAsUTF8(); size > 0)
        secure_wipe (const_cast<char*> (held.toRawUTF8()), size);

    held = {};
}
