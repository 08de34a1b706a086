// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editors/AutoCompleteEditor.h"
#include "app/style/LookAndFeel.h"
#include "app/editors/SiteIconTable.h"

//==============================================================================
qcmp_ACListBox::qcmp_ACListBox (qcmp_AutoCompleteEditor& o)
    : owner (&o)
{
    list.setModel (this);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::white);
    list.setRowHeight (rowHeight);
    list.getViewport()->setScrollBarThickness (5);
    addAndMakeVisible (list);
}

qcmp_ACListBox::~qcmp_ACListBox()
{
    list.setModel (nullptr);
}

void qcmp_ACListBox::fitToItems()
{
    list.updateContent();

    // The list repaints a row only when its index or selection changes; with as
    // many matches as before, every row would go on showing its old site.
    list.repaint();

    // A dismissed pop-up outlives its dismissal by a moment and may outlive its owner too; the
    // weak pointer is then null and the current width is kept. Three items give a height of 3 * 34
    // = 102.
    auto width = owner != nullptr ? owner->getWidth() : getWidth();
    setBounds (getX(), getY(), width, rowHeight * items.size());
}

int qcmp_ACListBox::getNumRows()
{
    return items.size();
}

void qcmp_ACListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may also paint rows past the last item to fill its area, so the index is checked
    // before the array is read.
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;

    const auto& item = items.getReference (row);
    g.fillAll (selected ? juce::Colour (0xffd6edfa) : juce::Colours::white);

    int x = 1;

    if (item.icon.isValid())
    {
        g.drawImage (item.icon, juce::Rectangle<float> (0.0f, 0.0f, 30.0f, 30.0f));
        x = 34;
    }

    g.setColour (juce::Colour (quorvel_palette::mutedText));
    // 12 points, not 12 pixels: a JUCE font height counts pixels.
    g.setFont (quorvel_laf::regularFont().withPointHeight (12.0f));
    g.drawText (item.text, x, 0, width - x, height, juce::Justification::centredLeft, true);
}

void qcmp_ACListBox::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    choose (row);
}

void qcmp_ACListBox::returnKeyPressed (int row)
{
    choose (row);
}

void qcmp_ACListBox::choose (int row)
{
    // A dismissed pop-up has had its onItemChosen emptied, so a late click or Return on it ends
    // here.
    if (! juce::isPositiveAndBelow (row, items.size()) || ! onItemChosen)
        return;

    // A copy: choosing may clear the items.
    auto item = items[row];
    onItemChosen (item);
}

void qcmp_ACListBox::paint (juce::Graphics& g)
{
    auto shape = [] (juce::Rectangle<float> r) {
        juce::Path p;
        // The radius is held to half the smaller side, so the arcs still fit in a very small
        // pop-up.
        auto corner = juce::jmin (3.0f, r.getWidth() / 2.0f, r.getHeight() / 2.0f);
        p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner,
                               false, false, true, true);
        return p;
    };

    auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff9f9f9f));
    // The grey shape is filled first and the white one, a pixel smaller on each side, over it;
    // what stays visible is a one-pixel border.
    g.fillPath (shape (bounds));
    g.setColour (juce::Colours::white);
    g.fillPath (shape (bounds.reduced (1.0f)));
}

void qcmp_ACListBox::resized()
{
    list.setBounds (3, 1, getWidth() - 4, getHeight() - 4);
}

//==============================================================================
qcmp_AutoCompleteEditor::qcmp_AutoCompleteEditor()
{
    addAndMakeVisible (editor);
    editor.addListener (this);
    editor.addKeyListener (this);
}

qcmp_AutoCompleteEditor::~qcmp_AutoCompleteEditor()
{
    stopTimer();

    // The Desktop outlives this editor, so a listener left registered there would be called on a
    // destroyed object.
    if (listeningToMouse)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);

    if (popup != nullptr)
        popup->removeKeyListener (this);

    popup.reset();
    editor.removeKeyListener (this);
    editor.removeListener (this);
}

void qcmp_AutoCompleteEditor::addItem (const qcmp_ListBoxItem& item)
{
    candidates.add (item);
}

void qcmp_AutoCompleteEditor::resized()
{
    editor.setBounds (getLocalBounds());
}

//==============================================================================
void qcmp_AutoCompleteEditor::showSuggestions()
{
    // Built once per showing. While a pop-up is open, a further call only takes the focus back to
    // the field and restarts the timer.
    if (popup == nullptr)
    {
        popup = std::make_unique<qcmp_ACListBox> (*this);
        popup->setOpaque (true);
        popup->setAlwaysOnTop (true);
        popup->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        // The pop-up is a desktop window, so it needs screen coordinates: the field's own area
        // moved down by its height. The height of 100 is provisional; fitToItems sets the real one
        // but keeps this position.
        popup->setBounds (getScreenBounds().translated (0, getHeight()).withHeight (100));
        popup->setVisible (true);

        popup->onItemChosen = [this] (const qcmp_ListBoxItem& item) {
            editor.setText (item.text, juce::dontSendNotification);
            // This must stay the last step: dismissPopup empties onItemChosen, which holds this
            // very lambda.
            dismissPopup();
        };

        popup->addKeyListener (this);
    }

    if (! listeningToMouse)
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        listeningToMouse = true;
    }

    // Opening a window can take the focus away, so the field claims it back and typing goes on.
    editor.toFront (true);
    startTimer (watchIntervalMs);
}

