// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/view/GroupsListBox.h"
#include "app/view/DeleteConfirmation.h"
#include "app/events/Callback.h"
#include "app/view/ExportImportThread.h"
#include "app/editors/ForeignImport.h"
#include "store/ExportFile.h"
#include "store/ImportFile.h"
#include "app/editors/Group.h"
#include "store/IconCatalogue.h"
#include "app/style/LookAndFeel.h"
#include "app/view/MainContent.h"
#include "store/SettingsStore.h"

namespace
{
    // Shared by paint() and resized(). The buttons are 25 high, which leaves one pixel above them
    // for the frame: at height 400 the list ends at 374 and the buttons start at 375.
    constexpr int footerHeight = 26;

    void setCatalogueImage (qcmp_SmallImageButton& button, const char* name)
    {
        const auto entry = findIconByName (name);
        button.setImage (entry.pngData, entry.pngSize);
    }

    // Returns at once, while the alert is still open. Code after the call must not count on the
    // message having been read.
    void showInformation (const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Information", message, "OK");
    }

    /** Whose fault a failed import or merge was, in the words the user reads. */
    juce::String importFailureText (ImportResult::Kind failure, bool merging)
    {
        const juce::String failed (merging ? "Data merge failed: " : "Data import failed: ");

        switch (failure)
        {
            case ImportResult::Kind::tooLarge:
                return failed + "the file is too large to be an export file.";

            case ImportResult::Kind::databaseFailed:
                return failed + (merging ? "the database could not store the data, so nothing was changed." : "the database could not store the data, so nothing was added.");

            // A cancelled run is not a failure, so its message goes out whole, without the
            // "failed" prefix.
            case ImportResult::Kind::cancelled:
                return merging ? mergeCancelledMessage : importCancelledMessage;

            // Neither kind has a text of its own here, so both end in the closing "not a valid
            // export file". Leaving out a default lets a compiler warn when a new kind is not
            // handled.
            case ImportResult::Kind::imported:
            case ImportResult::Kind::badFile:
                break;
        }

        return failed + "the file is not a valid export file.";
    }
}

