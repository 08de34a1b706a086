// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for the tests of the generator, picker and editors.
#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include "app/events/Callback.h"
#include "store/Database.h"
#include "store/DbScope.h"
#include "store/SettingsStore.h"
#include "tests/app/support/test_util.h"

#include <memory>

namespace gen_test
{
    /** Alert windows, progress windows and the clipboard need an X display. */
    inline bool hasDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    /** The alert window currently modal, if any. */
    inline juce::AlertWindow* currentAlert()
    {
        auto* manager = juce::ModalComponentManager::getInstance();

        for (int i = 0; i < manager->getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
                return alert;

        return nullptr;
    }

    /** Waits for an alert, returns "title|message" and dismisses it; empty when none came. */
    inline juce::String takeAlert (int deadlineMs = 3000)
    {
        if (! test_util::dispatchUntil ([] { return currentAlert() != nullptr; }, deadlineMs))
            return {};

        auto* alert = currentAlert();
        // JUCE keeps the message only in the accessible description, "title. message".
        auto text = alert->getName() + "|" + alert->getDescription().fromFirstOccurrenceOf (alert->getName() + ". ", false, false);
        alert->exitModalState (0);
        test_util::dispatchUntil ([] { return currentAlert() == nullptr; });
        return text;
    }

    /** A click on a button of a modal alert or progress window, by its text. */
    inline bool clickAlertButton (const juce::String& text)
    {
        if (auto* alert = currentAlert())
        {
            for (auto* child : alert->getChildren())
            {
                if (auto* button = dynamic_cast<juce::Button*> (child))
                {
                    if (button->getButtonText() == text)
                    {
                        button->triggerClick();
                        return true;
                    }
                }
            }
        }

        return false;
    }

    inline juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, position, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, position, now, 1, false);
    }

    /** Every test starts from a settings file with nothing in it. */
    inline void clearSettings()
    {
        settingsFile().deleteFile();
    }

    /** A fresh database with its six default groups, in a temporary file. */
    struct temp_store
    {
        temp_store()
        {
            auto result = db.open (file.getFile());
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        }

        /** Stores a credential in group 1 with the given dates; returns the record with its CID. */
        credential_record addCredential (const juce::String& host, const juce::String& account,
                                         int complexity, int length, const juce::StringArray& dates = {})
        {
            credential_record r;
            r.HOST = host;
            r.ACCOUNT = account;
            r.COMPLEXITY = complexity;
            r.PLENGTH = length;
            r.GID = 1;
            r.CID = (juce::int32) db_scope (&db, 1).insertCredential (r);

            for (auto& d : dates)
                db_scope (&db, r.CID).insertRenewal (d);

            return r;
        }

        juce::StringArray history (juce::int64 cid)
        {
            db_scope scope (&db, cid);
            juce::StringArray dates;

            for (int i = 0; i < scope.countRenewals(); ++i)
                dates.add (scope.renewalAt (i));

            return dates;
        }

        juce::TemporaryFile file { ".quorvel" };
        qobj_db db;
    };

    /** Records completion codes. */
    struct result_log
    {
        std::vector<int> codes;

        std::unique_ptr<QVCallback> callback()
        {
            return QVCallbackFunction::create ([this] (int r) { codes.push_back (r); });
        }
    };
}
