// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/view/CredentialsTable.h"
#include "app/view/DeleteConfirmation.h"
#include "app/events/Callback.h"
#include "app/editors/Credential.h"
#include "store/ExportQueries.h"
#include "app/generate/Generator.h"
#include "app/style/LookAndFeel.h"
#include "app/view/MainContent.h"
#include "store/SettingsStore.h"

namespace
{
    // The toolbar strip fills y 0 to 49, and paint() puts its three shadow lines at y 51 to 53.
    // The list area starts at 52, but its outline is inset by 9 and so begins at 61, clear of the
    // shadow.
    constexpr int toolbarHeight = 50;
    constexpr int listTop = 52;
}

//==============================================================================
qcmp_CredentialsTable::qcmp_CredentialsTable (qobj_db& s)
    : scope (&s, -1),
      store (s)
{
    qobj_event::addListener (this);

    table.setModel (this);
    addAndMakeVisible (table);
    table.setRowHeight (25);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xfffafafa));

    // There is no sortable flag. Row numbers double as positions in the store's scope (see
    // readSelected), so the list must keep the order in which the store returns the credentials.
    // Columns can be dragged, which is why cells are told apart by column id and not by place.
    const int columnFlags = juce::TableHeaderComponent::visible
                          | juce::TableHeaderComponent::draggable
                          | juce::TableHeaderComponent::appearsOnColumnMenu;
    auto& header = table.getHeader();
    header.addColumn ("Host", hostColumn, 255, 50, 255, columnFlags);
    header.addColumn ("Account", accountColumn, 265, 50, 265, columnFlags);
    header.addColumn ("Last Renewal", renewalColumn, 150, 50, 150, columnFlags);
    header.addColumn ("Complexity", complexityColumn, 82, 20, 82, columnFlags);
    header.setPopupMenuActive (false);

    auto* viewport = table.getViewport();
    viewport->setScrollBarThickness (7);
    // Vertical bar only. The last two flags still allow scrolling in a direction whose bar is not
    // shown.
    viewport->setScrollBarsShown (true, false, true, true);

    addButton.style = qcmp_TextButton::Style::blue;
    deleteButton.style = qcmp_TextButton::Style::red;
    generateButton.style = qcmp_TextButton::Style::yellow;

    for (auto* b : { &addButton, &deleteButton })
    {
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }

    for (auto* b : { &addButton, &deleteButton, &renewButton, &generateButton })
    {
        addAndMakeVisible (*b);
        // All four start disabled. The group event enables addButton, and selectedRowsChanged
        // enables the other three.
        b->setEnabled (false);
        b->addListener (this);
    }
}

qcmp_CredentialsTable::~qcmp_CredentialsTable()
{
    // Goes first, so that no event reaches a table that is being taken apart.
    qobj_event::removeListener (this);

    for (auto* b : { &addButton, &deleteButton, &renewButton, &generateButton })
        b->removeListener (this);

    // The table keeps a plain pointer to its model, which must not be used once this object's
    // members start to go.
    table.setModel (nullptr);
}

//==============================================================================
void qcmp_CredentialsTable::setGroup (int gid)
{
    // Row n of another group is another credential: a selection never carries over.
    if (gid != currentGroupId)
        table.deselectAllRows();

    // The id and the scope are set before refreshRows, because that call already reloads the rows
    // through getNumRows. The broadcast goes last, when the new group's rows are in place.
    currentGroupId = gid;
    scope = db_scope (&store, gid);
    refreshRows();
    qobj_event::broadcast (qobj_event::EVENT_GROUP_LOADED, juce::String (gid));
}

void qcmp_CredentialsTable::refreshRows()
{
    // Only marks the cached rows as stale. updateContent then asks getNumRows for the count, which
    // runs loadRows. The repaint is needed for changes that leave the number of rows the same.
    rowsLoaded = false;
    table.updateContent();
    table.repaint();
}