//==============================================================================
qcmp_GroupsListBox::qcmp_GroupsListBox (qobj_db& s)
    : store (s)
{
    qobj_event::addListener (this);

    addAndMakeVisible (list);
    list.setModel (this);
    list.setRowHeight (50);

    setCatalogueImage (plusButton, "plus");
    setCatalogueImage (minusButton, "minus");
    setCatalogueImage (settingsButton, "settings");

    for (auto* b : { &plusButton, &minusButton, &settingsButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }

    // Nothing is selected yet; from here on selectedRowsChanged() keeps the button in step with
    // the selection.
    minusButton.setEnabled (false);
}

qcmp_GroupsListBox::~qcmp_GroupsListBox()
{
    // Done first, so that no broadcast can reach the object while it is being taken apart.
    qobj_event::removeListener (this);

    for (auto* b : { &plusButton, &minusButton, &settingsButton })
        b->removeListener (this);

    // The list is a member and outlives this body, so it must let go of its model here.
    list.setModel (nullptr);
}

//==============================================================================
int qcmp_GroupsListBox::getNumRows()
{
    // Asked of the store at each call, whereas the list box keeps its own count until
    // updateContent(). That is why every change to the groups is followed by updateContent().
    return store.countGroups();
}

// Looks in the image cache first and builds the icon only on a miss. An invalid image means "no
// icon", and the row painter then moves the title to the left.
juce::Image qcmp_GroupsListBox::groupIcon (const juce::String& iconId, bool white)
{
    if (iconId.isEmpty())
        return {};

    // The prefix gives the white and the coloured version of one icon separate cache entries.
    const auto key = (white ? "white:" : "icon:") + iconId;
    const auto hash = key.hashCode64();
    auto cached = juce::ImageCache::getFromHashCode (hash);

    if (cached.isValid())
        return cached;

    const auto entry = findIconById (iconId);

    if (entry.isEmpty())
        return {};

    auto image = juce::ImageCache::getFromMemory (entry.pngData, entry.pngSize);

    if (! image.isValid())
        return {};

    if (white)
    {
        image = image.convertedToFormat (juce::Image::ARGB);
        // The decoded image is also held by the image cache, and converting an image that is
        // already ARGB returns the same pixels. Without a private copy, whitening would spoil the
        // coloured icon of the unselected rows.
        image.duplicateIfShared();
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

        // Only fully transparent pixels are spared. Alpha 1 and alpha 255 both become opaque
        // white, so the result is a flat silhouette.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 0)
                    pixels.setPixelColour (x, y, juce::Colours::white);
    }

    // Stored under the key built above, so the next paint returns early. The cache drops images
    // that have been unused for a while, and then the icon is simply built again.
    juce::ImageCache::addImageToCache (image, hash);
    return image;
}

void qcmp_GroupsListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    group_record group;

    // The list box may ask for rows past the last one to fill its space, and a group may have gone
    // since the last count. Such a row stays unpainted.
    if (! store.groupAt (row, group))
        return;

    if (selected)
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff8acff2), 0.0f,
                                                           juce::Colour (0xff5ab0ef), (float) height));
        g.fillRect (0, 0, width, height);
        // The second gradient is inset by one pixel on each side, which leaves the first one
        // visible as a thin rim.
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff5dbced), 1.0f,
                                                           juce::Colour (0xff46a6e9), (float) height - 1.0f));
        g.fillRect (1, 1, width - 2, height - 2);
    }
    else
    {
        g.fillAll (juce::Colours::white);
    }

    // Integer division comes first: a row height of 50 gives 16 * 2 = 32. The icon then sits 9
    // pixels from the top and the title starts at 47, or at 10 when there is no icon.
    const auto size = (height / 3) * 2;
    auto textX = 10;
    const auto icon = groupIcon (group.ICON_ID, selected);

    if (icon.isValid())
    {
        g.drawImage (icon, juce::Rectangle<float> (10.0f, (float) ((height - size) / 2), (float) size, (float) size));
        textX = size + 15;
    }

    g.setColour (selected ? juce::Colours::white : juce::Colour (quorvel_palette::mutedText));
    g.setFont (quorvel_laf::regularFont().withHeight (19.0f));
    g.drawText (group.TITLE, textX, 0, width - 1 - textX, height, juce::Justification::centredLeft, true);

    if (! selected)
    {
        g.setColour (juce::Colour (0xffd9d9d9));
        g.drawLine (0.0f, (float) height - 1.0f, (float) width, (float) height - 1.0f, 0.5f);
    }
}

// The one place that announces a group. Other methods call it directly when the row number stayed
// the same but the group behind it may not have. The argument is ignored and the list asked
// instead, so the list must be up to date before such a call.
void qcmp_GroupsListBox::selectedRowsChanged (int)
{
    const auto row = list.getSelectedRow();
    minusButton.setEnabled (row >= 0);

    if (row < 0)
    {
        // Remembered before the broadcast, so that a listener calling back into this object finds
        // the new state. reloadKeepingSelection() later compares against this GID.
        announcedGid = -1;
        qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "-1");
        return;
    }

    group_record group;

    // If the row cannot be read, nothing is announced and announcedGid keeps the group last sent
    // out.
    if (store.groupAt (row, group))
    {
        announcedGid = group.GID;
        qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, juce::String (group.GID));
    }
}

void qcmp_GroupsListBox::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    runGroupCommand (editGroupCommand);
}

// Also runs when the view is first made visible by its parent, which brings about the first
// selection and its announcement. Listeners that need that one must be registered by then. A
// selection that already exists is left alone.
void qcmp_GroupsListBox::visibilityChanged()
{
    list.updateContent();

    if (store.countGroups() >= 1 && list.getSelectedRow() < 0)
        list.selectRow (0, true);
}