void qcmp_AutoCompleteEditor::hideSuggestions()
{
    // Unlike dismissPopup alone, this also ends the watching by timer and mouse. The flag keeps
    // the listener from being added or removed twice, so repeated calls do no harm.
    dismissPopup();
    stopTimer();

    if (listeningToMouse)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        listeningToMouse = false;
    }
}

void qcmp_AutoCompleteEditor::dismissPopup()
{
    if (popup == nullptr)
        return;

    // The links back to this editor are cut before the window goes, so the retired list can no
    // longer call into it.
    popup->removeKeyListener (this);
    popup->onItemChosen = nullptr;
    popup->setVisible (false);
    popup->removeFromDesktop();

    // Releasing makes popup null at once, so the next matching keystroke builds a new one. The
    // empty message only carries ownership: the old pop-up is deleted when the message loop
    // discards it. A shared pointer is used because the stored callable must be copyable.
    juce::MessageManager::callAsync ([retired = std::shared_ptr<qcmp_ACListBox> (popup.release())] {});
}

//==============================================================================
void qcmp_AutoCompleteEditor::textEditorTextChanged (juce::TextEditor&)
{
    const auto typed = editor.getText();
    juce::Array<qcmp_ListBoxItem> matches;

    for (const auto& candidate : candidates)
    {
        // Matches anywhere in the text, in the order the candidates were added. An empty field
        // matches each candidate, so clearing it offers the first ten.
        if (candidate.text.containsIgnoreCase (typed))
            matches.add (candidate);

        if (matches.size() >= maxSuggestions)
            break;
    }

    if (matches.isEmpty())
    {
        hideSuggestions();
        return;
    }

    if (popup == nullptr)
        showSuggestions();

    // The items must be in place before fitToItems, which takes both the row count and the height
    // from them.
    popup->items = matches;
    popup->fitToItems();
}

void qcmp_AutoCompleteEditor::textEditorFocusLost (juce::TextEditor&)
{
    // The timer's next tick finishes the rest of hiding.
    if (popup != nullptr && ! focusIsInsidePopup (juce::Component::getCurrentlyFocusedComponent()))
        dismissPopup();
}

bool qcmp_AutoCompleteEditor::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    const bool plain = ! key.getModifiers().isAnyModifierKeyDown();

    // Key listeners run before the field handles the key itself, so returning true keeps it from
    // the field and false lets it through.
    if (origin == &editor)
    {
        if (plain && key.isKeyCode (juce::KeyPress::downKey))
        {
            if (popup != nullptr)
            {
                popup->toFront (true);
                // A row is selected before the list takes the focus, so Return has something to
                // choose straight away.
                popup->getList().selectRow (0);
                popup->getList().grabKeyboardFocus();
            }

            return true;
        }

        // Escape closes open suggestions first; only the next one reaches the dialog.
        if (plain && key.isKeyCode (juce::KeyPress::escapeKey) && popup != nullptr && popup->isVisible())
        {
            hideSuggestions();
            return true;
        }

        // Tab closes the list but is not consumed, so the focus still moves on to the next
        // component.
        if (plain && key.isKeyCode (juce::KeyPress::tabKey))
            hideSuggestions();

        return false;
    }

    if (popup != nullptr && (origin == popup.get() || popup->isParentOf (origin)))
    {
        // Keys the list does not use go on into the field, so typing continues there.
        editor.toFront (true);
        return editor.keyPressed (key);
    }

    return false;
}

void qcmp_AutoCompleteEditor::mouseDown (const juce::MouseEvent& e)
{
    // As a global listener this hears clicks anywhere in the application, so those on the field or
    // its children are sorted out first and leave the list open.
    if (e.eventComponent != this && ! isParentOf (e.eventComponent))
        hideSuggestions();
}

void qcmp_AutoCompleteEditor::timerCallback()
{
    // Switching to another application need not move the focus within this one, so it is tested
    // separately, at most one interval of two seconds late.
    if (! juce::Process::isForegroundProcess())
    {
        hideSuggestions();
        return;
    }

    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // While the focus stays in the field or the list the timer keeps running, even after an item
    // was chosen and the pop-up has gone.
    if (focusIsInside (focused) || (popup != nullptr && focusIsInsidePopup (focused)))
        return;

    hideSuggestions();
}

bool qcmp_AutoCompleteEditor::focusIsInside (juce::Component* focused) const
{
    return focused != nullptr && (focused == this || isParentOf (focused));
}

bool qcmp_AutoCompleteEditor::focusIsInsidePopup (juce::Component* focused) const
{
    // The pop-up is a desktop window and not a child of this component, so focusIsInside cannot
    // cover it.
    return focused != nullptr && popup != nullptr && (focused == popup.get() || popup->isParentOf (focused));
}

//==============================================================================
void addSiteSuggestions (qcmp_AutoCompleteEditor& editor)
{
    for (int i = 0; i < siteIconTableSize; ++i)
    {
        const auto& site = siteIconTable[i];
        qcmp_ListBoxItem item;
        // The id is the site's index in the table, so it leads back to the entry.
        item.id = i;
        item.text = site.name;
        item.icon = juce::ImageCache::getFromMemory (site.icon, (int) site.iconSize);
        editor.addItem (item);
    }
}
