// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editors/ForeignImport.h"
#include "app/style/LookAndFeel.h"
#include "store/onboard/ForeignSummary.h"

namespace
{
    enum Column
    {
        // Counting starts at 1 because a JUCE table header does not accept 0 as a column id.
        groupColumn = 1,
        addColumn,
        presentColumn
    };
}

qcmp_ForeignImport::qcmp_ForeignImport (qobj_db& s, std::unique_ptr<QVCallback> c)
    : store (s), completion (std::move (c))
{
    for (auto* label : { &heading, &fileLabel, &formatLabel, &groupLabel, &status })
        addAndMakeVisible (*label);

    status.setJustificationType (juce::Justification::topLeft);

    // Item ids are the position in allForeignFormats plus 1, as a ComboBox keeps id 0 for "nothing
    // selected". The first format gets 1, the second 2. loadFile and chooseFormat compute the id
    // from the enum value plus 1, so the enum values must follow the order of that list.
    int id = 1;

    for (auto f : allForeignFormats)
        formatBox.addItem (foreignFormatTitle (f), id++);

    formatBox.onChange = [this] {
        // Undoes the plus 1. An empty selection has id 0 and gives -1, which the range test below
        // turns away.
        const auto index = formatBox.getSelectedId() - 1;

        if (index >= 0 && index < (int) std::size (allForeignFormats))
            chooseFormat (allForeignFormats[index]);
    };

    // Typing a group name only plans again from the entries already read; the file is not opened
    // again.
    groupField.onTextChange = [this] { refresh(); };

    preview.getHeader().addColumn ("Group", groupColumn, 240);
    preview.getHeader().addColumn ("To add", addColumn, 80);
    preview.getHeader().addColumn ("Already present", presentColumn, 110);

    importButton.style = qcmp_TextButton::Style::blue;
    importButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // Off until refresh has found something to add.
    importButton.setEnabled (false);

    chooseButton.onClick = [this] { chooseFile(); };
    importButton.onClick = [this] { importNow(); };
    cancelButton.onClick = [this] { complete (cancelled); };

    for (juce::Component* child : { (juce::Component*) &chooseButton, (juce::Component*) &formatBox,
                                    (juce::Component*) &groupField, (juce::Component*) &preview,
                                    (juce::Component*) &importButton, (juce::Component*) &cancelButton })
        addAndMakeVisible (child);

    // Tab goes round the dialog's controls and stays in it.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // The Desktop keeps a plain pointer to each listener, so the destructor has to take this one
    // out again.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

qcmp_ForeignImport::~qcmp_ForeignImport()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void qcmp_ForeignImport::globalFocusChanged (juce::Component*)
{
    // True also when a child of the table, such as its list of rows, has the focus.
    const bool focused = preview.hasKeyboardFocus (true);
    preview.setColour (juce::ListBox::outlineColourId,
                       focused ? juce::Colour (quorvel_palette::focusMark) : juce::Colours::transparentBlack);
    preview.setOutlineThickness (focused ? 2 : 0);
}

void qcmp_ForeignImport::chooseFile()
{
    // Held in a member because launchAsync returns at once and the chooser must live until the
    // user has answered. A local one would be destroyed, and its window with it, at the end of
    // this method.
    chooser = std::make_unique<juce::FileChooser> ("Choose the export of another program...", juce::File(),
                                                   "*.csv;*.json;*.xml;*");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<qcmp_ForeignImport> (this)] (const juce::FileChooser& fc) {
                              // The answer can come after the dialog is gone, in which case the
                              // safe pointer is null. A cancelled chooser yields an empty File,
                              // and the file loaded before then stays.
                              if (safe != nullptr && fc.getResult() != juce::File())
                                  safe->loadFile (fc.getResult());
                          });
}

void qcmp_ForeignImport::loadFile (const juce::File& chosen)
{
    file = chosen;
    fileLabel.setText (file.getFullPathName(), juce::dontSendNotification);
    // With nullopt the reader recognises the format itself; chooseFormat passes the user's choice
    // instead.
    auto read = readForeignFile (file, std::nullopt);
    // Only a failure whose message begins with these words means that no format was recognised.
    // After any other failure the format is kept, so the box still shows what the file was read
    // as. The prefix must match the wording used by readForeignFile.
    format = read.failed() && read.error.startsWith ("the file is in none") ? std::nullopt
                                                                            : std::optional<ForeignFormat> (read.format);
    // Id 0 clears the box. Without a notification onChange stays silent; otherwise it would call
    // chooseFormat and read the file a second time.
    formatBox.setSelectedId (format.has_value() ? (int) *format + 1 : 0, juce::dontSendNotification);

    // Fills in the program's name only where the field is empty, so a name the user typed survives
    // the loading of another file.
    if (format.has_value() && groupField.isEmpty())
        groupField.setText (foreignProgramName (*format), juce::dontSendNotification);

    // A failed read empties the list, so entries of an earlier file cannot be imported under the
    // new file's name.
    entries = read.failed() ? std::vector<ForeignEntry>() : std::move (read.entries);
    // This must come before refresh, which plans only when the status is empty: an error text here
    // is what holds the preview back.
    status.setText (read.failed() ? "Nothing can be imported: " + read.error + "." : juce::String(),
                    juce::dontSendNotification);
    refresh();
}

