// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class qobj_db;
class qcmp_CredentialsTable;
class qcmp_GroupsListBox;

//==============================================================================
/** The groups list and the credentials table side by side with a draggable
    divider; owns the store object that both (and the search box) read. */
class qcmp_db_view : public juce::Component
{
public:
    /** Opens (or creates) the user's database; ends the process if it cannot. */
    qcmp_db_view();

    /** Runs on an already opened store (tests use a temporary file). */
    explicit qcmp_db_view (std::unique_ptr<qobj_db> store);

    ~qcmp_db_view() override;

    qobj_db& getStore() noexcept { return *store; }
    qcmp_GroupsListBox& getGroupsList() noexcept { return *groups; }
    qcmp_CredentialsTable& getCredentialsTable() noexcept { return *table; }
    juce::StretchableLayoutResizerBar& getResizerBar() noexcept { return *resizer; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void build();

    // The store is made first and destroyed last: the panes refer to it.
    std::unique_ptr<qobj_db> store;
    std::unique_ptr<qcmp_CredentialsTable> table;
    std::unique_ptr<qcmp_GroupsListBox> groups;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_db_view)
};
