// SPDX-License-Identifier: GPL-3.0-or-later
// Which credentials are due for renewal, and how many across the whole store.
#include "app/services/RenewalReminder.h"
#include "store/RenewalDate.h"
#include "store/RenewalQueries.h"
#include "store/SettingsStore.h"

//==============================================================================
int qobj_renewal_reminder::daysFromSetting (const juce::String& text)
{
    // The first character decides: an empty text or "-5" does not start with a digit and gives 0,
    // while " 30 days" gives 30.
    const auto trimmed = text.trim();
    return juce::CharacterFunctions::isDigit (trimmed[0]) ? juce::jmax (0, trimmed.getIntValue()) : 0;
}

int qobj_renewal_reminder::currentDays()
{
    return daysFromSetting (readSetting (setting_keys::renewalReminderDays));
}

std::optional<int> qobj_renewal_reminder::dayNumber (const juce::String& date)
{
    return renewal_date::dayNumber (date);
}

juce::String qobj_renewal_reminder::dateText (int dayNumber)
{
    return renewal_date::fromDayNumber (dayNumber);
}

int qobj_renewal_reminder::today()
{
    return renewal_date::localDayNumber (juce::Time::getCurrentTime());
}

juce::String qobj_renewal_reminder::tooltipText (const juce::String& dueSince)
{
    return dueSince.isEmpty() ? juce::String() : "Due for renewal since " + dueSince;
}

juce::String qobj_renewal_reminder::notUnderstoodText()
{
    return "Renewal date not understood (not written YYYY-MM-DD): the reminder cannot tell when it is due";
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
    // Everything from the last refresh is reset before the early return, so turning the reminders
    // off also removes old marks and the count. The days and today must be set before the loop,
    // because dueSince() reads them; they then stay fixed until the next refresh, even past
    // midnight.
    days = juce::jmax (0, reminderDays);
    todayNumber = todayDayNumber;
    dueCount = 0;
    marks.clear();

    if (days == 0)
        return;

    // A credential added since the store last looked gets its recording time now, so
    // that one without a date is due some day too; never waits for another writer.
    juce::ignoreUnused (recordNewCredentialTimes (store, juce::Time::currentTimeMillis()));

    for (const auto& [cid, state] : renewalOfEachCredential (store))
    {
        Mark mark;

        // A date that cannot be read does not fall back to the recording time; that is used only
        // where there is no date at all.
        if (state.hasDate)
        {
            if (dayNumber (state.latestDate).has_value())
                mark.dueSince = dueSince (state.latestDate);
            else
                mark.dateNotUnderstood = true;
        }
        else if (state.recordedMs > 0)
        {
            // The recording time is reduced to a calendar day and passed on as text, so both kinds
            // of credential go through the same calculation.
            const auto recorded = renewal_date::localDayNumber (juce::Time (state.recordedMs));
            mark.dueSince = dueSince (dateText (recorded));
        }

        // A date not understood gets a mark but is not counted as due.
        if (mark.dueSince.isNotEmpty())
            ++dueCount;

        // Only marks that say something are stored; markOf() gives an empty one for the rest.
        if (mark.dueSince.isNotEmpty() || mark.dateNotUnderstood)
            marks[cid] = mark;
    }
}

juce::String qobj_renewal_reminder::dueSince (const juce::String& latestRenewal) const
{
    if (days == 0)
        return {};

    const auto renewed = dayNumber (latestRenewal);

    if (! renewed.has_value())
        return {};

    // With a renewal on day 20000 and 90 days set, due is 20090: on day 20089 the result is empty,
    // from day 20090 on it is the date of day 20090, however late it gets.
    const auto due = *renewed + days;
    return due <= todayNumber ? dateText (due) : juce::String();
}

qobj_renewal_reminder::Mark qobj_renewal_reminder::markOf (juce::int64 cid) const
{
    const auto found = marks.find (cid);
    return found != marks.end() ? found->second : Mark {};
}