void qcmp_CredentialsTable::reloadKeepingSelection()
{
    const auto* selected = rowAt (table.getSelectedRow());
    // The CID is copied out because the reload clears the rows that `selected` points into. 0
    // stands for no selection.
    const auto cid = selected != nullptr ? selected->credential.CID : 0;

    refreshRows();

    if (cid == 0)
        return;

    // The credential may have moved. If CID 7 was in row 2 and a credential above it has gone, it
    // is now found in row 1 and that row is selected.
    for (int i = 0; i < getNumRows(); ++i)
    {
        if (const auto* row = rowAt (i); row != nullptr && row->credential.CID == cid)
        {
            table.selectRow (i);
            return;
        }
    }

    // The credential is no longer in the group. Without this, the old row number could stay
    // selected and stand for a different credential.
    table.deselectAllRows();
}

void qcmp_CredentialsTable::loadRows()
{
    rows.clear();
    // Set before the work is done: if onDueCountChanged asks for rows, it gets the still empty
    // list and does not start a second load.
    rowsLoaded = true;

    // The count covers every group, so it is taken even when none is shown.
    const auto dueBefore = reminder.getDueCount();
    reminder.refresh (store);

    // Reported only when the number differs, so an ordinary reload stays silent.
    if (onDueCountChanged != nullptr && reminder.getDueCount() != dueBefore)
        onDueCountChanged();

    // -1 means that no group is shown. The rows then count as loaded and empty, so they are not
    // queried again until the next refreshRows.
    if (currentGroupId == -1)
        return;

    // Two queries for the whole group instead of two per painted cell: a row's
    // offset and its latest date each cost a scan of their table.
    const auto credentials = credentialsOfGroup (store, currentGroupId);
    const auto renewals = renewalsOfGroup (store, currentGroupId);
    rows.reserve ((size_t) credentials.size());

    for (const auto& credential : credentials)
    {
        Row row { credential, {}, {} };
        auto dates = renewals.find (credential.CID);

        // The last entry of the list is taken as the latest date, so the list has to be in
        // ascending order: of three dates, index 2 is shown. A credential without dates keeps an
        // empty text.
        if (dates != renewals.end() && ! dates->second.isEmpty())
            row.lastRenewal = dates->second[dates->second.size() - 1];

        const auto mark = reminder.markOf (credential.CID);
        row.dueSince = mark.dueSince;
        row.dateNotUnderstood = mark.dateNotUnderstood;

        rows.push_back (std::move (row));
    }
}

const qcmp_CredentialsTable::Row* qcmp_CredentialsTable::rowAt (int row)
{
    // Rows are loaded on first use after refreshRows, whichever of rowAt and getNumRows is called
    // first.
    if (! rowsLoaded)
        loadRows();

    // A row of -1, which is what the table returns for no selection, and a row past the end both
    // give nullptr. The pointer refers into `rows` and is valid only until the next reload.
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? &rows[(size_t) row] : nullptr;
}

bool qcmp_CredentialsTable::readSelected (credential_record& out)
{
    // The selected row number is used directly as the position within the scope. When this returns
    // false, callers must not use `out`.
    const auto selected = table.getSelectedRow();

    if (selected < 0)
        return false;

    // From the store, not the painted copy: buttons act on what is stored now.
    return scope.credentialAt (selected, out);
}

//==============================================================================
int qcmp_CredentialsTable::getNumRows()
{
    if (! rowsLoaded)
        loadRows();

    return (int) rows.size();
}

void qcmp_CredentialsTable::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    // Rows count from 0, so the first is white and the second grey. The selection colour replaces
    // the stripes.
    g.setColour (selected ? juce::Colour (0xffd6edfa)
                          : (row % 2 != 0 ? juce::Colour (0xfff3f3f3) : juce::Colours::white));
    g.fillRect (1, 0, width - 3, height);
}