//==============================================================================
void qcmp_GroupsListBox::eventReceived (const juce::String& payload)
{
    const qobj_event event (payload);

    // This object hears its own EVENT_GROUP_SELECTED broadcasts as well; they end here.
    if (event.getEid() != qobj_event::EVENT_SHOW_GROUP)
        return;

    // The store counts a position for any GID; a group that no longer exists
    // (a hit among the credentials of a deleted group) must not select its neighbour.
    const auto gid = event.getData().getLargeIntValue();
    const auto position = (int) store.groupPosition (gid);
    group_record found;

    // Comparing the GIDs settles it: if GID 5 was asked for and the position found holds GID 7,
    // nothing is selected.
    if (position == -1 || ! store.groupAt (position, found) || found.GID != gid)
        return;

    // Selecting the row already selected changes nothing, yet the search still
    // waits for the group to be announced.
    const auto previous = list.getSelectedRow();
    // A group added since the last count would lie past the end of the list and could not be
    // selected. The previous row is read before this, because updating may drop the selection.
    list.updateContent();
    list.selectRow (position, false, true);

    if (position == previous)
        selectedRowsChanged (position);
}

//==============================================================================
void qcmp_GroupsListBox::buttonClicked (juce::Button* b)
{
    if (b == &plusButton)
    {
        runGroupCommand (newGroupCommand);
    }
    else if (b == &minusButton)
    {
        confirmDelete();
    }
    else if (b == &settingsButton)
    {
        const auto corner = settingsButton.getScreenPosition();
        auto options = juce::PopupMenu::Options()
                           .withTargetScreenArea ({ corner.x, corner.y, 1, 1 })
                           .withMinimumWidth (40);

        // The menu outlives this call, so the view is held weakly in case it is gone when the user
        // picks. Dismissing the menu gives 0, which no menu item can have, and runGroupCommand()
        // ignores it.
        createGroupMenu().showMenuAsync (options, [safe = juce::WeakReference<qcmp_GroupsListBox> (this)] (int id) {
            if (auto* self = safe.get())
                self->runGroupCommand (id);
        });
    }
}

// Built anew for each click, so the enabled items match the selection, the group count and the
// settings of that moment.
juce::PopupMenu qcmp_GroupsListBox::createGroupMenu()
{
    const bool selected = list.getSelectedRow() >= 0;
    juce::PopupMenu menu;
    menu.addItem (editGroupCommand, "Edit..", selected);
    menu.addItem (exportAllCommand, "Export all", getNumRows() > 0);
    menu.addItem (exportGroupCommand, "Export group", selected);
    menu.addItem (importCommand, "Import", true);
    menu.addItem (mergeCommand, "Merge from file...", true);
    // A server setting made of spaces only counts as not set.
    menu.addItem (syncCommand, "Sync now", readSetting (setting_keys::enterpriseServer).trim().isNotEmpty());
    menu.addItem (foreignImportCommand, "Import from another program...", true);
    return menu;
}

// Follows the group by its GID instead of its row, since groups may have been added or removed
// around it. If the group is still there only its row is reselected, silently; if it has gone, a
// remaining group is selected and announced.
void qcmp_GroupsListBox::reloadKeepingSelection()
{
    // Read before updateContent(), which drops a selection that lies past the new end.
    const auto previous = list.getSelectedRow();

    list.updateContent();
    list.repaint();

    if (previous < 0 || announcedGid < 0)
        return;

    const auto position = (int) store.groupPosition (announcedGid);
    group_record now;

    if (position >= 0 && store.groupAt (position, now) && now.GID == announcedGid)
    {
        // The same group: the table keeps what it shows and its own selection.
        juce::SparseSet<int> rows;
        rows.addRange ({ position, position + 1 });
        // Without a notification there is no broadcast, so the table is not told to load the same
        // group again. The range is half open and covers just this one row.
        list.setSelectedRows (rows, juce::dontSendNotification);
        return;
    }

    const auto count = store.countGroups();

    if (count == 0)
    {
        list.deselectAllRows();

        // Deselecting may already have announced "no group" through selectedRowsChanged(); the
        // check avoids a second broadcast.
        if (announcedGid != -1)
            selectedRowsChanged (-1);

        return;
    }

    // The row number is kept where possible. With row 1 selected before and 3 groups now, row 1 is
    // chosen again though it holds another group, and the check below announces it.
    const auto next = juce::jmin (previous, count - 1);
    list.selectRow (next);

    // A row that kept its number is no change to the list, yet the group is another.
    if (list.getSelectedRow() == previous)
        selectedRowsChanged (next);
}

