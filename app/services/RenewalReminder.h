// SPDX-License-Identifier: GPL-3.0-or-later
// Which credentials are due for renewal, and how many across the whole store.
#pragma once

#include <juce_core/juce_core.h>
#include <optional>

class qobj_db;

//==============================================================================
/**
    Renewal reminders: with the setting renewal.reminder.days at N (0: off), a
    credential whose latest renewal date lies N or more days back is due, from
    the day N days after that date on. A credential without a date, or whose
    latest date is not a "YYYY-MM-DD" date, is never due.

    Everything is worked out at refresh (one query for the whole store) and
    kept, so painting asks for nothing but what is kept.
*/
class qobj_renewal_reminder
{
public:
    /** The setting's text as days: a decimal number; empty, 0, negative or not
        a number turn the reminders off. */
    static int daysFromSetting (const juce::String& text);

    /** The days set now (reads the settings file). */
    static int currentDays();

    /** Days since 1970-01-01 of a "YYYY-MM-DD" calendar date; nothing for any other text. */
    static std::optional<int> dayNumber (const juce::String& date);

    /** The "YYYY-MM-DD" text of a day number. */
    static juce::String dateText (int dayNumber);

    /** Today's local calendar date as a day number. */
    static int today();

    /** "Due for renewal since " and the date; empty for an empty date (not due). */
    static juce::String tooltipText (const juce::String& dueSince);

    /** "3 passwords due for renewal", "1 password due for renewal"; empty for 0. */
    static juce::String statusText (int count);

    //==============================================================================
    /** Reads the setting and today's date, and counts the due credentials. */
    void refresh (qobj_db& store);

    /** The same with the days and today given. */
    void refresh (qobj_db& store, int days, int todayNumber);

    /** The date since which a credential last renewed on this date is due, or
        empty when it is not due (or reminders are off). */
    juce::String dueSince (const juce::String& latestRenewal) const;

    int getDueCount() const noexcept { return dueCount; }
    int getDays() const noexcept { return days; }

private:
    int days = 0;
    int todayNumber = 0;
    int dueCount = 0;
};