void qcmp_CredentialsTable::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    const auto* r = rowAt (row);

    if (r == nullptr)
        return;

    if (columnId == complexityColumn)
    {
        // This column shows a gauge in place of text, so the number that getCellText returns for
        // it is not painted.
        paintComplexityGauge (g, r->credential.COMPLEXITY, width, height);
        return;
    }

    // Drawn before the text so that the tint lies under the date. With another look-and-feel the
    // mark is left out and the date still appears.
    if (columnId == renewalColumn && r->dueSince.isNotEmpty())
        if (auto* laf = dynamic_cast<quorvel_laf*> (&getLookAndFeel()))
            laf->drawRenewalDueMark (g, width, height);

    // A date the reminder cannot read: a grey "?" where the due mark would be.
    if (columnId == renewalColumn && r->dateNotUnderstood)
    {
        // In a cell 150 wide and 25 high, d is 14 and the badge sits at x 128, y 5.5, which leaves
        // 8 pixels to the right edge. Lower rows shrink it to the height less 6.
        const auto d = (float) juce::jmin (14, height - 6);
        const juce::Rectangle<float> badge ((float) width - d - 8.0f, ((float) height - d) / 2.0f, d, d);
        g.setColour (juce::Colour (0xff8a8a8a));
        g.fillEllipse (badge);
        g.setColour (juce::Colours::white);
        g.setFont (quorvel_laf::boldFont().withHeight (d - 2.0f));
        g.drawText ("?", badge, juce::Justification::centred, false);
    }

    const auto text = getCellText (row, columnId);
    g.setColour (juce::Colours::black);
    g.setFont (quorvel_laf::regularFont().withHeight (17.0f));
    g.drawText (text, 10, 0, width, height, juce::Justification::centredLeft, true);
}

juce::String qcmp_CredentialsTable::getCellText (int row, int columnId)
{
    const auto* r = rowAt (row);

    if (r == nullptr)
        return {};

    switch (columnId)
    {
        case hostColumn: return r->credential.HOST;
        case accountColumn: return r->credential.ACCOUNT;
        case renewalColumn: return r->lastRenewal;
        case complexityColumn: return juce::String (r->credential.COMPLEXITY);
        default: return {};
    }
}

juce::String qcmp_CredentialsTable::getDueSince (int row)
{
    const auto* r = rowAt (row);
    return r != nullptr ? r->dueSince : juce::String();
}

juce::String qcmp_CredentialsTable::getCellTooltip (int row, int)
{
    // An unreadable date takes precedence over the due text. A row that is not due passes an empty
    // string to tooltipText.
    if (const auto* r = rowAt (row); r != nullptr && r->dateNotUnderstood)
        return qobj_renewal_reminder::notUnderstoodText();

    return qobj_renewal_reminder::tooltipText (getDueSince (row));
}

juce::String qcmp_CredentialsTable::getEmptyHint()
{
    // No group at all is not the same as an empty group; only the latter gets a hint. An empty
    // result tells paintOverChildren to draw nothing.
    if (currentGroupId == -1 || getNumRows() > 0)
        return {};

    // The escaped bytes are an em dash in UTF-8. They need fromUTF8, since JUCE's plain char
    // constructor expects ASCII.
    return juce::String::fromUTF8 ("No credentials in this group yet \xe2\x80\x94 Add new, or import an export file");
}

void qcmp_CredentialsTable::paintOverChildren (juce::Graphics& g)
{
    // The hint is drawn over the children because the table would cover anything that paint() put
    // there.
    const auto hint = getEmptyHint();

    if (hint.isEmpty())
        return;

    auto area = table.getBounds();
    area.removeFromTop (table.getHeader().getHeight());
    g.setColour (juce::Colour (0xff555555));
    g.setFont (quorvel_laf::regularFont().withHeight (16.0f));
    g.drawFittedText (hint, area.reduced (20), juce::Justification::centred, 2);
}

