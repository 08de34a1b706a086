// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/events/Callback.h"
#include "app/widgets/SmallImageButton.h"
#include <memory>

//==============================================================================
/** Lays out icon buttons in a grid of four columns of 40-pixel cells. */
class qcmp_ImagesComponent : public juce::Component
{
public:
    static constexpr int columns = 4;
    static constexpr int cellSize = 40;

    explicit qcmp_ImagesComponent (juce::Array<juce::Button*> buttons);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Array<juce::Button*> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_ImagesComponent)
};

//==============================================================================
/**
    The icon picker's pop-up: the group icons of the catalogue in a scrolling grid.
    A click reports the icon as the value of its identifier's last eight hex digits.
*/
class qcmp_IconTable : public juce::Component,
                       public juce::Button::Listener
{
public:
    static constexpr int popupWidth = 188;
    static constexpr int popupHeight = 123;

    explicit qcmp_IconTable (std::unique_ptr<QVCallback> choice);
    ~qcmp_IconTable() override;

    /** The icon buttons, in grid order; each is named after its icon. */
    const juce::OwnedArray<qcmp_SmallImageButton>& getIconButtons() const noexcept { return iconButtons; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    juce::OwnedArray<qcmp_SmallImageButton> iconButtons;
    std::unique_ptr<qcmp_ImagesComponent> grid;
    juce::Viewport viewport;
    std::unique_ptr<QVCallback> choice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_IconTable)
};

//==============================================================================
/** Shows a group's icon; a click opens the icon table below it to choose another. */
class qcmp_IconPickerButton : public juce::Component,
                              public juce::Button::Listener
{
public:
    explicit qcmp_IconPickerButton (const juce::String& iconId);
    ~qcmp_IconPickerButton() override;

    const juce::String& getIconId() const noexcept { return iconId; }
    qcmp_SmallImageButton& getImageButton() noexcept { return imageButton; }

    /** The open icon table, or null. */
    qcmp_IconTable* getPopup() const noexcept { return popup.get(); }
    void openPopup();
    void closePopup();

    /** Takes the catalogue icon whose identifier ends in these eight hex digits. */
    void chooseIcon (juce::uint32 value);

    /** The number an icon identifier stands for in the icon table. */
    static juce::uint32 iconValue (const juce::String& iconId);

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    static void iconChosen (int value, qcmp_IconPickerButton* picker);

    juce::String iconId;
    qcmp_SmallImageButton imageButton;
    std::unique_ptr<qcmp_IconTable> popup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_IconPickerButton)
};
