// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/widgets/ListBox.h"
#include "app/widgets/SmallImageButton.h"
#include "app/events/Event.h"
#include "store/Database.h"
#include <memory>

//==============================================================================
/**
    The groups of the store, one 50-pixel row with icon and title each, in GID
    order, and a footer to add and delete groups and to reach the menu for
    editing, exporting and importing. Selecting a row announces the group with
    EVENT_GROUP_SELECTED; EVENT_SHOW_GROUP asks it to select one.
*/
class qcmp_GroupsListBox : public juce::Component,
                           public juce::ListBoxModel,
                           public juce::Button::Listener,
                           public qobj_event::Listener
{
public:
    enum GroupCommand
    {
        editGroupCommand = 5,
        newGroupCommand = 6,
        exportGroupCommand = 7,
        exportAllCommand = 8,
        importCommand = 9,
        mergeCommand = 10,
        syncCommand = 11,
        foreignImportCommand = 12
    };

    explicit qcmp_GroupsListBox (qobj_db& store);
    ~qcmp_GroupsListBox() override;

    /** Carries out one of the group commands; any other id does nothing. */
    void runGroupCommand (int commandId);

    /** Completion of the group editor: 0 new group stored, 3 group updated, 2 cancelled. */
    static void groupEditorFinished (int result, qcmp_GroupsListBox* list);

    /** Opens "Import from another program...", and its completion: 0 imported, 2 cancelled. */
    void openForeignImport();
    void foreignImportFinished (int result, const juce::String& report);

    /** The footer menu, with its items enabled as the list stands now ("Sync now"
        only while a server is set). */
    juce::PopupMenu createGroupMenu();

    /** Reads the groups again; the selected group stays selected (without a new
        announcement) while it exists, otherwise its neighbour is announced. */
    void reloadKeepingSelection();

    /** The file actions once a file has been chosen: run the work behind a
        progress window, then report. */
    void exportGroupTo (const group_record& group, const juce::File& file);
    void exportAllTo (const juce::File& file);
    void importFrom (const juce::File& file);
    void mergeFrom (const juce::File& file);

    /** An export once its file has been chosen: when the extension the export
        adds names another file that exists, asks before replacing it. */
    void exportChosen (int commandId, const group_record& group, const juce::File& chosen);

    /** The icon drawn for a group's row, or an invalid image: white wherever the
        picture is not transparent when `white` is set. Decoded once per id. */
    static juce::Image groupIcon (const juce::String& iconId, bool white);

    //==============================================================================
    qcmp_ListBox& getList() noexcept { return list; }
    int getSelectedRow() const { return list.getSelectedRow(); }
    juce::Button& getPlusButton() noexcept { return plusButton; }
    juce::Button& getMinusButton() noexcept { return minusButton; }
    juce::Button& getSettingsButton() noexcept { return settingsButton; }

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    void buttonClicked (juce::Button*) override;
    void eventReceived (const juce::String& payload) override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void openGroupEditor (const group_record& group);
    void confirmDelete();
    void chooseFile (int commandId, const group_record& group);
    void runExportImport (int kind, juce::int64 gid, const juce::File& file);

    qcmp_ListBox list;
    qcmp_SmallImageButton plusButton, minusButton, settingsButton;
    qobj_db& store;
    std::unique_ptr<juce::FileChooser> chooser;

    // The group last announced: by the time a sync's changes are shown, the row
    // number no longer tells which group that was.
    juce::int64 announcedGid = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (qcmp_GroupsListBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_GroupsListBox)
};