juce::int64 qcmp_CredentialsTable::newestCredentialId()
{
    // Gives 0 for an empty group, which is below the id of any stored credential. It asks the
    // store and not the cached rows, so it is right even when those are stale.
    juce::int64 newest = 0;

    for (const auto& credential : credentialsOfGroup (store, currentGroupId))
        newest = juce::jmax (newest, (juce::int64) credential.CID);

    return newest;
}

void qcmp_CredentialsTable::paintComplexityGauge (juce::Graphics& g, int complexity, int w, int h)
{
    // For a cell of 82 by 25, the track is 66 wide and 17 high, starting at x 8, with a corner
    // radius of 12. jmax keeps the sizes from going negative in very narrow or low cells.
    const auto u = juce::jmax (w - 16, 0);
    const auto v = juce::jmax (h - 8, 0);
    const auto k = (float) (h / 2);

    const auto track = juce::Colour (quorvel_palette::lightGrey).brighter (1.2f);
    g.setColour (track);
    g.fillRoundedRectangle (8.0f, 4.0f, (float) u, (float) v, k);
    g.setColour (track.darker (0.2f));
    g.drawRoundedRectangle (8.0f, 4.0f, (float) u, (float) v, k, 1.0f);

    const juce::Colour base (0xff58baee);
    const auto knob = complexity == 2 ? base.darker (0.2f)
                    : complexity == 3 ? base.darker (0.5f)
                                      : base;

    // The knob is half as long as the track's inside and moves right with the complexity. With u =
    // 66, m is 62 and half is 31, so p is 10, 25 or 41 for complexity 1, 2 or 3. At 3 the knob
    // ends at 72, two pixels before the track's end at 74, matching the gap on the left.
    const auto m = juce::jmax (u - 4, 0);
    const auto half = m / 2;
    const auto d = juce::jmax (v - 4, 0);
    const auto p = complexity == 1 ? 10
                 : complexity == 2 ? half / 2 + 10
                 : complexity == 3 ? m - half + 10
                                   : 0;

    g.setGradientFill (juce::ColourGradient (knob, 0.0f, 0.0f, knob.brighter (0.5f), (float) half, (float) half, true));
    g.fillRoundedRectangle ((float) p, 6.0f, (float) half, (float) d, k);
    g.setColour (knob.brighter (2.0f));
    g.drawRoundedRectangle ((float) p, 6.0f, (float) half, (float) d, k, 2.0f);
}

void qcmp_CredentialsTable::selectedRowsChanged (int)
{
    // Deselecting also arrives here and disables the three buttons again. addButton is left alone,
    // as it depends on the group and not on a row.
    const bool any = table.getNumSelectedRows() > 0;
    deleteButton.setEnabled (any);
    renewButton.setEnabled (any);
    generateButton.setEnabled (any);
}

// The keys and the double-click act like their buttons, and only while those
// could be clicked: nothing happens behind an open dialog.
void qcmp_CredentialsTable::cellDoubleClicked (int, int, const juce::MouseEvent&)
{
    if (generateButton.isEnabled())
        openGenerator (false);
}

void qcmp_CredentialsTable::deleteKeyPressed (int)
{
    if (deleteButton.isEnabled())
        confirmDelete();
}

void qcmp_CredentialsTable::returnKeyPressed (int)
{
    if (generateButton.isEnabled())
        openGenerator (false);
}

//==============================================================================
void qcmp_CredentialsTable::buttonClicked (juce::Button* b)
{
    if (b == &addButton) addCredential();
    else if (b == &deleteButton) confirmDelete();
    else if (b == &renewButton) openGenerator (true);
    else if (b == &generateButton) openGenerator (false);
}

