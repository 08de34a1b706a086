// SPDX-License-Identifier: GPL-3.0-or-later
// The log-in entry on Windows: the value under the user's Run key, read back from the registry.
#include <gtest/gtest.h>
#include "app/services/Autostart.h"

#include <windows.h>
#include <optional>
#include <vector>

namespace
{
    const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const wchar_t* const valueName = L"Quorvel";

    /** The value as Windows reads it at log-in; nothing when there is none. */
    std::optional<std::wstring> runValue (DWORD* type = nullptr)
    {
        DWORD size = 0, kind = 0;

        if (RegGetValueW (HKEY_CURRENT_USER, runKey, valueName, RRF_RT_ANY | RRF_NOEXPAND, &kind, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;

        std::vector<wchar_t> text (size / sizeof (wchar_t) + 1);

        if (RegGetValueW (HKEY_CURRENT_USER, runKey, valueName, RRF_RT_ANY | RRF_NOEXPAND, &kind, text.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;

        if (type != nullptr)
            *type = kind;

        return std::wstring (text.data());
    }

    void setRunValue (const std::wstring& text)
    {
        ASSERT_EQ (RegSetKeyValueW (HKEY_CURRENT_USER, runKey, valueName, REG_SZ, text.c_str(), (DWORD) ((text.size() + 1) * sizeof (wchar_t))),
                   ERROR_SUCCESS);
    }

    void deleteRunValue()
    {
        RegDeleteKeyValueW (HKEY_CURRENT_USER, runKey, valueName);
    }

    /** Leaves the user's own entry as the test found it. */
    struct autostart_windows : testing::Test
    {
        std::optional<std::wstring> before = runValue();

        void SetUp() override { deleteRunValue(); }

        void TearDown() override
        {
            deleteRunValue();

            if (before)
                setRunValue (*before);
        }
    };
}

TEST_F (autostart_windows, EnablingWritesTheQuotedProgramWithTheTrayFlagAndDisablingRemovesIt)
{
    const auto autostart = qobj_autostart::forCurrentUser();
    ASSERT_TRUE (qobj_autostart::isSupported());
    EXPECT_FALSE (autostart.isEnabled());

    ASSERT_TRUE (autostart.enable());
    DWORD type = 0;
    const auto value = runValue (&type);
    ASSERT_TRUE (value.has_value()) << "no value under the Run key";
    EXPECT_EQ (type, (DWORD) REG_SZ);

    // The test program stands in for the desktop: its own path, quoted, then the flag.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    EXPECT_EQ (juce::String (value->c_str()), "\"" + self + "\" --tray");
    EXPECT_TRUE (autostart.isEnabled());
    EXPECT_TRUE (autostart.describeEntry().endsWith ("\\CurrentVersion\\Run\\Quorvel"));

    ASSERT_TRUE (autostart.disable());
    EXPECT_FALSE (runValue().has_value());
    EXPECT_FALSE (autostart.isEnabled());

    // Removing what is not there is no failure.
    EXPECT_TRUE (autostart.disable());
}

TEST_F (autostart_windows, AnEntryTheUserEditedIsKeptOnEnableAndRemovedOnDisable)
{
    const std::wstring edited = L"\"C:\\Tools\\Quorvel\\quorvel.exe\" --tray --minimised";
    setRunValue (edited);

    const auto autostart = qobj_autostart::forCurrentUser();
    EXPECT_TRUE (autostart.isEnabled());
    ASSERT_TRUE (autostart.enable());
    EXPECT_EQ (runValue(), edited);

    ASSERT_TRUE (autostart.disable());
    EXPECT_FALSE (runValue().has_value());
}

TEST_F (autostart_windows, AProgramPathThatCannotBeQuotedIsRefusedAndNothingIsWritten)
{
    const qobj_autostart autostart ({}, juce::File ("C:\\odd\"name\\quorvel.exe"));
    EXPECT_FALSE (autostart.enable());
    EXPECT_FALSE (runValue().has_value());
}
