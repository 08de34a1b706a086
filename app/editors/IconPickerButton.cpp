// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editors/IconPickerButton.h"
#include "app/style/LookAndFeel.h"
#include "store/IconCatalogue.h"

//==============================================================================
qcmp_ImagesComponent::qcmp_ImagesComponent (juce::Array<juce::Button*> b)
    : buttons (std::move (b))
{
    // Adding a child does not hand over ownership: the buttons belong to the icon table that made
    // them.
    for (auto* button : buttons)
        addAndMakeVisible (button);

    // Division rounded up, so a partly filled last row still gets its height. With 6 columns, 13
    // buttons would give (13 + 5) / 6 = 3 rows and 12 would give 2.
    const auto rowCount = (buttons.size() + columns - 1) / columns;
    setSize (columns * 42, rowCount * 42);
}

void qcmp_ImagesComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void qcmp_ImagesComponent::resized()
{
    // Fills row by row: the remainder is the column and the quotient the row. With 6 columns,
    // button 8 would sit in column 2 of row 1, both counted from 0.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (cellSize * (i % columns) + 2, cellSize * (i / columns) + 2, cellSize, cellSize);
}

//==============================================================================
qcmp_IconTable::qcmp_IconTable (std::unique_ptr<QVCallback> c)
    : choice (std::move (c))
{
    juce::Array<icon_entry> offered;

    // Entries with a position of 0 or less are left out of the grid, though chooseIcon can still
    // find them.
    for (const auto& entry : iconCatalogue())
        if (entry.pickerPosition > 0)
            offered.add (entry);

    std::sort (offered.begin(), offered.end(),
               [] (const icon_entry& a, const icon_entry& b) { return a.pickerPosition < b.pickerPosition; });

    juce::Array<juce::Button*> buttons;

    for (const auto& offer : offered)
    {
        // The same lookup by name that buttonClicked makes, so the picture shown and the icon
        // chosen come from one entry.
        const auto entry = findIconByName (offer.name);

        // The image cache keeps the decoded picture for the next pop-up.
        auto image = juce::ImageCache::getFromMemory (entry.pngData, entry.pngSize);

        // A picture that cannot be decoded gets no button, and the grid closes up without a gap.
        if (! image.isValid())
            continue;

        auto* button = iconButtons.add (new qcmp_SmallImageButton());
        // The name is the only link from a button back to its icon; buttonClicked reads it.
        button->setName (entry.name);
        const juce::Colour grey (0xff808080);
        // The button keeps its size and the picture is scaled into it with its proportions. Grey
        // is laid over it on hover and press, and 0.4 is the opacity a pixel must exceed to take
        // the mouse.
        button->setImages (false, true, true,
                           image, 1.0f, juce::Colours::transparentBlack,
                           image, 1.0f, grey,
                           image, 1.0f, grey,
                           0.4f);
        button->addListener (this);
        buttons.add (button);
    }

    grid = std::make_unique<qcmp_ImagesComponent> (buttons);
    // False leaves ownership with the grid member; with true the viewport would delete the grid as
    // well.
    viewport.setViewedComponent (grid.get(), false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    setWantsKeyboardFocus (true);
}

qcmp_IconTable::~qcmp_IconTable()
{
    for (auto* button : iconButtons)
        button->removeListener (this);

    // Detaches the grid while both still exist, whichever of them is destroyed first.
    viewport.setViewedComponent (nullptr, false);
}

void qcmp_IconTable::buttonClicked (juce::Button* b)
{
    const auto entry = findIconByName (b->getName());

    if (entry.isEmpty() || choice == nullptr)
        return;

    // The callback carries only an int, so the id travels as its 32-bit value and iconChosen casts
    // it back. A value such as 0x80000001 is negative on the way and comes out unchanged.
    choice->modalStateFinished ((int) qcmp_IconPickerButton::iconValue (entry.id));
}

void qcmp_IconTable::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void qcmp_IconTable::paintOverChildren (juce::Graphics& g)
{
    // Over the viewport, which fills the pop-up.
    g.setColour (juce::Colour (quorvel_palette::lightGrey));
    g.drawRect (getLocalBounds(), 1);
}

void qcmp_IconTable::resized()
{
    viewport.setBounds (getLocalBounds());
}

//==============================================================================
qcmp_IconPickerButton::qcmp_IconPickerButton (const juce::String& id)
    : iconId (id)
{
    if (iconId.isNotEmpty())
    {
        // An unknown id leaves the button without a picture, but iconId keeps it until another
        // icon is chosen.
        const auto entry = findIconById (iconId);

        if (! entry.isEmpty())
            imageButton.setImage (entry.pngData, entry.pngSize);
    }

    addAndMakeVisible (imageButton);
    imageButton.addListener (this);
    // The image button covers the whole component and receives the mouse events itself. Listening
    // to it is what brings them to mouseEnter and mouseExit here.
    imageButton.addMouseListener (this, false);
}

qcmp_IconPickerButton::~qcmp_IconPickerButton()
{
    imageButton.removeMouseListener (this);
    imageButton.removeListener (this);
    // The pop-up is a desktop window, not a child, and its callback points to this picker, so it
    // has to be taken down here.
    closePopup();
}

juce::uint32 qcmp_IconPickerButton::iconValue (const juce::String& id)
{
    // Reads the last eight characters as hex: an id ending in "0000001f" gives 31. Icons whose ids
    // share these eight characters cannot be told apart, and chooseIcon takes the first.
    return (juce::uint32) id.getLastCharacters (8).getHexValue32();
}

void qcmp_IconPickerButton::openPopup()
{
    closePopup();

    popup = std::make_unique<qcmp_IconTable> (QVCallbackFunction::create (iconChosen, this));
    popup->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // The lower left corner in screen coordinates, as the pop-up is placed on the desktop and not
    // inside this component.
    const auto corner = localPointToGlobal (juce::Point<int> (0, getHeight()));
    popup->setBounds (corner.x, corner.y, qcmp_IconTable::popupWidth, qcmp_IconTable::popupHeight);
    popup->setVisible (true);
    popup->grabKeyboardFocus();
}

void qcmp_IconPickerButton::closePopup()
{
    // Makes repeated calls harmless: openPopup, chooseIcon and the destructor all call this
    // without checking first.
    if (popup == nullptr)
        return;

    popup->setVisible (false);
    popup->removeFromDesktop();

    // Deleted later: the call may come from one of the pop-up's own buttons.
    juce::MessageManager::callAsync ([retired = std::shared_ptr<qcmp_IconTable> (popup.release())] {});
}

void qcmp_IconPickerButton::iconChosen (int value, qcmp_IconPickerButton* picker)
{
    if (picker != nullptr)
        picker->chooseIcon ((juce::uint32) value);
}

void qcmp_IconPickerButton::chooseIcon (juce::uint32 value)
{
    for (const auto& entry : iconCatalogue())
    {
        // Where no entry matches, the loop ends with picture and id unchanged, and the pop-up
        // closes all the same.
        if (iconValue (entry.id) == value)
        {
            imageButton.setImage (entry.pngData, entry.pngSize);
            iconId = entry.id;
            break;
        }
    }

    closePopup();
}

void qcmp_IconPickerButton::buttonClicked (juce::Button*)
{
    openPopup();
}

void qcmp_IconPickerButton::paint (juce::Graphics& g)
{
    // The border turns black and 2 pixels wide under the mouse, which is why entering and leaving
    // each ask for a repaint.
    const bool hot = isMouseOverOrDragging (true) || imageButton.isMouseOver (true);
    g.setColour (hot ? juce::Colours::black : juce::Colour (quorvel_palette::lightGrey));
    g.drawRect (getLocalBounds(), hot ? 2 : 1);
}

void qcmp_IconPickerButton::resized()
{
    imageButton.setBounds (getLocalBounds());
}

void qcmp_IconPickerButton::parentHierarchyChanged()
{
    // Taken off the screen with its dialog (replaced, or removed once closed):
    // the grid goes too instead of outliving it on the desktop.
    if (! isShowing())
        closePopup();
}

void qcmp_IconPickerButton::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void qcmp_IconPickerButton::mouseExit (const juce::MouseEvent&)
{
    repaint();
}
