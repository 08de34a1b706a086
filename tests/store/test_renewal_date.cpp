// SPDX-License-Identifier: GPL-3.0-or-later
// Typed renewal dates, and what the renewal reminder reads of each credential.
#include "tests/store/store_fixture.h"
#include "store/RenewalDate.h"
#include "store/RenewalQueries.h"

// Checks renewal dates at three levels: reading typed text, converting stored text to and from day
// numbers, and what the store keeps for a credential. The store tests write dates through a
// db_scope bound to one credential and read them back through it or through
// renewalOfEachCredential, which also carries the time noted by recordNewCredentialTimes. Their
// raw connection runs SQL beside the store, to count rows or hold the write lock. Steps within a
// store test build on each other.
TEST (RenewalDate, TypedDatesAreTrimmedAndHeldToOneForm)
{
    // Blanks around a date are dropped, but the rest is strict: 2024-6-1 lacks its zeros and 12:00
    // is trailing text. The day must also exist, so 2024-02-29 passes in a leap year while
    // 2031-02-30 is refused.
    const struct
    {
        const char* typed;
        const char* date;   // null: refused
    } cases[] = {
        { "2024-06-01", "2024-06-01" },
        { " 2024-06-01", "2024-06-01" },
        { "\t2024-06-01 \n", "2024-06-01" },
        { "2024-02-29", "2024-02-29" },
        { "2024-6-1", nullptr },
        { "notadate", nullptr },
        { "2031-02-30", nullptr },
        { "2024-06-01 12:00", nullptr },
        { "", nullptr },
        { "   ", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto date = renewal_date::fromTyped (c.typed);
        EXPECT_EQ (date.has_value(), c.date != nullptr) << c.typed;

        // A mismatch is already reported above; this guard keeps an empty optional from being
        // dereferenced.
        if (date.has_value() && c.date != nullptr)
        {
            EXPECT_EQ (*date, c.date) << c.typed;
        }
    }

    EXPECT_EQ (renewal_date::refusal ("2024-6-1"), "\"2024-6-1\" is not a date written YYYY-MM-DD (for example 2024-06-01)");
}

// Day 0 is 1970-01-01: 19723 days lead to 2024-01-01 and 152 more to 2024-06-01, giving 19875.
// Stored text is not trimmed, so the leading space that fromTyped accepts yields no number here.
TEST (RenewalDate, DayNumbersOfStoredTexts)
{
    EXPECT_EQ (renewal_date::dayNumber ("2024-06-01"), std::optional<int> (19875));
    EXPECT_EQ (renewal_date::dayNumber ("1970-01-01"), std::optional<int> (0));
    EXPECT_FALSE (renewal_date::dayNumber ("2024-6-1").has_value());
    EXPECT_FALSE (renewal_date::dayNumber (" 2024-06-01").has_value());
    EXPECT_EQ (renewal_date::fromDayNumber (19875), "2024-06-01");
    EXPECT_EQ (renewal_date::fromDayNumber (-1), "1969-12-31");
    // juce::Time counts months from 0, so 5 is June.
    EXPECT_EQ (renewal_date::localDayNumber (juce::Time (2024, 5, 1, 12, 0, 0, 0, true)), 19875);
}

//==============================================================================
using RenewalDateStore = StoreTest;

TEST_F (RenewalDateStore, OnlyCalendarDatesAreRecordedButOtherFormsStayReadable)
{
    const db_scope scope (&store, addCredential (1, "bank.example"));

    // recordRenewal does not trim: " 2024-06-01" is refused, although fromTyped would turn it into
    // a valid date.
    for (const char* typed : { "notadate", "2031-02-30", "2024-6-1", " 2024-06-01", "" })
        EXPECT_FALSE (scope.recordRenewal (typed)) << typed;

    EXPECT_EQ (raw->number ("SELECT COUNT(*) FROM RENEWAL_HISTORY"), 0);

    // What an older file or an import holds is kept and used as it is.
    ASSERT_TRUE (scope.insertRenewal ("2024-6-1"));
    EXPECT_EQ (scope.latestRenewal(), "2024-6-1");
    EXPECT_TRUE (scope.recordRenewal ("2024-06-01"));
    EXPECT_EQ (scope.latestRenewal(), "2024-06-01");
}

TEST_F (RenewalDateStore, EachCredentialsLatestDateAndRecordingTime)
{
    const auto dated = addCredential (1, "dated.example");
    const auto odd = addCredential (1, "odd.example");
    const auto fresh = addCredential (2, "fresh.example");
    const auto orphan = addCredential (3, "orphan.example");
    ASSERT_TRUE (db_scope (&store, dated).insertRenewal ("2020-01-01"));
    // Recorded second though earlier in the calendar, so this is the date expected back as the
    // latest.
    ASSERT_TRUE (db_scope (&store, dated).insertRenewal ("2019-05-05"));
    ASSERT_TRUE (db_scope (&store, odd).insertRenewal ("1.6.2024"));
    raw->exec ("DELETE FROM CGROUP WHERE GID = 3");

    // Nothing recorded them yet: no time known.
    auto states = renewalOfEachCredential (store);
    // Four credentials were added and one is left out. Size and count are checked before the
    // subscripts below, because operator[] on a standard map adds a missing key.
    ASSERT_EQ (states.size(), 3u);
    EXPECT_EQ (states.count (orphan), 0u) << "a credential of a deleted group shows nowhere";
    EXPECT_TRUE (states[dated].hasDate);
    EXPECT_EQ (states[dated].latestDate, "2019-05-05");
    EXPECT_EQ (states[odd].latestDate, "1.6.2024");
    EXPECT_FALSE (states[fresh].hasDate);
    EXPECT_EQ (states[fresh].latestDate, "");
    EXPECT_EQ (states[fresh].recordedMs, 0);

    const juce::int64 now = 1700000000000;
    ASSERT_TRUE (recordNewCredentialTimes (store, now));
    states = renewalOfEachCredential (store);

    for (auto cid : { dated, odd, fresh })
    {
        // The noted time may lie up to 9 ms before the given one but not after it: 1699999999991
        // to 1700000000000.
        EXPECT_GT (states[cid].recordedMs, now - 10) << cid;
        EXPECT_LE (states[cid].recordedMs, now) << cid;
    }

    // A credential added later is recorded later; the others keep their times.
    const auto later = addCredential (1, "later.example");
    const auto before = states[fresh].recordedMs;
    ASSERT_TRUE (recordNewCredentialTimes (store, now + 86400000));
    states = renewalOfEachCredential (store);
    EXPECT_EQ (states[fresh].recordedMs, before);
    EXPECT_GT (states[later].recordedMs, now + 86400000 - 10);
}

TEST_F (RenewalDateStore, RecordingTimesNeverWaitForAnotherWriter)
{
    const auto cid = addCredential (1, "fresh.example");

    // Another process holds the write lock: nothing is recorded, nothing waits for it.
    raw->exec ("BEGIN IMMEDIATE");
    EXPECT_FALSE (recordNewCredentialTimes (store, 1700000000000));
    raw->exec ("COMMIT");
    EXPECT_EQ (renewalOfEachCredential (store)[cid].recordedMs, 0);

    // The next call, with the lock free, records it.
    EXPECT_TRUE (recordNewCredentialTimes (store, 1700000000000));
    EXPECT_GT (renewalOfEachCredential (store)[cid].recordedMs, 0);

    // Once every credential is known nothing needs the lock: no write at all.
    raw->exec ("BEGIN IMMEDIATE");
    EXPECT_TRUE (recordNewCredentialTimes (store, 1700000001000));
    raw->exec ("COMMIT");
}
