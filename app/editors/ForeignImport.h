// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the dialog that brings hosts and accounts from another program's export, with a preview.
#pragma once

#include "app/events/Callback.h"
#include "app/widgets/TextButton.h"
#include "app/widgets/TextEditor.h"
#include "store/Database.h"
#include "store/onboard/ForeignFormats.h"
#include "store/onboard/ForeignPlan.h"
#include <memory>

//==============================================================================
/**
    "Import from another program...": a file (chosen here, or given), its format
    (recognised, shown, changeable), the group for entries without folder, and a
    preview of what the import adds group by group, what is already there and what
    is skipped. "Import" merges it all in one transaction and completes with 0;
    "Cancel" completes with 2 and leaves the store as it was. The passwords of the
    file are never kept.
*/
class qcmp_ForeignImport : public juce::Component,
                           private juce::TableListBoxModel,
                           private juce::FocusChangeListener
{
public:
    enum Result
    {
        imported = 0,
        cancelled = 2
    };

    qcmp_ForeignImport (qobj_db& store, std::unique_ptr<QVCallback> completion);
    ~qcmp_ForeignImport() override;

    /** Reads the file with the format it is recognised as, and shows the preview. */
    void loadFile (const juce::File& file);

    /** Reads the file again as the chosen format. */
    void chooseFormat (ForeignFormat format);

    /** The completion, when the opener needs the dialog before it can make it. */
    void setCompletion (std::unique_ptr<QVCallback> callback) { completion = std::move (callback); }

    /** The summary of the import, for the opener's notice. */
    const juce::StringArray& getSummary() const noexcept { return summary; }

    juce::ComboBox& getFormatBox() noexcept { return formatBox; }
    qcmp_TextEditor& getGroupField() noexcept { return groupField; }
    juce::TableListBox& getPreviewTable() noexcept { return preview; }
    juce::Label& getStatusLabel() noexcept { return status; }
    juce::Button& getChooseButton() noexcept { return chooseButton; }
    juce::Button& getImportButton() noexcept { return importButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The table draws no focus of its own: while it has the keyboard its outline is the focus mark. */
    void globalFocusChanged (juce::Component*) override;

    void chooseFile();
    void refresh();
    void importNow();
    void complete (int result);

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;

    qobj_db& store;
    std::unique_ptr<QVCallback> completion;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::File file;
    std::optional<ForeignFormat> format;
    std::vector<ForeignEntry> entries;
    ForeignPlan plan;
    ForeignOutcome outcome;
    juce::StringArray summary;
    bool finished = false;

    juce::Label heading { {}, "Import hosts and accounts from another program" };
    juce::Label fileLabel { {}, "No file chosen" };
    qcmp_TextButton chooseButton { "Choose file...", "Chooses the export file of another program" };
    juce::Label formatLabel { {}, "Format:" };
    juce::ComboBox formatBox;
    juce::Label groupLabel { {}, "Group for entries without folder:" };
    qcmp_TextEditor groupField;
    juce::TableListBox preview { "preview", this };
    juce::Label status;
    qcmp_TextButton importButton { "Import", "Adds what the preview shows, in one step" };
    qcmp_TextButton cancelButton { "Cancel", "Closes without changing anything" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_ForeignImport)
};