void qcmp_CredentialsTable::addCredential()
{
    credential_record credential;
    credential.COMPLEXITY = 1;
    credential.PLENGTH = 16;
    credential.GID = currentGroupId;
    // 0 marks a record that is not stored yet.
    credential.CID = 0;

    // When this hook is set, it takes the place of the overlay editor, and newestBeforeAdd is left
    // untouched.
    if (onAddCredential)
    {
        onAddCredential (credential);
        return;
    }

    auto* content = findParentComponentOfClass<qcmp_maincontent>();

    if (content == nullptr)
        return;

    // Must be taken before the editor can store anything. credentialEditorFinished looks for a CID
    // above this value to find the new credential.
    newestBeforeAdd = newestCredentialId();
    auto editor = std::make_unique<qcmp_Credential> (store, credential,
                                                     QVCallbackFunction::create (&credentialEditorFinished, this));
    // The reference is taken before the move, because `editor` is empty afterwards. The component
    // itself lives on in the overlay.
    auto& host = editor->getHostField();
    content->showOverlay (std::move (editor), qcmp_Credential::dialogWidth, qcmp_Credential::dialogHeight);

    // Only a field on screen can take the focus (the view may not be on the desktop).
    if (host.isShowing())
        host.grabKeyboardFocus();
}

void qcmp_CredentialsTable::confirmDelete()
{
    credential_record credential;

    if (! readSelected (credential))
        return;

    auto options = deleteConfirmation ("Are you sure to delete " + credential.HOST + " host ?", this);

    // The record is captured now: the selection may move while the question is open.
    juce::AlertWindow::showAsync (options, [safe = juce::WeakReference<qcmp_CredentialsTable> (this), credential] (int result) {
        // The question is answered later, and the table may be gone by then, in which case the
        // weak reference gives null. A result of 0 deletes nothing.
        auto* self = safe.get();

        if (self == nullptr || result == 0)
            return;

        // Not reported: the rows are read back from the store, so a credential
        // that could not be deleted is simply still there.
        juce::ignoreUnused (self->scope.deleteCredential (credential));

        // The row that moves up into its place is not what the user chose.
        self->table.deselectAllRows();
        self->refreshRows();
    });
}

void qcmp_CredentialsTable::openGenerator (bool renew)
{
    credential_record credential;

    if (! readSelected (credential))
        return;

    // This scope is opened with a credential's id, unlike the member `scope`, which is opened with
    // a group's.
    credential.RDATE = db_scope (&store, credential.CID).latestRenewal();
    // The height is worked out before the hook is checked, as both the hook and the overlay need
    // it. The setting counts as on only when its text is exactly "1".
    const auto height = qcmp_Generator::dialogHeight (renew, readSetting (setting_keys::askPasswordOnce) == "1");

    if (onOpenGenerator)
    {
        onOpenGenerator (credential, renew, height);
        return;
    }

    auto* content = findParentComponentOfClass<qcmp_maincontent>();

    if (content == nullptr)
        return;

    // Whatever the result, the overlay closes; a queued picker then comes up.
    auto done = QVCallbackFunction::create ([safe = juce::WeakReference<qcmp_CredentialsTable> (this)] (int) {
        if (auto* self = safe.get())
        {
            // The parent is looked up again when the generator finishes, so no pointer to it has
            // to stay valid in the meantime.
            if (auto* main = self->findParentComponentOfClass<qcmp_maincontent>())
                main->closeOverlay();

            self->refreshRows();
        }
    });

    auto generator = std::make_unique<qcmp_Generator> (store, credential, renew, std::move (done));
    // Kept because the unique_ptr is empty after the move. The initial selection is applied only
    // once the generator is in the overlay.
    auto* shown = generator.get();
    content->showOverlay (std::move (generator), qcmp_Generator::dialogWidth, height);
    shown->applyInitialSelection();
}