void qcmp_GroupsListBox::confirmDelete()
{
    group_record group;

    if (! store.groupAt (list.getSelectedRow(), group))
        return;

    auto options = deleteConfirmation ("Are you sure to delete " + group.TITLE + " item?", this);

    // The group read now is the one deleted, wherever the selection is by then.
    juce::AlertWindow::showAsync (options, [safe = juce::WeakReference<qcmp_GroupsListBox> (this), group] (int result) {
        auto* self = safe.get();

        if (self == nullptr || result == 0)
            return;

        // Read at the time of the answer, since the selection may have moved while the question
        // was open, and before updateContent() can drop it. With row 1 of three deleted, the old
        // row 2 moves up to row 1 and is announced below. With the last row deleted, the selection
        // becomes -1 and the check fails.
        const auto selected = self->list.getSelectedRow();
        self->store.deleteGroup (group);
        self->list.updateContent();
        self->list.repaint();

        // A selection that kept its position now sits on the next group, and the
        // list does not count that as a change: announce it, or the table would go
        // on showing (and adding to) the group that has gone. A selection dropped
        // with the last row has been announced already.
        if (selected >= 0 && self->list.getSelectedRow() == selected)
            self->selectedRowsChanged (selected);
    });
}

//==============================================================================
void qcmp_GroupsListBox::runGroupCommand (int commandId)
{
    // The footer's plus button, the menu and a double click all end up here. The menu answers
    // later, so commands that need a group check the selection again.
    switch (commandId)
    {
        case editGroupCommand:
        {
            group_record group;

            if (list.getSelectedRow() >= 0 && store.groupAt (list.getSelectedRow(), group))
                openGroupEditor (group);

            break;
        }

        case newGroupCommand:
        {
            // Nothing is stored at this point: the record only fills the editor, which reports
            // storedNew once the group has been saved.
            group_record group;
            group.GID = 0;
            group.ICON_ID = findIconByName ("quorvel_fish").id;
            group.P_GID = 0;
            openGroupEditor (group);
            break;
        }

        case exportGroupCommand:
        {
            group_record group;

            // The record is read now and travels with the file chooser, so selecting another group
            // meanwhile does not change what is exported.
            if (list.getSelectedRow() >= 0 && store.groupAt (list.getSelectedRow(), group))
                chooseFile (exportGroupCommand, group);

            break;
        }

        case exportAllCommand:
        case importCommand:
        case mergeCommand:
            // These commands work on the whole store, so the group record stays empty.
            chooseFile (commandId, {});
            break;

        case foreignImportCommand:
            openForeignImport();
            break;

        case syncCommand:
            if (auto* content = findParentComponentOfClass<qcmp_maincontent>())
                if (auto* scheduler = content->getSyncScheduler())
                    scheduler->syncNow();

            break;

        default:
            break;
    }
}

void qcmp_GroupsListBox::openGroupEditor (const group_record& group)
{
    // The overlay belongs to the main content, found among the parents. A view used without one
    // opens no editor.
    auto* content = findParentComponentOfClass<qcmp_maincontent>();

    if (content == nullptr)
        return;

    auto editor = std::make_unique<qcmp_Group> (store, group, QVCallbackFunction::create (groupEditorFinished, this));
    // Taken before the editor is moved away. Moving the pointer leaves the editor where it is, so
    // the reference stays good while the overlay keeps it.
    auto& title = editor->getTitleField();
    content->showOverlay (std::move (editor), 400, 150);

    // Only a field on screen can take the focus (the view may not be on the desktop).
    if (title.isShowing())
        title.grabKeyboardFocus();
}

void qcmp_GroupsListBox::groupEditorFinished (int result, qcmp_GroupsListBox* self)
{
    if (self == nullptr)
        return;

    if (result == qcmp_Group::storedNew || result == qcmp_Group::storedExisting)
    {
        // Must come before the selection below, as the list cannot select a row it has not counted
        // yet.
        self->list.updateContent();
        self->list.repaint();
    }

    // The new group has the highest GID, so it is the last row.
    if (result == qcmp_Group::storedNew)
        self->list.selectRow (self->store.countGroups() - 1);

    // Reached for every result, cancelling included. It comes last because closing the overlay may
    // destroy the editor that is calling back.
    if (auto* content = self->findParentComponentOfClass<qcmp_maincontent>())
        content->closeOverlay();
}

