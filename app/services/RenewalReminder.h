// SPDX-License-Identifier: GPL-3.0-or-later
// Which credentials are due for renewal, and how many across the whole store.
#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <optional>

class qobj_db;

//==============================================================================
/**
    Renewal reminders: with the setting renewal.reminder.days at N (0: off), a
    credential whose latest renewal date lies N or more days back is due, from
    the day N days after that date on. A credential without a date counts from
    the day it was recorded (the store's identity tables know; a credential
    added since the store last looked gets its time at the refresh). A latest
    date that is not written YYYY-MM-DD (older files, imports) cannot be counted
    from: such a credential is marked "date not understood" instead.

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

    /** The tooltip of a credential whose latest date is not written YYYY-MM-DD. */
    static juce::String notUnderstoodText();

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

    /** What the last refresh found for one credential. */
    struct Mark
    {
        juce::String dueSince;            // empty: not due
        bool dateNotUnderstood = false;   // its latest date is not written YYYY-MM-DD
    };

    /** The credential's mark as of the last refresh (none when reminders are off). */
    Mark markOf (juce::int64 cid) const;

    int getDueCount() const noexcept { return dueCount; }
    int getDays() const noexcept { return days; }

private:
    int days = 0;
    int todayNumber = 0;
    int dueCount = 0;
    std::map<juce::int64, Mark> marks;
};
