// SPDX-License-Identifier: GPL-3.0-or-later
// Which credentials are due for renewal, and how many across the whole store.
#include "app/services/RenewalReminder.h"
#include "store/RenewalQueries.h"
#include "store/SettingsStore.h"

namespace
{
    bool isLeap (int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

    int daysInMonth (int y, int m)
    {
        static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        return m == 2 && isLeap (y) ? 29 : days[m - 1];
    }

    // Proleptic Gregorian calendar, days since 1970-01-01 (H. Hinnant's days_from_civil).
    int daysFromCivil (int y, int m, int d)
    {
        y -= m <= 2 ? 1 : 0;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }
}

//==============================================================================
int qobj_renewal_reminder::daysFromSetting (const juce::String& text)
{
    const auto trimmed = text.trim();
    return juce::CharacterFunctions::isDigit (trimmed[0]) ? juce::jmax (0, trimmed.getIntValue()) : 0;
}

int qobj_renewal_reminder::currentDays()
{
    return daysFromSetting (readSetting (setting_keys::renewalReminderDays));
}

std::optional<int> qobj_renewal_reminder::dayNumber (const juce::String& date)
{
    if (date.length() != 10 || date[4] != '-' || date[7] != '-')
        return {};

    for (int i : { 0, 1, 2, 3, 5, 6, 8, 9 })
        if (! juce::CharacterFunctions::isDigit (date[i]))
            return {};

    const int y = date.substring (0, 4).getIntValue();
    const int m = date.substring (5, 7).getIntValue();
    const int d = date.substring (8, 10).getIntValue();

    if (m < 1 || m > 12 || d < 1 || d > daysInMonth (y, m))
        return {};

    return daysFromCivil (y, m, d);
}

juce::String qobj_renewal_reminder::dateText (int dayNumber)
{
    // H. Hinnant's civil_from_days.
    const int z = dayNumber + 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp < 10 ? mp + 3 : mp - 9;
    const int y = yoe + era * 400 + (m <= 2 ? 1 : 0);

    return juce::String::formatted ("%04d-%02d-%02d", y, m, d);
}

int qobj_renewal_reminder::today()
{
    const auto now = juce::Time::getCurrentTime();
    return daysFromCivil (now.getYear(), now.getMonth() + 1, now.getDayOfMonth());
}

juce::String qobj_renewal_reminder::tooltipText (const juce::String& dueSince)
{
    return dueSince.isEmpty() ? juce::String() : "Due for renewal since " + dueSince;
}

juce::String qobj_renewal_reminder::statusText (int count)
{
    if (count <= 0)
        return {};

    return juce::String (count) + (count == 1 ? " password" : " passwords") + " due for renewal";
}

//==============================================================================
void qobj_renewal_reminder::refresh (qobj_db& store)
{
    refresh (store, currentDays(), today());
}

void qobj_renewal_reminder::refresh (qobj_db& store, int reminderDays, int todayDayNumber)
{
    days = juce::jmax (0, reminderDays);
    todayNumber = todayDayNumber;
    dueCount = 0;

    if (days == 0)
        return;

    for (const auto& entry : latestRenewalOfEachCredential (store))
        if (dueSince (entry.second).isNotEmpty())
            ++dueCount;
}

juce::String qobj_renewal_reminder::dueSince (const juce::String& latestRenewal) const
{
    if (days == 0)
        return {};

    const auto renewed = dayNumber (latestRenewal);

    if (! renewed.has_value())
        return {};

    const auto due = *renewed + days;
    return due <= todayNumber ? dateText (due) : juce::String();
}