void qcmp_GroupsListBox::openForeignImport()
{
    auto* content = findParentComponentOfClass<qcmp_maincontent>();

    if (content == nullptr)
        return;

    auto dialog = std::make_unique<qcmp_ForeignImport> (store, nullptr);
    // Ownership passes to the overlay, so the completion keeps a plain pointer to read the
    // summary. It does so before foreignImportFinished() closes the overlay, and the joined text
    // is a separate string that remains readable afterwards.
    auto* shown = dialog.get();
    dialog->setCompletion (QVCallbackFunction::create ([safe = juce::WeakReference<qcmp_GroupsListBox> (this), shown] (int result) {
        if (auto* self = safe.get())
            self->foreignImportFinished (result, shown->getSummary().joinIntoString ("\n"));
    }));
    content->showOverlay (std::move (dialog), 640, 440);
}

void qcmp_GroupsListBox::foreignImportFinished (int result, const juce::String& report)
{
    // Any other result has no new groups to show.
    if (result == qcmp_ForeignImport::imported)
        reloadKeepingSelection();

    if (auto* content = findParentComponentOfClass<qcmp_maincontent>())
        content->closeOverlay();

    // Keeps only the part from the first line, after the opening one, that starts with "Skipped":
    // "Added 3\nSkipped 1" is shown as "Skipped 1". Without such a line the whole report appears.
    if (result == qcmp_ForeignImport::imported)
        showInformation (report.fromFirstOccurrenceOf ("\nSkipped", false, false).isNotEmpty()
                             ? "Skipped" + report.fromFirstOccurrenceOf ("\nSkipped", false, false)
                             : report);
}

//==============================================================================
void qcmp_GroupsListBox::chooseFile (int commandId, const group_record& group)
{
    const bool importing = commandId == importCommand || commandId == mergeCommand;
    const auto title = commandId == exportGroupCommand ? "Choose a file to export group..."
                     : commandId == exportAllCommand   ? "Choose a file to export all groups..."
                     : commandId == mergeCommand       ? "Choose a file to merge from..."
                                                       : "Choose a file to import group...";
    const int browserFlags = importing ? juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                       : juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                             | juce::FileBrowserComponent::warnAboutOverwriting;

    // Kept in a member because the chooser must live until its callback has run; a local one would
    // be destroyed as soon as this method returns.
    chooser = std::make_unique<juce::FileChooser> (title, juce::File(), "*", true);
    chooser->launchAsync (browserFlags, [safe = juce::WeakReference<qcmp_GroupsListBox> (this), commandId, group] (const juce::FileChooser& fc) {
        auto* self = safe.get();
        // A cancelled chooser yields an empty file, which ends the matter just like a view that
        // has gone.
        const auto file = fc.getResult();

        if (self == nullptr || file == juce::File())
            return;

        if (commandId == importCommand)
            self->importFrom (file);
        else if (commandId == mergeCommand)
            self->mergeFrom (file);
        else
            self->exportChosen (commandId, group, file);
    });
}

void qcmp_GroupsListBox::exportChosen (int commandId, const group_record& group, const juce::File& chosen)
{
    // Carries its own copies, so it can run at once or after the overwrite question, when this
    // method has long returned.
    auto exportNow = [safe = juce::WeakReference<qcmp_GroupsListBox> (this), commandId, group, chosen] {
        if (auto* self = safe.get())
        {
            if (commandId == exportGroupCommand)
                self->exportGroupTo (group, chosen);
            else
                self->exportAllTo (chosen);
        }
    };

    // Used only to look for an existing file; the export itself is given the chosen name. When
    // both names are equal, the chooser has already asked about overwriting.
    const auto target = exportFileFor (chosen);

    // The chooser asked only about the name typed; with the extension added the
    // export goes to another file, which may be there already.
    if (target == chosen || ! target.exists())
    {
        exportNow();
        return;
    }

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("File already exists")
                             .withMessage ("There's already a file called: " + target.getFullPathName()
                                           + "\n\nAre you sure you want to overwrite it?")
                             .withButton ("Overwrite")
                             .withButton ("Cancel")
                             .withAssociatedComponent (getTopLevelComponent());

    juce::AlertWindow::showAsync (options, [exportNow] (int result) {
        if (result == 1)
            exportNow();
    });
}

