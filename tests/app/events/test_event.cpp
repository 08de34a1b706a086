// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include "app/events/Event.h"

#include <functional>
#include <vector>

namespace
{
    /** Records every payload it hears into a shared log, tagged with its name. */
    struct Recorder : qobj_event::Listener
    {
        Recorder (juce::String n, std::vector<juce::String>& l) : name (std::move (n)), log (l) {}

        void eventReceived (const juce::String& payload) override
        {
            // Listeners receive the encoded text, so each one decodes it for itself. Event 5 with
            // data "1" heard by "a" is logged as "a:5:1".
            qobj_event e (payload);
            log.push_back (name + ":" + juce::String (e.getEid()) + ":" + e.getData());

            // Must come after the push: a handler may broadcast again, and the nested entries have
            // to follow the entry that caused them.
            if (onEvent)
                onEvent (e);
        }

        juce::String name;
        // A reference, so that several recorders write into one log and their relative order can
        // be compared. The vector must outlive the recorder.
        std::vector<juce::String>& log;
        std::function<void (const qobj_event&)> onEvent;
    };

    /** Keeps the process-wide list clean between tests. */
    struct Registered
    {
        explicit Registered (std::initializer_list<qobj_event::Listener*> ls) : list (ls)
        {
            for (auto* l : list)
                qobj_event::addListener (l);
        }

        ~Registered()
        {
            // Also runs when an ASSERT leaves a test early. Tests declare this object after their
            // recorders, so the pointers leave the list before the recorders are destroyed. Some
            // tests have already removed a listener themselves, so removing an absent one has to
            // be harmless.
            for (auto* l : list)
                qobj_event::removeListener (l);
        }

        std::vector<qobj_event::Listener*> list;
    };
}

//==============================================================================
TEST (ViewEventPayload, IsOneLineJsonWithEidThenData)
{
    auto json = qobj_event::toJson (3, "17");
    EXPECT_FALSE (json.containsAnyOf ("\r\n"));
    EXPECT_LT (json.indexOf ("\"eid\""), json.indexOf ("\"data\""));

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (json, parsed).wasOk());
    ASSERT_TRUE (parsed.isObject());
    EXPECT_TRUE (parsed["eid"].isInt());
    EXPECT_EQ ((int) parsed["eid"], 3);
    EXPECT_TRUE (parsed["data"].isString());
    EXPECT_EQ (parsed["data"].toString(), "17");
    // Exactly two properties, so an extra field in the payload fails here even though the fields
    // above are right.
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 2);
}

struct RoundTrip
{
    int eid;
    const char* data;
};

class ViewEventRoundTrip : public testing::TestWithParam<RoundTrip>
{};

TEST_P (ViewEventRoundTrip, DecodesWhatWasEncoded)
{
    auto p = GetParam();
    // The table holds raw UTF-8 bytes, so fromUTF8 is needed on the way in and again for the
    // comparison.
    qobj_event e (qobj_event::toJson (p.eid, juce::String::fromUTF8 (p.data)));
    EXPECT_EQ (e.getEid(), p.eid);
    EXPECT_EQ (e.getData(), juce::String::fromUTF8 (p.data));
}

INSTANTIATE_TEST_SUITE_P (Table, ViewEventRoundTrip, testing::Values (
    RoundTrip { qobj_event::EVENT_GROUP_SELECTED, "5" },
    RoundTrip { qobj_event::EVENT_GROUP_SELECTED, "-1" },
    RoundTrip { qobj_event::EVENT_GROUP_LOADED, "2147483647" },
    RoundTrip { qobj_event::EVENT_SHOW_GROUP, "" },
    RoundTrip { qobj_event::EVENT_SHOW_CREDENTIAL, "quote \" and backslash \\ and\nnewline" },
    RoundTrip { qobj_event::EVENT_GENERATE_SELECTED, "\xc3\xa4\xe2\x82\xac" },
    RoundTrip { -7, "x" }));

struct Decode
{
    const char* payload;
    int eid;
    const char* data;
};

class ViewEventDecoding : public testing::TestWithParam<Decode>
{};

TEST_P (ViewEventDecoding, ToleratesOddPayloads)
{
    auto p = GetParam();
    qobj_event e { juce::String (p.payload) };
    EXPECT_EQ (e.getEid(), p.eid) << p.payload;
    EXPECT_EQ (e.getData(), juce::String (p.data)) << p.payload;
}

// Each field falls back on its own: a missing eid gives 0 and keeps the data, a missing data gives
// an empty text and keeps the eid. Cut-off JSON gives neither, although an eid of 4 can be seen in
// it. The number 42 as data is read as the text "42".
INSTANTIATE_TEST_SUITE_P (Table, ViewEventDecoding, testing::Values (
    Decode { "not json at all", 0, "" },
    Decode { "", 0, "" },
    Decode { "{\"eid\": 4", 0, "" },
    Decode { "{}", 0, "" },
    Decode { "{\"data\": \"9\"}", 0, "9" },
    Decode { "{\"eid\": 2}", 2, "" },
    Decode { "{\"data\":\"8\",\"eid\":1}", 1, "8" },
    Decode { "{\"eid\": 3, \"data\": 42}", 3, "42" },
    Decode { "[1, 2]", 0, "" }));

TEST (ViewEventValue, ConstructorAndAccessors)
{
    qobj_event e (qobj_event::EVENT_SHOW_CREDENTIAL, "12");
    // The literal pins the numeric value of the constant, since the logs expected further down are
    // written with plain numbers.
    EXPECT_EQ (e.getEid(), 4);
    EXPECT_EQ (e.getData(), "12");
}

