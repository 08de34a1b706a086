// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** A dialog's answer to Return and Escape (its default and its cancel button) and to Space on a button.
    Text fields without buttons of their own pass the two keys here, and the
    dialog's keyPressed passes those that its other controls leave unused.
*/
class qobj_dialog_keys
{
public:
    virtual ~qobj_dialog_keys() = default;

    virtual juce::Button& getDefaultButton() = 0;
    virtual juce::Button& getCancelButtonForKeys() = 0;

    /** Space presses the button that has the keyboard (a tick box, a page tab: those
        take only Return themselves), Return clicks the default button, Escape the
        cancel button (when enabled). */
    bool handleDialogKey (const juce::KeyPress& key)
    {
        juce::Button* button = nullptr;

        if (key == juce::KeyPress::spaceKey)
            button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
        else if (key == juce::KeyPress::returnKey)
            button = &getDefaultButton();
        else if (key == juce::KeyPress::escapeKey)
            button = &getCancelButtonForKeys();

        if (button == nullptr)
            return false;

        if (button->isEnabled())
            button->triggerClick();

        return true;
    }
};
