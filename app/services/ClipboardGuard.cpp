// SPDX-License-Identifier: GPL-3.0-or-later
// Clears a copied password from the system clipboard after a while, unless something else replaced it.
#include "app/services/ClipboardGuard.h"
#include "app/services/ClipboardSecret.h"
#include "app/services/ClipboardText.h"
#include "store/SettingsStore.h"

#include <cstring>

namespace
{
    class system_backend : public qobj_clipboard_guard::backend,
                           private juce::Timer
    {
    public:
        ~system_backend() override
        {
            stopTimer();

            if (auto* watcher = qobj_clipboard_secret::getInstanceWithoutCreating())
                watcher->onReplaced = nullptr;
        }

        void whenReplaced (std::function<void()> replaced) override
        {
            qobj_clipboard_secret::getInstance()->onReplaced = std::move (replaced);
        }

        juce::String read() override { return readClipboardText(); }
        void write (const juce::String& text) override
        {
            // A password goes through the watcher that wipes the toolkit's copy of it
            // once another program has taken the clipboard.
            if (text.isEmpty())
                juce::SystemClipboard::copyTextToClipboard (text);
            else
                qobj_clipboard_secret::copyText (text);
        }

        void start (int milliseconds, std::function<void()> expired) override
        {
            onExpiry = std::move (expired);
            startTimer (milliseconds);
        }

        void stop() override
        {
            stopTimer();
            onExpiry = nullptr;
        }

    private:
        void timerCallback() override
        {
            stopTimer();
            auto call = std::move (onExpiry);
            onExpiry = nullptr;

            if (call)
                call();
        }

        std::function<void()> onExpiry;
    };

    bool holds (const juce::String& text, const secret_text& password)
    {
        const auto size = text.getNumBytesAsUTF8();
        return size == password.size() && (size == 0 || std::memcmp (text.toRawUTF8(), password.data(), size) == 0);
    }
}

//==============================================================================
qobj_clipboard_guard::qobj_clipboard_guard()
    : qobj_clipboard_guard (std::make_unique<system_backend>())
{
}

qobj_clipboard_guard::qobj_clipboard_guard (std::unique_ptr<backend> b)
    : system (std::move (b))
{
}

qobj_clipboard_guard::~qobj_clipboard_guard()
{
    clearIfStillOurs();
}

void qobj_clipboard_guard::copy (const secret_text& password)
{
    copy (password, currentSeconds());
}

void qobj_clipboard_guard::copy (const secret_text& password, int seconds)
{
    forget();

    {
        auto text = password.toString();
        system->write (text);
    }

    if (seconds <= 0)
        return;

    kept = secret_text (password.data(), password.size());
    guarding = true;
    system->start (seconds * 1000, [this] { clearIfStillOurs(); });

    // Once another program has taken the clipboard there is nothing left to clear, and the
    // kept copy would only wait in memory for the rest of the time.
    system->whenReplaced ([this] { forget(); });
}

void qobj_clipboard_guard::clearIfStillOurs()
{
    if (! guarding)
        return;

    auto current = system->read();

    if (holds (current, kept))
    {
        system->write ({});

        // Only now is this copy of the password ours alone: the clipboard let go of it.
        wipeOwnString (current);
    }

    forget();
}

void qobj_clipboard_guard::forget()
{
    system->stop();
    kept.wipe();
    guarding = false;
}

//==============================================================================
int qobj_clipboard_guard::secondsFromSetting (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') ? trimmed.substring (1) : trimmed;

    // Anything but a number keeps the default: a damaged setting must not stop the clearing.
    if (! juce::CharacterFunctions::isDigit (digits[0]))
        return defaultSeconds;

    return juce::jmax (0, trimmed.getIntValue());
}

int qobj_clipboard_guard::currentSeconds()
{
    return secondsFromSetting (readSetting (setting_keys::clipboardClearSeconds));
}

juce::String qobj_clipboard_guard::copiedNotice (int seconds)
{
    juce::String notice ("Chosen password copied to clipboard.");

    if (seconds > 0)
        notice << " It will be cleared in " << seconds << " s.";

    return notice;
}