void qcmp_ForeignImport::chooseFormat (ForeignFormat chosen)
{
    format = chosen;
    formatBox.setSelectedId ((int) chosen + 1, juce::dontSendNotification);

    // Without a file there is nothing to read yet. The choice shows in the box, but loadFile
    // recognises the format afresh and replaces it.
    if (file == juce::File())
        return;

    auto read = readForeignFile (file, chosen);
    entries = read.failed() ? std::vector<ForeignEntry>() : std::move (read.entries);
    status.setText (read.failed() ? "Nothing can be imported: " + read.error + "." : juce::String(),
                    juce::dontSendNotification);
    refresh();
}

void qcmp_ForeignImport::refresh()
{
    // Drops the previous result first, so a pass that plans nothing leaves no old rows in the
    // table.
    outcome = {};
    summary.clear();

    // The status text also steers this method. A "Skipped" note was written by an earlier pass and
    // is cleared so that planning can go on; other text, such as a read error, stays and prevents
    // it.
    if (status.getText().startsWith ("Skipped"))
        status.setText ({}, juce::dontSendNotification);

    if (format.has_value() && status.getText().isEmpty())
    {
        // A field with only spaces counts as empty and falls back to the program's name, while "
        // Work " plans under "Work".
        const auto group = groupField.getText().trim();
        plan = planForeignImport (entries, foreignDefaultsFromSettings (group.isNotEmpty() ? group
                                                                                           : foreignProgramName (*format)));
        // The preview passes false and importNow passes true with the same plan. "Cancel" can
        // leave the store as it was only as long as the false run writes nothing.
        outcome = applyForeignPlan (store, plan, false);

        if (outcome.failed())
            status.setText (outcome.getErrorMessage(), juce::dontSendNotification);
        else
            status.setText ("Skipped: " + describeSkipped (plan) + ".\n"
                                + (plan.withPassword > 0 ? juce::String (plan.withPassword)
                                                               + " had a password there; Quorvel keeps none: change each at"
                                                                 " its site to the password Quorvel generates."
                                                         : juce::String()),
                            juce::dontSendNotification);
    }

    // If every entry of the file is already in the store, toAdd() is 0 and the button stays off
    // although the plan itself succeeded.
    importButton.setEnabled (outcome.wasOk() && outcome.toAdd() > 0);
    preview.updateContent();
    // updateContent takes up a changed number of rows. The repaint is for the case where the
    // number is the same but the texts differ.
    preview.repaint();
}

void qcmp_ForeignImport::importNow()
{
    if (finished || ! format.has_value())
        return;

    // Applies the plan left by the last refresh instead of making a new one, so what is merged is
    // what the preview was built from.
    const auto done = applyForeignPlan (store, plan, true);

    if (done.failed())
    {
        // The dialog stays open with the message; finished is still false, so nothing has been
        // reported to the opener.
        status.setText (done.getErrorMessage(), juce::dontSendNotification);
        return;
    }

    // Filled before completing, so the opener can already read getSummary inside its callback.
    summary = foreignSummary (*format, plan, done, true);
    complete (imported);
}

void qcmp_ForeignImport::complete (int result)
{
    if (finished)
        return;

    // Set before the callback runs, so a second click or a call from within the callback ends at
    // the test above and the opener hears one result.
    finished = true;

    if (completion != nullptr)
        completion->modalStateFinished (result);
}

int qcmp_ForeignImport::getNumRows()
{
    // The rows are the groups of the last outcome, so the table is empty until a plan has been
    // made.
    return (int) outcome.groups.size();
}

void qcmp_ForeignImport::paintRowBackground (juce::Graphics& g, int row, int, int, bool)
{
    g.fillAll (row % 2 == 0 ? juce::Colours::white : juce::Colour (0xfff4f4f4));
}

void qcmp_ForeignImport::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    // JUCE may ask for rows past the end of the list, and the outcome can have shrunk since the
    // table last counted them.
    if (row < 0 || row >= (int) outcome.groups.size())
        return;

    const auto& line = outcome.groups[(size_t) row];
    // A group the store lacks is marked, as in "Mail (new)". The last branch serves the "Already
    // present" column.
    const auto text = column == groupColumn ? line.title + (line.exists ? "" : " (new)")
                    : column == addColumn   ? juce::String (line.toAdd)
                                            : juce::String (line.present);
    g.setColour (juce::Colour (quorvel_palette::labelText));
    g.drawText (text, 4, 0, width - 8, height,
                column == groupColumn ? juce::Justification::centredLeft : juce::Justification::centredRight);
}

void qcmp_ForeignImport::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
}

void qcmp_ForeignImport::resized()
{
    // Each strip is cut from what the one before left over, so the order of these steps is the
    // layout. The preview comes last and takes all the remaining height.
    auto area = getLocalBounds().reduced (10);
    heading.setBounds (area.removeFromTop (24));
    auto row = area.removeFromTop (30);
    chooseButton.setBounds (row.removeFromRight (120).reduced (0, 2));
    fileLabel.setBounds (row);
    row = area.removeFromTop (30);
    formatLabel.setBounds (row.removeFromLeft (70));
    formatBox.setBounds (row.reduced (0, 3));
    row = area.removeFromTop (30);
    groupLabel.setBounds (row.removeFromLeft (220));
    groupField.setBounds (row.reduced (0, 2));
    auto buttons = area.removeFromBottom (32);
    // Cut from the right first, which puts "Cancel" at the outer edge and "Import" to its left.
    cancelButton.setBounds (buttons.removeFromRight (100).reduced (2));
    importButton.setBounds (buttons.removeFromRight (100).reduced (2));
    status.setBounds (area.removeFromBottom (48));
    preview.setBounds (area.reduced (0, 4));
}
