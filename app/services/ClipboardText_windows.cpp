// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard of Windows. The password goes up as Unicode text together with the formats by
// which Windows keeps it out of clipboard history, off the cloud clipboard and away from
// clipboard monitors that honour the mark.
#include "app/services/ClipboardText.h"

#include <windows.h>

namespace
{
    HGLOBAL globalCopy (const void* data, size_t size)
    {
        auto memory = GlobalAlloc (GMEM_MOVEABLE, size);

        if (memory == nullptr)
            return nullptr;

        if (auto* target = GlobalLock (memory))
        {
            std::memcpy (target, data, size);
            GlobalUnlock (memory);
            return memory;
        }

        GlobalFree (memory);
        return nullptr;
    }

    /** A registered format holding a DWORD, as clipboard history and cloud clipboard read it. */
    void putFlag (const wchar_t* format, DWORD value)
    {
        if (auto id = RegisterClipboardFormatW (format))
            if (auto memory = globalCopy (&value, sizeof (value)))
                if (SetClipboardData (id, memory) == nullptr)
                    GlobalFree (memory);
    }

    /** Opening fails while another program holds the clipboard open: a few tries. */
    bool openClipboard()
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            if (OpenClipboard (nullptr))
                return true;

            Sleep (20);
        }

        return false;
    }
}

void copySecretToClipboard (const juce::String& password)
{
    if (! openClipboard())
        return;

    EmptyClipboard();

    auto wide = password.toWideCharPointer();
    auto bytes = (wcslen (wide) + 1) * sizeof (wchar_t);

    if (auto memory = globalCopy (wide, bytes))
        if (SetClipboardData (CF_UNICODETEXT, memory) == nullptr)
            GlobalFree (memory);

    // The mere presence of this one asks monitors to skip the content.
    if (auto id = RegisterClipboardFormatW (L"ExcludeClipboardContentFromMonitorProcessing"))
        if (auto memory = globalCopy ("", 1))
            if (SetClipboardData (id, memory) == nullptr)
                GlobalFree (memory);

    putFlag (L"CanIncludeInClipboardHistory", 0);
    putFlag (L"CanUploadToCloudClipboard", 0);

    CloseClipboard();
}

juce::String readClipboardText()
{
    return juce::SystemClipboard::getTextFromClipboard();
}