//==============================================================================
TEST (ViewEventBroadcast, WithNoListenersDoesNothing)
{
    // The list is process-wide, so a listener left behind by an earlier test would be caught here.
    ASSERT_EQ (qobj_event::getNumListeners(), 0);
    qobj_event::broadcast (1, "1");
    EXPECT_EQ (qobj_event::getNumListeners(), 0);
}

TEST (ViewEventBroadcast, ReachesListenersInReverseOrderOfAdding)
{
    std::vector<juce::String> log;
    Recorder table ("table", log), groups ("groups", log), search ("search", log);
    Registered reg { &table, &groups, &search };

    qobj_event::broadcast (qobj_event::EVENT_GROUP_LOADED, "6");

    EXPECT_EQ (log, (std::vector<juce::String> { "search:2:6", "groups:2:6", "table:2:6" }));
}

TEST (ViewEventBroadcast, DuplicateAndNullListenersAreIgnored)
{
    std::vector<juce::String> log;
    Recorder a ("a", log);
    Registered reg { &a };

    qobj_event::addListener (&a);
    qobj_event::addListener (nullptr);
    // The count shows that the second add of the same pointer and the null were dropped; the log
    // below shows a single delivery.
    EXPECT_EQ (qobj_event::getNumListeners(), 1);

    qobj_event::broadcast (5, "1");
    EXPECT_EQ (log, (std::vector<juce::String> { "a:5:1" }));
}

TEST (ViewEventBroadcast, NestedBroadcastCompletesBeforeTheOuterContinues)
{
    // The search chain: groups hears SHOW_GROUP and announces GROUP_SELECTED,
    // the table answers with GROUP_LOADED, the search field with SHOW_CREDENTIAL.
    std::vector<juce::String> log;
    Recorder table ("table", log), groups ("groups", log), search ("search", log);
    Registered reg { &table, &groups, &search };

    groups.onEvent = [] (const qobj_event& e) {
        if (e.getEid() == qobj_event::EVENT_SHOW_GROUP)
            qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, e.getData());
    };
    table.onEvent = [] (const qobj_event& e) {
        if (e.getEid() == qobj_event::EVENT_GROUP_SELECTED)
            qobj_event::broadcast (qobj_event::EVENT_GROUP_LOADED, e.getData());
    };
    search.onEvent = [] (const qobj_event& e) {
        if (e.getEid() == qobj_event::EVENT_GROUP_LOADED && e.getData() == "3")
            qobj_event::broadcast (qobj_event::EVENT_SHOW_CREDENTIAL, "44");
    };

    qobj_event::broadcast (qobj_event::EVENT_SHOW_GROUP, "3");

    // Four broadcasts to three listeners make twelve entries. Event 3 reaches search and groups,
    // whose handler sends 1 before table has heard 3. Table hears 1 last and sends 2; search hears
    // 2 first and at once sends 4, which goes to all three. Only then do groups and table hear 2,
    // and table gets the outer 3 at the very end.
    std::vector<juce::String> expected {
        "search:3:3",
        "groups:3:3",
        "search:1:3",
        "groups:1:3",
        "table:1:3",
        "search:2:3",
        "search:4:44",
        "groups:4:44",
        "table:4:44",
        "groups:2:3",
        "table:2:3",
        "table:3:3",
    };
    EXPECT_EQ (log, expected);
}

TEST (ViewEventBroadcast, ListenersAddedDuringDeliveryMissThatEvent)
{
    std::vector<juce::String> log;
    Recorder a ("a", log), late ("late", log);
    Registered reg { &a, &late };
    // Registered above so that the destructor takes it off again, but removed now so that the
    // first broadcast starts with one listener.
    qobj_event::removeListener (&late);

    a.onEvent = [&] (const qobj_event&) { qobj_event::addListener (&late); };

    qobj_event::broadcast (1, "x");
    EXPECT_EQ (log, (std::vector<juce::String> { "a:1:x" }));

    log.clear();
    qobj_event::broadcast (1, "y");
    // Having been added last, the new listener now hears first. The handler adds it once more
    // during this broadcast, which is ignored as a duplicate.
    EXPECT_EQ (log, (std::vector<juce::String> { "late:1:y", "a:1:y" }));
}

TEST (ViewEventBroadcast, ListenerLeavingDuringDeliveryIsNotCalledAfterwards)
{
    std::vector<juce::String> log;
    Recorder first ("first", log), second ("second", log), third ("third", log);
    Registered reg { &first, &second, &third };

    // The last one hears first and removes the two others.
    third.onEvent = [&] (const qobj_event&) {
        // Delivery runs from the last added to the first, so both listeners removed here are still
        // waiting for the event.
        qobj_event::removeListener (&second);
        qobj_event::removeListener (&first);
    };

    qobj_event::broadcast (2, "z");
    EXPECT_EQ (log, (std::vector<juce::String> { "third:2:z" }));
}

TEST (ViewEventBroadcast, UnreadablePayloadIsIdZero)
{
    std::vector<juce::String> log;
    Recorder a ("a", log);
    Registered reg { &a };

    // Called directly because broadcast takes an id and data and does the encoding itself, so it
    // cannot deliver a malformed text.
    a.eventReceived ("garbage");
    EXPECT_EQ (log, (std::vector<juce::String> { "a:0:" }));
}
