// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editors/Group.h"
#include "app/style/LookAndFeel.h"

qcmp_Group::qcmp_Group (qobj_db& s, const group_record& g, std::unique_ptr<QVCallback> c)
    : iconPicker (g.ICON_ID),
      group (g),
      store (s),
      completion (std::move (c))
{
    heading.setJustificationType (juce::Justification::centredTop);
    addAndMakeVisible (heading);

    titleField.setText (group.TITLE, juce::dontSendNotification);
    addAndMakeVisible (titleField);
    addAndMakeVisible (iconPicker);

    saveButton.style = qcmp_TextButton::Style::blue;
    saveButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    saveButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    for (auto* b : { &saveButton, &cancelButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }

    // Tab goes title, icon, then the buttons left to right, and stays in the dialog.
    titleField.setExplicitFocusOrder (1);
    iconPicker.setExplicitFocusOrder (2);
    cancelButton.setExplicitFocusOrder (3);
    saveButton.setExplicitFocusOrder (4);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

qcmp_Group::~qcmp_Group()
{
    saveButton.removeListener (this);
    cancelButton.removeListener (this);
}

void qcmp_Group::buttonClicked (juce::Button* b)
{
    if (b == &saveButton)
        save();
    else if (b == &cancelButton)
        complete (cancelled);
}

void qcmp_Group::save()
{
    // A second click while the dialog slides away must not store the group twice.
    if (finished)
        return;

    // Not trimmed: a title of spaces is a title.
    if (titleField.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::QuestionIcon,
                                                "Info", "Group title cannot be empty", "Ok", this);
        return;
    }

    group.TITLE = titleField.getText();
    group.ICON_ID = iconPicker.getIconId();

    if (group.GID != 0)
    {
        store.updateGroup (group);
        complete (storedExisting);
    }
    else
    {
        store.insertGroup (group);
        complete (storedNew);
    }
}

void qcmp_Group::complete (int result)
{
    if (finished)
        return;

    finished = true;

    // The grid is a window of its own: it would stay over the view while the
    // dialog slides away, and take clicks meant for the view.
    iconPicker.closePopup();

    if (completion != nullptr)
        completion->modalStateFinished (result);
}

void qcmp_Group::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
    g.setColour (juce::Colour (0xffb3b3b3));
    g.drawRect (getLocalBounds(), 1);
}

void qcmp_Group::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    heading.setBounds (10, 10, w - 20, 30);
    titleField.setBounds (65, 52, w - 75, 25);
    iconPicker.setBounds (10, 40, 50, 50);
    saveButton.setBounds (w - 70, h - 40, 60, 30);
    cancelButton.setBounds (10, h - 40, 60, 30);
}
