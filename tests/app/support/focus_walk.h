// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Walks a dialog's Tab order the way a key from the display does: the dialog stands in a
// window of its own and Tab / Shift+Tab go through its peer, so each control's own key
// handling and the toolkit's focus traversal both take part.
#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include "app/style/LookAndFeel.h"
#include "tests/app/support/test_util.h"

#include <map>
#include <vector>

namespace focus_walk
{
    /** The dialog on the desktop for the scope of a test. */
    struct on_desktop
    {
        explicit on_desktop (juce::Component& c) : dialog (c)
        {
            dialog.setTopLeftPosition (100, 100);
            dialog.addToDesktop (0);
            dialog.setVisible (true);
            test_util::dispatchUntil ([this] { return dialog.isShowing(); }, 2000);
        }

        ~on_desktop() { dialog.removeFromDesktop(); }

        juce::Component& dialog;
    };

    /** A control's description for messages: its button text, name or type. */
    inline std::string describe (juce::Component* c)
    {
        if (c == nullptr)
            return "(nothing)";

        if (auto* button = dynamic_cast<juce::Button*> (c))
            if (button->getButtonText().isNotEmpty())
                return "button \"" + button->getButtonText().toStdString() + "\"";

        auto name = c->getName().isNotEmpty() ? c->getName() : juce::String (typeid (*c).name());
        return name.toStdString() + " at " + c->getBounds().toString().toStdString();
    }

    /** Presses the key in the dialog's window; the control that has the keyboard afterwards. */
    inline juce::Component* press (juce::Component& dialog, const juce::KeyPress& key)
    {
        if (auto* peer = dialog.getPeer())
            peer->handleKeyPress (key);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        return juce::Component::getCurrentlyFocusedComponent();
    }

    inline const juce::KeyPress tab { juce::KeyPress::tabKey };
    inline const juce::KeyPress shiftTab { juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0 };

    /** How many pixels of the control show the focus mark's colour. */
    inline int focusMarkPixels (juce::Component& control)
    {
        auto shot = control.createComponentSnapshot (control.getLocalBounds(), true, 1.0f);
        int count = 0;

        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                count += test_util::distance (shot.getPixelAt (x, y), juce::Colour (quorvel_palette::focusMark)) <= 24 ? 1 : 0;

        return count;
    }

    /** Gives the keyboard to the first control, then presses Tab once per control of the
        expected order (the last press comes back to the first) and Shift+Tab as many
        times (the order backwards). At every stop the control that has the keyboard is
        framed by the focus mark (about its whole outline more of the mark's colour than
        it shows without the keyboard), and the one it left shows no more than that. */
    inline void expectTabOrder (juce::Component& dialog, const std::vector<juce::Component*>& order)
    {
        ASSERT_FALSE (order.empty());

        // Twice: a dialog may hand the keyboard to a field once it is shown.
        for (int i = 0; i < 2; ++i)
        {
            juce::Component::unfocusAllComponents();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
        std::map<juce::Component*, int> unfocused;

        for (auto* control : order)
            unfocused[control] = focusMarkPixels (*control);

        order.front()->grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), order.front()) << describe (order.front());

        auto stop = [&] (juce::Component* left, juce::Component* expected, const juce::KeyPress& key, size_t step) {
            auto* focused = press (dialog, key);
            auto* owner = focused;

            // A control may hand the keyboard to a part of its own (a slider's text box).
            while (owner != nullptr && owner != expected)
                owner = owner->getParentComponent();

            EXPECT_EQ (owner, expected) << (key == tab ? "Tab " : "Shift+Tab ") << step << ": expected "
                                        << describe (expected) << ", got " << describe (focused);

            if (owner == expected)
            {
                auto marked = focusMarkPixels (*expected) - unfocused[expected];
                EXPECT_GE (marked, expected->getWidth() + expected->getHeight())
                    << describe (expected) << " shows no focus mark (" << marked << " pixels)";
            }

            if (left != expected)
            {
                EXPECT_LE (focusMarkPixels (*left), unfocused[left])
                    << describe (left) << " keeps a focus mark after the keyboard left it";
            }
        };

        for (size_t i = 1; i <= order.size(); ++i)
            stop (order[i - 1], order[i % order.size()], tab, i);

        for (size_t i = order.size(); i >= 1; --i)
            stop (order[i % order.size()], order[i - 1], shiftTab, order.size() - i + 1);
    }
}
