// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "store/DbScope.h"
#include "app/widgets/TextButton.h"
#include "app/events/Event.h"
#include "app/services/RenewalReminder.h"
#include <functional>
#include <vector>

//==============================================================================
/**
    The credentials of the group chosen in the groups list: host, account, last
    renewal date and a complexity gauge, with a toolbar to add and delete
    credentials and to generate or renew a password.

    Rows are read from the store in one pass whenever they are refreshed (group
    change, edit, delete) and kept until the next refresh, so painting costs no
    query however large the group or its renewal history is. The same refresh
    counts the credentials due for renewal in the whole store (one query) and
    marks the due rows.
*/
class qcmp_CredentialsTable : public juce::Component,
                              public juce::TableListBoxModel,
                              public juce::Button::Listener,
                              public qobj_event::Listener
{
public:
    enum ColumnIds
    {
        hostColumn = 1,
        accountColumn,
        renewalColumn,
        complexityColumn
    };

    explicit qcmp_CredentialsTable (qobj_db& store);
    ~qcmp_CredentialsTable() override;

    /** Shows a group (-1: none) and announces it with EVENT_GROUP_LOADED. */
    void setGroup (int gid);
    int getCurrentGroupId() const noexcept { return currentGroupId; }
    int getLoadedGroup() const noexcept { return currentGroupId; }

    /** Re-reads the rows from the store and repaints. */
    void refreshRows();

    /** Reads the rows again; the selected credential stays selected while it is
        still in the group. */
    void reloadKeepingSelection();

    /** Opens the generator for the selected row, with the renewal choice or without. */
    void openGenerator (bool renew);

    /** Completion of the credential editor: closes the overlay, refreshes the rows. */
    static void credentialEditorFinished (int result, qcmp_CredentialsTable* table);

    /** The generator dialog and the credential editor are built elsewhere; these
        receive what they are opened with (record, renew flag, dialog height).
        Their completion must call refreshRows(): the rows shown are a copy that
        only a refresh brings up to date (a new renewal date, an added credential). */
    std::function<void (const credential_record&, bool renew, int height)> onOpenGenerator;
    std::function<void (const credential_record&)> onAddCredential;

    //==============================================================================
    juce::TableListBox& getTable() noexcept { return table; }
    juce::Button& getAddButton() noexcept { return addButton; }
    juce::Button& getDeleteButton() noexcept { return deleteButton; }
    juce::Button& getRenewButton() noexcept { return renewButton; }
    juce::Button& getGenerateButton() noexcept { return generateButton; }

    /** The text a cell of the first three columns shows (the complexity as a
        number for the gauge column); empty for a row that cannot be read. */
    juce::String getCellText (int row, int columnId);

    //==============================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    void buttonClicked (juce::Button*) override;
    void eventReceived (const juce::String& payload) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The due-for-renewal tooltip of a row's cells; empty when it is not due. */
    juce::String getCellTooltip (int row, int columnId) override;

    /** The renewal reminders as of the last refresh of the rows. */
    const qobj_renewal_reminder& getReminder() const noexcept { return reminder; }

    /** The date since which a row is due for renewal; empty when it is not. */
    juce::String getDueSince (int row);

    /** What an empty group's table says to do; empty while rows are shown or no group is. */
    juce::String getEmptyHint();

    void paintOverChildren (juce::Graphics&) override;

    /** Called after a refresh has counted the credentials due (the status line shows them). */
    std::function<void()> onDueCountChanged;

    /** Draws the complexity gauge of a cell. */
    static void paintComplexityGauge (juce::Graphics&, int complexity, int width, int height);

private:
    struct Row
    {
        credential_record credential;
        juce::String lastRenewal;
        juce::String dueSince;
        bool dateNotUnderstood = false;
    };

    const Row* rowAt (int row);
    void loadRows();
    bool readSelected (credential_record& out);
    void addCredential();
    void confirmDelete();
    juce::int64 newestCredentialId();

    juce::TableListBox table;
    qcmp_TextButton addButton { "Add new", "Adds a new credential" };
    qcmp_TextButton deleteButton { "Delete", "Deletes selected credential from list" };
    qcmp_TextButton renewButton { "Renew", "Renews selected credential for the date you specify" };
    qcmp_TextButton generateButton { "Generate", "Generates password for the credential selected" };
    db_scope scope;
    qobj_db& store;
    int currentGroupId = -1;

    std::vector<Row> rows;
    bool rowsLoaded = false;
    juce::int64 newestBeforeAdd = -1;   // the group's newest CID when "Add new" opened the editor
    qobj_renewal_reminder reminder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (qcmp_CredentialsTable)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_CredentialsTable)
};