void qcmp_CredentialsTable::credentialEditorFinished (int result, qcmp_CredentialsTable* t)
{
    if (t == nullptr)
        return;

    // Made before the overlay closes, so that the check after it can tell whether the table still
    // exists. Nothing of `t` may be touched before that check.
    juce::WeakReference<qcmp_CredentialsTable> safe (t);

    if (auto* content = t->findParentComponentOfClass<qcmp_maincontent>())
        content->closeOverlay();

    if (safe.get() == nullptr)
        return;

    t->refreshRows();

    // A credential just added is the one the user works on next: select it and show it.
    if (result == 0 && t->newestBeforeAdd >= 0)
    {
        // If the newest CID was 12 before the add, the first row with a higher one, such as 13, is
        // selected. In a group that was empty the mark is 0, which is why the condition accepts 0
        // and uses -1 for no add under way.
        for (int row = 0; row < t->getNumRows(); ++row)
        {
            if (const auto* r = t->rowAt (row); r != nullptr && r->credential.CID > t->newestBeforeAdd)
            {
                t->table.selectRow (row, false, true);
                break;
            }
        }
    }

    // Cleared after a cancelled add too, so that a later result cannot select a row by an old
    // mark.
    t->newestBeforeAdd = -1;
}

//==============================================================================
void qcmp_CredentialsTable::eventReceived (const juce::String& payload)
{
    const qobj_event event (payload);

    switch (event.getEid())
    {
        case qobj_event::EVENT_GROUP_SELECTED:
        {
            const auto gid = event.getData().getIntValue();
            // -1 is the id for no group, and nothing can be added without one. setGroup then
            // broadcasts EVENT_GROUP_LOADED, which this switch ignores, so the two events do not
            // chase each other.
            addButton.setEnabled (gid != -1);
            setGroup (gid);
            break;
        }

        case qobj_event::EVENT_SHOW_CREDENTIAL:
        {
            // The store counts a position for any CID, even one of another group,
            // so the row found must be the credential asked for.
            const auto cid = event.getData().getLargeIntValue();
            const auto position = scope.credentialPosition (cid);
            credential_record found;

            // The position is checked before it is used. A credential outside the current group
            // leaves the selection as it is, so its group has to be selected first. The row is
            // scrolled into view, and any other selection is dropped.
            if (position != -1 && scope.credentialAt ((int) position, found) && found.CID == cid)
                table.selectRow ((int) position, false, true);

            break;
        }

        case qobj_event::EVENT_GENERATE_SELECTED:
            // With no row selected, openGenerator returns without opening anything.
            openGenerator (false);
            break;

        default:
            break;
    }
}

//==============================================================================
void qcmp_CredentialsTable::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
    g.setColour (juce::Colour (0xfff5f5f5));
    g.fillRect (0, 0, w, toolbarHeight);

    const juce::uint32 shadow[] = { 0xff909090, 0xffcacaca, 0xffdadada };

    for (int i = 0; i < 3; ++i)
    {
        g.setColour (juce::Colour (shadow[i]));
        g.fillRect (0, 51 + i, w, 1);
    }

    // The fill is inset one pixel more than the outline, which leaves the outline visible.
    // resized() insets the table by 20, so a 10 pixel margin of the fill colour, the same as the
    // list's background, surrounds it.
    const juce::Rectangle<int> frame (0, listTop, w, h - listTop);
    g.setColour (juce::Colour (0xffbfbfbf));
    g.drawRect (frame.reduced (9), 1);
    g.setColour (juce::Colour (0xfffafafa));
    g.fillRect (frame.reduced (10));
}

void qcmp_CredentialsTable::resized()
{
    const auto w = getWidth();
    table.setBounds (juce::Rectangle<int> (0, listTop, w, getHeight() - listTop).reduced (20));
    // The other three are placed from the right edge in steps of 85, which leaves gaps of 5. At a
    // width of 800, deleteButton starts at 705, renewButton at 620 and generateButton at 535.
    addButton.setBounds (12, 10, 80, 30);
    deleteButton.setBounds (w - 95, 10, 80, 30);
    renewButton.setBounds (w - 180, 10, 80, 30);
    generateButton.setBounds (w - 265, 10, 80, 30);
}
