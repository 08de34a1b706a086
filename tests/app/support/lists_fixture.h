// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared set-up of the list and dialog tests: a real main view over a fresh
// database in a temporary HOME, a recorder of view events, and helpers that
// answer the alert windows the way a user would.
#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include "app/view/CredentialsTable.h"
#include "app/view/DbView.h"
#include "store/DbScope.h"
#include "app/view/GroupsListBox.h"
#include "app/view/MainContent.h"
#include "app/view/SearchBox.h"
#include "app/events/Event.h"
#include "tests/app/support/test_util.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace lists_test
{
    using Event = std::pair<int, juce::String>;

    using test_util::dispatchFor;
    using test_util::dispatchUntil;
    using test_util::makeTempFolder;

    /** The alert window now modal, if any. */
    inline juce::AlertWindow* currentAlert()
    {
        auto* manager = juce::ModalComponentManager::getInstance();

        for (int i = manager->getNumModalComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
                return alert;

        return nullptr;
    }

    inline juce::AlertWindow* waitForAlert()
    {
        dispatchUntil ([] { return currentAlert() != nullptr; }, 5000);
        return currentAlert();
    }

    /** The message of an alert: its accessible description is "title. message". */
    inline juce::String alertMessage (juce::AlertWindow& alert)
    {
        return alert.getDescription().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
    }

    inline juce::StringArray alertButtons (juce::AlertWindow& alert)
    {
        juce::StringArray names;

        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                names.add (button->getButtonText());

        return names;
    }

    /** Clicks an alert's button and lets its callback run. */
    inline void answerAlert (const juce::String& button)
    {
        if (auto* alert = currentAlert())
            alert->triggerButtonClick (button);

        dispatchUntil ([] { return currentAlert() == nullptr; }, 5000);
        dispatchFor (20);
    }

    /** Sends a key press to a window the way the operating system's would arrive. */
    inline bool pressKey (juce::Component& anyComponentInWindow, const juce::KeyPress& key)
    {
        if (auto* peer = anyComponentInWindow.getPeer())
            return peer->handleKeyPress (key);

        return false;
    }

    //==============================================================================
    struct EventRecorder : public qobj_event::Listener
    {
        EventRecorder() { qobj_event::addListener (this); }
        ~EventRecorder() override { qobj_event::removeListener (this); }

        void eventReceived (const juce::String& payload) override
        {
            const qobj_event event (payload);
            events.push_back ({ event.getEid(), event.getData() });
        }

        std::vector<Event> events;
    };

    //==============================================================================
    /** A fresh HOME, hence a fresh database with the six default groups, and the
        main view built on it the way the application builds it. */
    class ViewTest : public testing::Test
    {
    public:
        void SetUp() override
        {
            home = makeTempFolder ("quorvel_lists_test");
            ASSERT_TRUE (home.isDirectory());

            if (const char* old = std::getenv ("HOME"))
                oldHome = old;

            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

            content = std::make_unique<qcmp_maincontent>();
            content->setSize (1000, 600);
            recorder = std::make_unique<EventRecorder>();
        }

        void TearDown() override
        {
            while (auto* alert = currentAlert())
                alert->exitModalState (0);

            recorder.reset();
            content.reset();
            dispatchFor (20);
            setenv ("HOME", oldHome.toRawUTF8(), 1);
            home.deleteRecursively();
        }

        qobj_db& store() { return content->getDbView().getStore(); }
        qcmp_GroupsListBox& groups() { return content->getDbView().getGroupsList(); }
        qcmp_CredentialsTable& table() { return content->getDbView().getCredentialsTable(); }
        qcmp_SearchEditBox& search() { return content->getSearchBox().getField(); }

        int groupPositionOf (int gid) { return (int) store().groupPosition (gid); }

        juce::int64 addCredential (int gid, const juce::String& host, const juce::String& account,
                                   juce::StringArray dates = {}, int complexity = 1)
        {
            credential_record credential;
            credential.HOST = host;
            credential.ACCOUNT = account;
            credential.COMPLEXITY = complexity;
            credential.PLENGTH = 16;
            const auto cid = db_scope (&store(), gid).insertCredential (credential);
            EXPECT_GT (cid, 0);

            for (auto& date : dates)
                db_scope (&store(), cid).insertRenewal (date);

            return cid;
        }

        int gidAt (int position)
        {
            group_record group;
            return store().groupAt (position, group) ? group.GID : -1;
        }

        /** Types text into the search field as keystrokes would, and lets the
            field hear of the change. */
        void typeIntoSearch (const juce::String& text)
        {
            search().setText (text, juce::sendNotification);
            dispatchFor (20);
        }

        std::vector<Event> eventsSince (size_t start) const
        {
            return { recorder->events.begin() + (long) start, recorder->events.end() };
        }

        juce::File home;
        juce::String oldHome;
        std::unique_ptr<qcmp_maincontent> content;
        std::unique_ptr<EventRecorder> recorder;
    };
}
