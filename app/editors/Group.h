// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/widgets/DialogKeys.h"

#include "app/events/Callback.h"
#include "store/Database.h"
#include "app/editors/IconPickerButton.h"
#include "app/widgets/TextButton.h"
#include "app/widgets/TextEditor.h"
#include <memory>

//==============================================================================
/**
    The group editor: a title and an icon. "Save" stores the group and completes
    with 0 for a new group or 3 for an existing one; "Cancel" completes with 2.
*/
class qcmp_Group : public juce::Component,
                   public qobj_dialog_keys,
                   public juce::Button::Listener
{
public:
    enum Result
    {
        // save chooses between the two stored results by the record's GID: 0 means a new group,
        // which is inserted, and any other value an existing one, which is updated.
        storedNew = 0,
        cancelled = 2,
        storedExisting = 3
    };

    // The store must outlive the dialog. The record is copied, so the caller's object keeps its
    // old title and icon.
    qcmp_Group (qobj_db& store, const group_record& group, std::unique_ptr<QVCallback> completion);
    ~qcmp_Group() override;

    qcmp_TextEditor& getTitleField() noexcept { return titleField; }
    qcmp_IconPickerButton& getIconPicker() noexcept { return iconPicker; }
    juce::Button& getSaveButton() noexcept { return saveButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    // Holds the values passed in until a save succeeds in passing the title check; from then on it
    // has the title and icon from the fields.
    const group_record& getGroup() const noexcept { return group; }

    void buttonClicked (juce::Button*) override;

    juce::Button& getDefaultButton() override { return saveButton; }
    juce::Button& getCancelButtonForKeys() override { return cancelButton; }
    bool keyPressed (const juce::KeyPress& key) override { return handleDialogKey (key); }
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // An empty title brings up a message and leaves the dialog open, with nothing stored and no
    // completion.
    void save();
    // Reports only the first result and closes the icon grid before it does.
    void complete (int result);

    juce::Label heading { {}, "Enter title and choose icon for the group: " };
    qcmp_TextEditor titleField;
    // Declared before group, and so built before it: the constructor must feed it from its own
    // argument, not from the member.
    qcmp_IconPickerButton iconPicker;
    qcmp_TextButton saveButton { "Save", "Saves changes for group" };
    qcmp_TextButton cancelButton { "Cancel", "Cancels changes" };
    group_record group;
    qobj_db& store;
    std::unique_ptr<QVCallback> completion;
    // Set on the first completion; save and complete both return at once afterwards.
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_Group)
};