void qcmp_GroupsListBox::exportGroupTo (const group_record& group, const juce::File& file)
{
    runExportImport (ExportImportThread::exportGroupKind, group.GID, file);
}

void qcmp_GroupsListBox::exportAllTo (const juce::File& file)
{
    // The -1 is a filler: only the export of a single group reads the GID.
    runExportImport (ExportImportThread::exportAllKind, -1, file);
}

void qcmp_GroupsListBox::importFrom (const juce::File& file)
{
    runExportImport (ExportImportThread::importKind, -1, file);
}

void qcmp_GroupsListBox::mergeFrom (const juce::File& file)
{
    runExportImport (ExportImportThread::mergeKind, -1, file);
}

void qcmp_GroupsListBox::runExportImport (int kind, juce::int64 gid, const juce::File& file)
{
    // A local object is enough, since run() returns only after the work has ended. The same wait
    // keeps the pointer to the store valid for the worker.
    ExportImportThread run (kind, gid, &store, file.getFullPathName());

    // Quitting: nobody is left to read an alert.
    if (run.run() == ModalWork::Outcome::quitting)
        return;

    // Asked before the result, because stopped work can also report a failure and would otherwise
    // be shown as an error.
    if (run.wasCancelled())
    {
        showInformation (kind == ExportImportThread::importKind  ? importCancelledMessage
                         : kind == ExportImportThread::mergeKind ? mergeCancelledMessage
                                                                 : "Export cancelled: no file was written.");
        return;
    }

    const auto outcome = run.getResult();

    if (kind == ExportImportThread::importKind)
    {
        // Reloaded either way: a failed import adds nothing, but costs nothing to show.
        list.updateContent();
        list.repaint();
        showInformation (outcome.wasOk() ? juce::String ("Data import completed")
                                         : importFailureText (run.getImportFailure(), false));
        return;
    }

    if (kind == ExportImportThread::mergeKind)
    {
        // As with an import, the rows are counted again whatever the outcome.
        list.updateContent();
        list.repaint();
        showInformation (outcome.wasOk() ? describeMergeSummary (run.getMergeSummary())
                                         : importFailureText (run.getImportFailure(), true));
        return;
    }

    if (outcome.failed())
        showInformation ("Data export failed: the file could not be written.");
    else
        showInformation (kind == ExportImportThread::exportAllKind ? "Data export completed." : "Data export completed");
}

//==============================================================================
void qcmp_GroupsListBox::paint (juce::Graphics& g)
{
    // The footer is drawn below the list's bottom edge, so this depends on resized() having set
    // the list's height. At width 200 the separators stand at x 174, 148 and 123, beside buttons
    // that start at 175, 148 and 123.
    const auto w = getWidth();
    const auto l = list.getHeight();

    g.setColour (juce::Colour (0xffbfbfbf));
    g.drawRect (0, l + 1, w, footerHeight, 1);
    g.drawVerticalLine (w - 26, (float) (l + 1), (float) (l + 21));
    g.drawVerticalLine (w - 52, (float) (l + 1), (float) (l + 26));
    g.drawVerticalLine (w - 77, (float) (l + 1), (float) (l + 26));
}

void qcmp_GroupsListBox::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The list takes all the height above the footer. The buttons are placed from the right edge,
    // so they stay in that corner when the divider is dragged, and their offsets must match the
    // lines in paint().
    list.setBounds (0, 0, w, h - footerHeight);
    plusButton.setBounds (w - 25, h - 25, 25, 25);
    minusButton.setBounds (w - 52, h - 25, 25, 25);
    settingsButton.setBounds (w - 77, h - 25, 25, 25);
}
