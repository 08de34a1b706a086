// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include "app/style/ButtonStyle.h"

//==============================================================================
/** The program's colours, as ARGB values. */
namespace quorvel_palette
{
    constexpr juce::uint32 controlBackground = 0xFFE3E3E3;
    constexpr juce::uint32 bevelBorder = 0xFF8C8C8C;
    constexpr juce::uint32 bevelRingTop = 0xFFC9C9C9;
    constexpr juce::uint32 bevelRingBottom = 0xFFE9E9E9;
    constexpr juce::uint32 bevelFaceTop = 0xFFEFEFEF;
    constexpr juce::uint32 bevelFaceBottom = 0xFFFDFDFD;
    constexpr juce::uint32 highlight = 0xFFADD8E6;
    constexpr juce::uint32 comboArrow = 0xFF505050;
    constexpr juce::uint32 accentBlue = 0xFF48A8E9;
    constexpr juce::uint32 lightAccentBlue = 0xFF5BBAED;
    constexpr juce::uint32 labelText = 0xFF333333;
    constexpr juce::uint32 mutedText = 0xFF555555;   // tab titles, list rows, suggestions, ticks
    constexpr juce::uint32 tabOutline = 0xFFCDCDCD;
    constexpr juce::uint32 lightGrey = 0xFFD3D3D3;    // frames and gauge tracks; popup menus at alpha 0.3
    constexpr juce::uint32 renewalDue = 0xFFE07B00;   // the due-for-renewal badge; its cell tint at alpha 0.25
    constexpr juce::uint32 focusMark = 0xFF1F5F99;    // the frame of the control that has the keyboard focus
}

//==============================================================================
/** Top and bottom colours of a text button's outer and inner gradients. */
struct quorvel_button_colours
{
    juce::Colour outerTop, outerBottom, innerTop, innerBottom;
};

//==============================================================================
/**
    The application's look-and-feel: three embedded typefaces, four shared fonts,
    a flat grey bevel look with a blue accent, and text buttons in four styles.

    One instance is owned by the application and made the default; it has to
    exist before the first component and outlive the last one.
*/
class quorvel_laf : public juce::LookAndFeel_V3
{
public:
    quorvel_laf();
    ~quorvel_laf() override;

    //==============================================================================
    /** The shared fonts of the living instance (JUCE's default fonts when there is none). */
    static juce::Font regularFont();   // Open Sans Regular 14
    static juce::Font boldFont();      // Open Sans Bold 14
    static juce::Font monoFont();      // monospaced face 14
    static juce::Font editorFont();    // Open Sans Regular 18

    /** The frame that shows which control has the keyboard focus. */
    static void drawFocusMark (juce::Graphics&, juce::Rectangle<float> area);

    /** Colours of a text button style: red, blue, yellow, anything else grey. */
    static const quorvel_button_colours& buttonColours (quorvel_button_style style);

    /** Draws the bevel box of combo boxes, text editors and tick boxes. */
    static void drawBevelBox (juce::Graphics&, float x, float y, float w, float h,
                              float gradientTop, float gradientBottom,
                              bool enabled, bool highlighted);

    //==============================================================================
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;

    // Text editors
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Alert windows
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;

    /** Alert windows that hand the keyboard back to the window below when they go. */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Popup menus
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>&, const juce::String&) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuUpDownArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getMenuWindowFlags() override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    int getDefaultMenuBarHeight() override;
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                          juce::MenuBarComponent&) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;

    // Combo boxes and labels
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // Sliders
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle, juce::Slider&) override;

    // Tabs
    int getTabButtonSpaceAroundImage() override;
    int getTabButtonOverlap (int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;
    void fillTabButtonShape (juce::TabBarButton&, juce::Graphics&, const juce::Path&,
                             bool isMouseOver, bool isMouseDown) override;

    // Table headers, progress bars, resizer bars
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;
    /** Marks a credentials-table cell whose password is due for renewal: a warm
        tint and a round "!" badge at its right end, so colour is not the only sign. */
    virtual void drawRenewalDueMark (juce::Graphics&, int width, int height);

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;
    void drawStretchableLayoutResizerBar (juce::Graphics&, int w, int h, bool isVerticalBar,
                                          bool isMouseOver, bool isMouseDragging) override;

private:
    //==============================================================================
    juce::Typeface::Ptr regularFace, boldFace, monoFace;
    juce::Font regular, bold, mono, editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (quorvel_laf)
};
