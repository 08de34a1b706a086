// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/style/LookAndFeel.h"
#include "QuorvelAppData.h"

namespace
{
    // The fonts are shared process-wide through the one living instance.
    quorvel_laf* liveInstance = nullptr;

    // Takes 0xAARRGGBB, so a colour written without its leading FF would be fully transparent.
    juce::Colour c (juce::uint32 argb) { return juce::Colour (argb); }

    // Makes a typeface from font data held in memory, so no font file has to be found or
    // installed. The constructor's initialisers call this for the faces and then build the fonts
    // from them, so the faces must be declared before the fonts in the class.
    juce::Typeface::Ptr loadFace (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }
}

//==============================================================================
quorvel_laf::quorvel_laf()
    : regularFace (loadFace (QuorvelAppData::OpenSansRegular_ttf, QuorvelAppData::OpenSansRegular_ttfSize)),
      boldFace (loadFace (QuorvelAppData::OpenSansBold_ttf, QuorvelAppData::OpenSansBold_ttfSize)),
      monoFace (loadFace (QuorvelAppData::JetBrainsMonoRegular_ttf, QuorvelAppData::JetBrainsMonoRegular_ttfSize)),
      regular (juce::Font (regularFace).withHeight (14.0f)),
      bold (juce::Font (boldFace).withHeight (14.0f)),
      mono (juce::Font (monoFace).withHeight (14.0f)),
      editor (juce::Font (regularFace).withHeight (18.0f))
{
    // The static font getters can follow one instance at a time. A second one would replace the
    // first as their source, which this stops in debug builds.
    jassert (liveInstance == nullptr);
    liveInstance = this;

    // Colours the base classes read through findColour.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, c (quorvel_palette::accentBlue));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    // This is what a label finds until it has a colour of its own. drawLabel later writes the same
    // value onto the label itself.
    setColour (juce::Label::textColourId, c (quorvel_palette::labelText));
}

quorvel_laf::~quorvel_laf()
{
    // The pointer is cleared just when it still refers to this object, so destroying an older
    // instance does not take the fonts away from a newer one.
    if (liveInstance == this)
        liveInstance = nullptr;
}

// With no living instance, before start-up or during shutdown, the getters fall back to a JUCE
// font of the same height, so layout code gets matching sizes. They return copies, so a caller may
// change the result without touching the shared font.
juce::Font quorvel_laf::regularFont() { return liveInstance != nullptr ? liveInstance->regular : juce::Font (14.0f); }
juce::Font quorvel_laf::boldFont() { return liveInstance != nullptr ? liveInstance->bold : juce::Font (14.0f, juce::Font::bold); }
juce::Font quorvel_laf::editorFont() { return liveInstance != nullptr ? liveInstance->editor : juce::Font (18.0f); }

juce::Font quorvel_laf::monoFont()
{
    // The fallback passes JUCE's placeholder name for a monospaced font, not a real family, so the
    // platform picks one.
    return liveInstance != nullptr ? liveInstance->mono
                                   : juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain);
}

juce::Typeface::Ptr quorvel_laf::getTypefaceForFont (const juce::Font& font)
{
    // Fonts that ask for the default faces get the embedded ones, so nothing
    // depends on what the machine has installed.
    auto name = font.getTypefaceName();

    // The comparison is with JUCE's placeholder name. A font that names a real family falls
    // through to the base class. Of the style flags only bold matters here: an italic request gets
    // an upright face.
    if (name == juce::Font::getDefaultSansSerifFontName())
        return font.isBold() ? boldFace : regularFace;

    // One monospaced face is loaded, so bold and italic requests get it as well.
    if (name == juce::Font::getDefaultMonospacedFontName())
        return monoFace;

    return LookAndFeel_V3::getTypefaceForFont (font);
}

//==============================================================================
const quorvel_button_colours& quorvel_laf::buttonColours (quorvel_button_style style)
{
    // Computed once: the colour operations are not free and the values never change.
    static const quorvel_button_colours red { c (0xFFEA857C).darker (0.4f), c (0xFFCE4248).darker (0.4f),
                                              c (0xFFE0574B), c (0xFFCA2D32) };
    static const quorvel_button_colours blue { c (0xFF87CDF2).darker (0.4f), c (0xFF5CB0EC).darker (0.4f),
                                               c (quorvel_palette::lightAccentBlue).brighter (0.4f), c (quorvel_palette::accentBlue) };
    // Yellow derives its four shades from a single base. darker (0.4) divides each channel by 1.4,
    // so 255, 219, 77 becomes about 182, 156, 55 for the rim. brighter (0.7) divides the distance
    // to 255 by 1.7, which gives about 255, 234, 150 at the top of the face.
    static const quorvel_button_colours yellow { c (0xFFFFDB4D).darker (0.4f), c (0xFFFFDB4D).darker (0.4f),
                                                 c (0xFFFFDB4D).brighter (0.7f), c (0xFFFFDB4D) };
    // Grey takes its rim shades as written, while the coloured sets darken theirs.
    static const quorvel_button_colours grey { c (0xFFA9A9A9), c (0xFF838383),
                                               c (0xFFFEFEFE), c (0xFFDDDDDD) };
    // The default label shares the grey case, so a number cast to the enum that matches no style
    // still returns a valid reference.
    switch (style)
    {
        case quorvel_button_style::red: return red;
        case quorvel_button_style::blue: return blue;
        case quorvel_button_style::yellow: return yellow;
        case quorvel_button_style::grey:
        default: return grey;
    }
}

// Paints three nested rounded rectangles, each over the last: border, ring and face. gradientTop
// and gradientBottom are positions in the graphics context, not offsets from y. A small box inside
// a taller component can therefore show just the middle part of a gradient that spans the whole
// component, as drawTickBox does.
void quorvel_laf::drawBevelBox (juce::Graphics& g, float x, float y, float w, float h,
                                float gradientTop, float gradientBottom,
                                bool enabled, bool highlighted)
{
    auto border = c (quorvel_palette::bevelBorder);
    auto ringTop = c (quorvel_palette::bevelRingTop);
    auto ringBot = c (quorvel_palette::bevelRingBottom);
    auto faceTop = c (quorvel_palette::bevelFaceTop);
    auto faceBot = c (quorvel_palette::bevelFaceBottom);

    // Border and ring move halfway to the highlight colour and the face keeps its own, so text and
    // ticks drawn on the face stay as readable as before.
    if (highlighted)
    {
        auto light = c (quorvel_palette::highlight);
        border = border.interpolatedWith (light, 0.5f);
        ringTop = ringTop.interpolatedWith (light, 0.5f);
        ringBot = ringBot.interpolatedWith (light, 0.5f);
    }

    // This comes after the highlight blend, so a box that is both highlighted and disabled gets a
    // darkened version of the blended ring. The border is not darkened.
    if (! enabled)
    {
        ringTop = ringTop.darker (0.4f);
        ringBot = ringBot.darker (0.4f);
        faceTop = faceTop.darker (0.4f);
        faceBot = faceBot.darker (0.4f);
    }

    constexpr float radius = 3.0f;

    g.setColour (border);
    g.fillRoundedRectangle (x, y, w, h, radius);

    g.setGradientFill (juce::ColourGradient (ringTop, 0.0f, gradientTop, ringBot, 0.0f, gradientBottom, false));
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f, radius);

    g.setGradientFill (juce::ColourGradient (faceTop, 0.0f, gradientTop, faceBot, 0.0f, gradientBottom, false));
    // The uneven insets make the box look sunken. For a box of 100 x 24 at the origin, the ring
    // fills x 1 to 99 and y 1 to 23, the face x 2 to 99 and y 3 to 23. The ring thus shows as two
    // pixels at the top and one at the left, and not at all at the right or bottom.
    g.fillRoundedRectangle (x + 2.0f, y + 3.0f, w - 3.0f, h - 4.0f, radius);
}

//==============================================================================
void quorvel_laf::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool, bool isButtonDown)
{
    // Plain JUCE buttons, which carry no style, stay grey.
    auto style = quorvel_button_style::grey;

    // The cast goes sideways from juce::Button to an unrelated interface, which works at run time
    // because both are polymorphic. It gives null for a button that does not implement the
    // interface.
    if (auto* own = dynamic_cast<const quorvel_styled_button*> (&button))
        style = own->getButtonStyle();

    // This has to be a copy: buttonColours returns a reference to a shared static set, and the
    // changes below would otherwise stay in it for every later button of that style.
    auto shades = buttonColours (style);

    // A button that cannot be clicked must look so: washed out, whatever its colour.
    if (! button.isEnabled())
        for (auto* shade : { &shades.outerTop, &shades.outerBottom, &shades.innerTop, &shades.innerBottom })
            *shade = shade->withMultipliedSaturation (0.3f).interpolatedWith (c (quorvel_palette::controlBackground), 0.5f);

    // Pressing darkens the face and leaves the rim as it was, so the outline of the button stays
    // steady under the mouse.
    if (isButtonDown)
    {
        shades.innerTop = shades.innerTop.darker (0.4f);
        shades.innerBottom = shades.innerBottom.darker (0.4f);
    }

    auto w = (float) button.getWidth();
    auto h = (float) button.getHeight();

    // The outer shades fill the whole button. The face then covers all but a one-pixel rim of
    // them, so this order cannot be swapped.
    g.setGradientFill (juce::ColourGradient (shades.outerTop, 0.0f, 0.0f, shades.outerBottom, 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    g.setGradientFill (juce::ColourGradient (shades.innerTop, 0.0f, 0.0f, shades.innerBottom, 0.0f, h, false));
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 3.0f);

    if (button.hasKeyboardFocus (false))
        drawFocusMark (g, { 0.0f, 0.0f, w, h });
}

// Shared by the buttons, toggles, text fields, combo boxes and tabs, so that focus looks the same
// on each. Callers draw it last, as later fills would cover it.
void quorvel_laf::drawFocusMark (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Dark enough to show on every button colour and on the grey dialogs.
    g.setColour (juce::Colour (quorvel_palette::focusMark));
    // A stroke lies half on each side of its path. Moving the path in by one pixel makes the
    // two-pixel line cover 0 to 2 pixels inside the area, so the component's clip does not cut it.
    // In an area 100 wide the path runs from 1 to 99.
    g.drawRoundedRectangle (area.reduced (1.0f), 3.0f, 2.0f);
}

juce::Font quorvel_laf::getTextButtonFont (juce::TextButton&, int)
{
    // The height is fixed and the button height passed in is ignored, so labels match across
    // buttons of different sizes.
    return regular.withHeight (17.0f);
}

void quorvel_laf::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                    bool isMouseOverButton, bool isButtonDown)
{
    auto H = (float) button.getHeight();
    auto W = (float) button.getWidth();
    // This size scales the tick box and not the text, which is set to 16 below. For a height of
    // 24, 0.75 * 24 = 18 is capped to 16, the box becomes 17.6 wide and starts at y = 3.2. For a
    // height of 16 the box is 13.2 wide and starts at y = 1.4.
    auto fontSize = juce::jmin (0.75f * H, 16.0f);
    auto tickWidth = 1.1f * fontSize;

    drawTickBox (g, button, 4.0f, (H - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), isMouseOverButton, isButtonDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (regular.withHeight (16.0f));

    // setOpacity changes the current colour, so it must come after setColour, which would reset
    // it.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts five pixels beyond the tick width and ends two pixels before the right edge.
    // With W = 200 and a tick width of 17.6 it runs from 22.6 to 198, before rounding. Up to ten
    // lines are allowed, so long texts wrap in a tall button.
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<float> (tickWidth + 5.0f, 0.0f, W - tickWidth - 7.0f, H).toNearestInt(),
                      juce::Justification::centredLeft, 10);

    if (button.hasKeyboardFocus (false))
        drawFocusMark (g, { 0.0f, 0.0f, W, H });
}

void quorvel_laf::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                               bool ticked, bool isEnabled, bool isMouseOverButton, bool)
{
    // The box sits at the component's left edge; only its vertical place follows y.
    drawBevelBox (g, 0.0f, y, w, h, 0.0f, (float) component.getHeight(), isEnabled, isMouseOverButton);

    if (ticked)
    {
        juce::Path tick;
        // The tick is laid out on a 9 x 9 grid and scaled to the box. A box 17.6 wide gives a
        // factor of about 1.96, so the right-hand tip at x = 6 lands about 11.7 pixels from the
        // tick's origin. The transform is applied to the points before stroking, so the line stays
        // 2.5 thick at any box size.
        tick.startNewSubPath (1.5f, 3.0f);
        tick.lineTo (3.0f, 6.0f);
        tick.lineTo (6.0f, 0.0f);

        g.setColour (juce::Colour (isEnabled ? quorvel_palette::mutedText : 0xFF808080));
        g.strokePath (tick, juce::PathStrokeType (2.5f),
                      juce::AffineTransform::scale (w / 9.0f, h / 9.0f).translated (x - 2.0f, y));
    }
}

//==============================================================================
void quorvel_laf::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    // The bevel box has rounded corners, so the rectangle behind it is filled first. Otherwise the
    // corners would keep whatever was there before.
    g.setColour (c (quorvel_palette::controlBackground));
    g.fillRect (0, 0, width, height);

    // A disabled field does not get the highlight, even if it still holds the keyboard.
    auto focused = textEditor.isEnabled() && textEditor.hasKeyboardFocus (false);
    drawBevelBox (g, 0.0f, 0.0f, (float) width, (float) height, 0.0f, (float) height, textEditor.isEnabled(), focused);
}

void quorvel_laf::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& field)
{
    // A read-only field that has the keyboard keeps the highlighted bevel from
    // fillTextEditorBackground but gets no focus mark, since typing does nothing there. Passing
    // true also counts focus held by a child component.
    if (field.isEnabled() && field.hasKeyboardFocus (true) && ! field.isReadOnly())
        drawFocusMark (g, { 0.0f, 0.0f, (float) width, (float) height });
}

//==============================================================================
void quorvel_laf::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    auto w = (float) alert.getWidth();
    auto h = (float) alert.getHeight();

    // White at both ends is the result for alerts without an icon: the gradient below then comes
    // out as plain white, so it needs no separate case.
    juce::Colour top (juce::Colours::white), bottom (juce::Colours::white);

    switch (alert.getAlertType())
    {
        case juce::MessageBoxIconType::WarningIcon:
            top = c (0xFFE0574B);
            bottom = c (0xFFCA2D32);
            break;
        // Questions and information share the yellow gradient, so the colour sets warnings apart
        // but does not tell these two from each other.
        case juce::MessageBoxIconType::QuestionIcon:
        case juce::MessageBoxIconType::InfoIcon:
            top = c (0xFFF8D973);
            bottom = c (0xFFFBD058);
            break;
        case juce::MessageBoxIconType::NoIcon:
        default:
            break;
    }

    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, h, false));
    g.fillRect (0.0f, 0.0f, w, h);

    textLayout.draw (g, textArea.toFloat());

    // The frame comes after the gradient and the text. At half opacity it takes on some of the
    // colour beneath it, so one grey serves the red, yellow and white alerts.
    g.setColour (juce::Colour (0xFF808080).withAlpha (0.5f));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight(), 1);
}

// The flags ask for a shadow and for no native title bar, so the background and frame drawn above
// are the window's whole look.
int quorvel_laf::getAlertBoxWindowFlags() { return juce::ComponentPeer::windowHasDropShadow; }
int quorvel_laf::getAlertWindowButtonHeight() { return 28; }

namespace
{
    /** An alert window of its own on the desktop takes the X keyboard; when it goes, a
        window manager would hand it back to the window below. Without one (or with one
        that does not) the field that had the keyboard looks focused but takes no keys
        until another part of the window is clicked, so the alert hands it back itself. */
    class keyboard_returning_alert : public juce::AlertWindow
    {
    public:
        // Remembers the window to return to. This has to happen during construction, because once
        // the alert is shown, the focused component may be one of its own buttons.
        keyboard_returning_alert (const juce::String& title, const juce::String& message,
                                  juce::MessageBoxIconType iconType, juce::Component* associated)
            : juce::AlertWindow (title, message, iconType, associated)
        {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            // The focused component tells best where the user was typing. The associated component
            // is the substitute when nothing in this application has the keyboard, and it may be
            // null as well.
            auto* below = focused != nullptr ? focused : associated;
            // Keyboard focus on the desktop belongs to a native window, and the top-level
            // component is the one that owns it.
            returnTo = below != nullptr ? below->getTopLevelComponent() : nullptr;
        }

        ~keyboard_returning_alert() override
        {
            // The pointer is null if the window was deleted while the alert was open. isShowing
            // rules out a window that has been hidden or minimised meanwhile, so closing an alert
            // does not disturb it.
            if (returnTo != nullptr && returnTo != this && returnTo->isShowing())
                if (auto* peer = returnTo->getPeer())
                    peer->grabFocus();
        }

    private:
        // A SafePointer turns null when its component is deleted. A plain pointer could dangle
        // here, as an alert may outlive the window it was opened from.
        juce::Component::SafePointer<juce::Component> returnTo;
    };
}

// The new window is returned as a plain pointer and passes to the caller, who has to delete it.
// Its buttons return 1 for the first choice, 2 for a middle one and 0 for the last or only one, so
// Escape gives 0 in each of the layouts below.
juce::AlertWindow* quorvel_laf::createAlertWindow (const juce::String& title, const juce::String& message,
                                                   const juce::String& button1, const juce::String& button2,
                                                   const juce::String& button3, juce::MessageBoxIconType iconType,
                                                   int numButtons, juce::Component* associatedComponent)
{
    // LookAndFeel_V2's buttons and keys, on a window that gives the keyboard back.
    auto* alert = new keyboard_returning_alert (title, message, iconType, associatedComponent);

    if (numButtons == 1)
    {
        // With a single button there is nothing to choose, so Escape and Return both close the
        // alert with 0.
        alert->addButton (button1, 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
    }
    else
    {
        // The first letter of each label works as a shortcut, in lower case because that is how an
        // unshifted key arrives. "Save" and "Cancel" react to s and c.
        const juce::KeyPress shortcut1 ((int) juce::CharacterFunctions::toLowerCase (button1[0]), 0, 0);
        juce::KeyPress shortcut2 ((int) juce::CharacterFunctions::toLowerCase (button2[0]), 0, 0);

        // Labels with the same first letter would compete for one key. With "Delete" and
        // "Discard", d stays with the first button and the second gets an empty key press, which
        // leaves it to the mouse and its other key.
        if (shortcut1 == shortcut2)
            shortcut2 = juce::KeyPress();

        if (numButtons == 2)
        {
            // Return takes the first choice and Escape the second, besides their letters.
            alert->addButton (button1, 1, juce::KeyPress (juce::KeyPress::returnKey), shortcut1);
            alert->addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey), shortcut2);
        }
        else if (numButtons == 3)
        {
            // With three choices none is bound to Return. The third has Escape and no letter
            // shortcut.
            alert->addButton (button1, 1, shortcut1);
            alert->addButton (button2, 2, shortcut2);
            alert->addButton (button3, 0, juce::KeyPress (juce::KeyPress::escapeKey));
        }
    }

    return alert;
}
// withHeight returns a changed copy, so the shared bold and regular fonts keep their own height.
juce::Font quorvel_laf::getAlertWindowTitleFont() { return bold.withHeight (22.0f); }
juce::Font quorvel_laf::getAlertWindowMessageFont() { return regular.withHeight (18.0f); }
juce::Font quorvel_laf::getAlertWindowFont() { return regular.withHeight (16.0f); }

//==============================================================================
void quorvel_laf::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (c (quorvel_palette::lightGrey).withAlpha (0.3f));
}

void quorvel_laf::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                     bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Separators and items that are not highlighted look as in the base class. Beyond this return
    // the item is highlighted and not a separator, and the textColour argument is no longer used.
    if (isSeparator || ! isHighlighted)
    {
        LookAndFeel_V3::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked,
                                           hasSubMenu, text, shortcutKeyText, icon, textColour);
        return;
    }

    // A highlighted item is accent blue with white text, whatever the menu asks for.
    auto r = area.reduced (1);
    g.setColour (c (quorvel_palette::accentBlue));
    g.fillRect (r);
    g.setColour (juce::Colours::white);

    // Set after the colour and before any drawing, so the text, tick and submenu arrow of an
    // inactive item all fade together.
    if (! isActive)
        g.setOpacity (0.3f);

    auto font = getPopupMenuFont();
    // The font may take up the item height divided by 1.3. An item 20 high allows about 15.4, so
    // the menu font of 18 shrinks to that. One 24 high allows about 18.5 and keeps 18.
    auto maxFontHeight = (float) area.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // Each removeFrom call cuts a strip off r, so the order decides the layout: icon at the left,
    // arrow at the right, text in what remains. For an item 24 high, r is 22 high, the strip is 22
    // * 5 / 4 = 27 wide in whole numbers, and the icon gets 21 x 16.
    auto iconArea = r.removeFromLeft ((r.getHeight() * 5) / 4).reduced (3).toFloat();

    // The icon and the tick share one place, so a ticked item that has an icon shows just the
    // icon.
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    if (hasSubMenu)
    {
        // The arrow takes its size from the unshrunk menu font, so it does not follow the
        // reduction made for low items.
        auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        // Cutting the strip off r here also keeps the text clear of the arrow.
        auto x = (float) r.removeFromRight ((int) arrowH).getX();
        auto halfH = (float) r.getCentreY();

        juce::Path p;
        p.addTriangle (x, halfH - arrowH * 0.5f, x, halfH + arrowH * 0.5f, x + arrowH * 0.6f, halfH);
        g.fillPath (p);
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // A copy, so that shrinking the shortcut leaves the item's font alone. At a font height of
        // 18 the shortcut is drawn at 13.5.
        auto f2 = font;
        f2.setHeight (f2.getHeight() * 0.75f);
        f2.setHorizontalScale (0.95f);
        g.setFont (f2);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void quorvel_laf::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    LookAndFeel_V3::drawPopupMenuSectionHeader (g, area, sectionName);
}

// drawPopupMenuItem and the base's size calculation both rely on this, so a new height changes the
// width and height of the menus as well as their text.
juce::Font quorvel_laf::getPopupMenuFont() { return regular.withHeight (18.0f); }

void quorvel_laf::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    LookAndFeel_V3::drawPopupMenuUpDownArrow (g, width, height, isScrollUpArrow);
}

void quorvel_laf::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                             int& idealWidth, int& idealHeight)
{
    // The base measures with getPopupMenuFont(), which is ours.
    LookAndFeel_V3::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

int quorvel_laf::getMenuWindowFlags() { return juce::ComponentPeer::windowHasDropShadow; }

void quorvel_laf::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool isMouseOverBar,
                                         juce::MenuBarComponent& bar)
{
    LookAndFeel_V3::drawMenuBarBackground (g, width, height, isMouseOverBar, bar);
}

// getMenuBarFont takes its size from the bar's height: a bar of 24 gives text 16.8 high.
int quorvel_laf::getDefaultMenuBarHeight() { return 24; }

int quorvel_laf::getMenuBarItemWidth (juce::MenuBarComponent& bar, int itemIndex, const juce::String& itemText)
{
    // The base measures the text with getMenuBarFont, so the item widths follow the font chosen
    // there.
    return LookAndFeel_V3::getMenuBarItemWidth (bar, itemIndex, itemText);
}

juce::Font quorvel_laf::getMenuBarFont (juce::MenuBarComponent& bar, int, const juce::String&)
{
    return regular.withHeight ((float) bar.getHeight() * 0.7f);
}

void quorvel_laf::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex,
                                   const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen,
                                   bool isMouseOverBar, juce::MenuBarComponent& bar)
{
    LookAndFeel_V3::drawMenuBarItem (g, width, height, itemIndex, itemText, isMouseOverItem, isMenuOpen,
                                     isMouseOverBar, bar);
}

juce::Component* quorvel_laf::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    return LookAndFeel_V3::getParentComponentForMenuOptions (options);
}

//==============================================================================
void quorvel_laf::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // Fills the corners that the rounded bevel box leaves open.
    g.fillAll (c (quorvel_palette::controlBackground));
    // The highlight is switched off for a combo box, so hovering and focus do not change the
    // bevel. Focus shows through the mark drawn at the end.
    drawBevelBox (g, 0.0f, 0.0f, (float) width, (float) height, 0.0f, (float) height, box.isEnabled(), false);

    auto bx = (float) buttonX, by = (float) buttonY, bw = (float) buttonW, bh = (float) buttonH;

    juce::Path arrow;
    // The points are fractions of the button area, so the arrow grows with it. A 20 x 20 button at
    // (100, 0) has its tip at (110, 13) and its upper edge from 106 to 114 at y = 7: it points
    // down.
    arrow.addTriangle (bx + 0.5f * bw, by + 0.65f * bh,
                       bx + 0.7f * bw, by + 0.35f * bh,
                       bx + 0.3f * bw, by + 0.35f * bh);

    g.setColour (c (quorvel_palette::comboArrow).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.fillPath (arrow);

    g.setColour (c (quorvel_palette::bevelRingTop));
    // A divider between text and arrow, kept two pixels away from the top and bottom of the
    // button.
    g.drawLine (bx, by + 2.0f, bx, by + bh - 2.0f);

    // true is needed because the keyboard may be held by the text field inside the box instead of
    // the box itself.
    if (box.hasKeyboardFocus (true))
        drawFocusMark (g, { 0.0f, 0.0f, (float) width, (float) height });
}

// Replaces the text colour set on the label unless that colour is fully transparent, so a label
// cannot keep a visible colour of its own under this look-and-feel. Setting a colour during
// painting does not cause endless repaints, because JUCE reports a change only when the value
// differs, which it no longer does the second time.
void quorvel_laf::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Labels made invisible on purpose (JUCE's alert windows carry one for
    // screen readers over the drawn message) stay invisible.
    if (! label.findColour (juce::Label::textColourId).isTransparent())
        label.setColour (juce::Label::textColourId, c (quorvel_palette::labelText));

    LookAndFeel_V3::drawLabel (g, label);
}

juce::Font quorvel_laf::getLabelFont (juce::Label&) { return regular.withHeight (17.0f); }

//==============================================================================
void quorvel_laf::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    auto knob = c (quorvel_palette::lightAccentBlue);

    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearVertical)
    {
        // The radius is at most 7 and otherwise half the smaller side, so the knob fits a thin
        // slider. An area of 200 x 20 gives 7, one of 200 x 10 gives 5.
        auto r = juce::jmin ((float) width * 0.5f, juce::jmin ((float) height * 0.5f, 7.0f));
        // sliderPos is already a pixel position along the slider's direction. The other coordinate
        // is the middle of the area.
        auto kx = style == juce::Slider::LinearVertical ? (float) x + (float) width * 0.5f : sliderPos;
        auto ky = style == juce::Slider::LinearVertical ? sliderPos : (float) y + (float) height * 0.5f;

        g.setColour (knob);
        g.fillEllipse (kx - r, ky - r, 2.0f * r, 2.0f * r);
        g.setColour (knob.darker (1.0f));
        g.drawEllipse (kx - r, ky - r, 2.0f * r, 2.0f * r, 0.3f);
        return;
    }

    // Two- and three-value sliders: the base's pointers in the knob colour.
    auto sliderRadius = (float) (getSliderThumbRadius (slider) - 2);
    // A disabled slider loses the outline of its thumbs, while their fill colour stays.
    auto outline = slider.isEnabled() ? 0.3f : 0.0f;

    // The sphere marks the current value of a three-value slider. The next chain of conditions is
    // separate on purpose: those styles need the two pointers for minimum and maximum as well.
    if (style == juce::Slider::ThreeValueVertical)
        drawGlassSphere (g, (float) x + (float) width * 0.5f - sliderRadius, sliderPos - sliderRadius,
                         sliderRadius * 2.0f, knob, outline);
    else if (style == juce::Slider::ThreeValueHorizontal)
        drawGlassSphere (g, sliderPos - sliderRadius, (float) y + (float) height * 0.5f - sliderRadius,
                         sliderRadius * 2.0f, knob, outline);

    if (style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical)
    {
        // Caps the offset of the maximum pointer at 0.4 of the width, which matters in narrow
        // sliders.
        auto sr = juce::jmin (sliderRadius, (float) width * 0.4f);
        // The minimum pointer stands left of the centre line and the maximum pointer right of it,
        // so they do not hide each other when the values meet. With x = 0, a width of 40 and a
        // radius of 6, they cover 8 to 20 and 20 to 32. The jmax and jmin hold them at the edges
        // of a slider too narrow for both.
        drawGlassPointer (g, juce::jmax (0.0f, (float) x + (float) width * 0.5f - sliderRadius * 2.0f),
                          minSliderPos - sliderRadius, sliderRadius * 2.0f, knob, outline, 1);
        drawGlassPointer (g, juce::jmin ((float) x + (float) width - sliderRadius * 2.0f, (float) x + (float) width * 0.5f),
                          maxSliderPos - sr, sliderRadius * 2.0f, knob, outline, 3);
    }
    else if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        auto sr = juce::jmin (sliderRadius, (float) height * 0.4f);
        // The same arrangement turned: the minimum pointer sits above the middle line and the
        // maximum pointer below it.
        drawGlassPointer (g, minSliderPos - sr,
                          juce::jmax (0.0f, (float) y + (float) height * 0.5f - sliderRadius * 2.0f),
                          sliderRadius * 2.0f, knob, outline, 2);
        drawGlassPointer (g, maxSliderPos - sliderRadius,
                          juce::jmin ((float) y + (float) height - sliderRadius * 2.0f, (float) y + (float) height * 0.5f),
                          sliderRadius * 2.0f, knob, outline, 4);
    }
}

//==============================================================================
int quorvel_laf::getTabButtonSpaceAroundImage() { return 4; }
// Neighbouring tabs overlap by about a third of the bar's depth, and by at least one pixel: a
// depth of 30 gives 11.
int quorvel_laf::getTabButtonOverlap (int tabDepth) { return tabDepth / 3 + 1; }

void quorvel_laf::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    juce::Path shape;
    createTabButtonShape (button, shape, isMouseOver, isMouseDown);

    auto active = button.getActiveArea();
    // The shape is built from the origin, whereas the active area may start further in because of
    // the space around the tab. Moving the shape brings it to where it has to be painted.
    shape.applyTransform (juce::AffineTransform::translation ((float) active.getX(), (float) active.getY()));

    // The shadow goes first, so that the tab's own fill covers all of it but the rim.
    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 2, { 0, 1 }).drawForPath (g, shape);

    fillTabButtonShape (button, g, shape, isMouseOver, isMouseDown);
    drawTabButtonText (button, g, isMouseOver, isMouseDown);

    if (button.hasKeyboardFocus (false))
        drawFocusMark (g, active.toFloat());
}

void quorvel_laf::drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    auto area = button.getTextArea().toFloat();
    auto length = area.getWidth();
    auto depth = area.getHeight();

    // From here on, length runs along the text and depth across it. In a vertical bar a text area
    // 30 wide and 120 high gives a length of 120 and a depth of 30, so the font height below still
    // follows the thickness of the tab.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);

    auto font = (button.isFrontTab() ? bold : regular).withHeight (depth * 0.6f);
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AffineTransform t;

    switch (button.getTabbedButtonBar().getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            // A quarter turn to the left makes the text read upwards, so it has to start from the
            // bottom left corner of the area.
            t = t.rotated (juce::MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            // A quarter turn to the right makes the text read downwards, starting from the top
            // right corner.
            t = t.rotated (juce::MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
        default:
            t = t.translated (area.getX(), area.getY());
            break;
    }

    auto colour = button.isFrontTab() ? juce::Colours::white : c (quorvel_palette::mutedText);
    // Being disabled outweighs the mouse: such a tab stays at 0.3 even when hovered, while an
    // enabled one goes from 0.8 to 1.0.
    auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;

    g.setColour (colour.withMultipliedAlpha (alpha));
    g.setFont (font);
    g.addTransform (t);
    // The cast applies to depth before the division, so the line limit is a whole number: a depth
    // of 30 allows two lines, and anything below 24 allows one.
    g.drawFittedText (button.getButtonText().trim(), 0, 0, (int) length, (int) depth,
                      juce::Justification::centred, juce::jmax (1, (int) depth / 12));
}

// Intentionally empty: whatever lies behind the bar stays visible between the tabs.
void quorvel_laf::drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&)
{
}

void quorvel_laf::drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h)
{
    auto shadowColour = juce::Colours::black.withAlpha (bar.isEnabled() ? 0.25f : 0.15f);
    auto fw = (float) w, fh = (float) h;

    juce::Rectangle<int> shadowRect, line;
    // Both points start at the origin and are set by the switch below. The colour fades to the
    // same black with no opacity, so no other tint appears on the way.
    juce::ColourGradient gradient (shadowColour, 0.0f, 0.0f, shadowColour.withAlpha (0.0f), 0.0f, 0.0f, false);

    switch (bar.getOrientation())
    {
        // The shadow lies along the side that touches the page, which is the right side for tabs
        // at the left. It is darkest at that edge and fades over a fifth of the bar: with w = 30
        // it covers x 24 to 30, and the line takes the last column, 29.
        case juce::TabbedButtonBar::TabsAtLeft:
            gradient.point1 = { fw, 0.0f };
            gradient.point2 = { fw * 0.8f, 0.0f };
            shadowRect.setBounds ((int) (fw * 0.8f), 0, w - (int) (fw * 0.8f), h);
            line.setBounds (w - 1, 0, 1, h);
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            gradient.point1 = { 0.0f, 0.0f };
            gradient.point2 = { fw * 0.2f, 0.0f };
            shadowRect.setBounds (0, 0, (int) (fw * 0.2f), h);
            line.setBounds (0, 0, 1, h);
            break;
        case juce::TabbedButtonBar::TabsAtBottom:
            gradient.point1 = { 0.0f, 0.0f };
            gradient.point2 = { 0.0f, fh * 0.2f };
            shadowRect.setBounds (0, 0, w, (int) (fh * 0.2f));
            line.setBounds (0, 0, w, 1);
            break;
        // Tabs at the top touch the page with their lower edge, so the shadow rises from there.
        // With h = 30 it runs from y = 30 up to 24, and the line is at y = 29.
        case juce::TabbedButtonBar::TabsAtTop:
        default:
            gradient.point1 = { 0.0f, fh };
            gradient.point2 = { 0.0f, fh * 0.8f };
            shadowRect.setBounds (0, (int) (fh * 0.8f), w, h - (int) (fh * 0.8f));
            line.setBounds (0, h - 1, w, 1);
            break;
    }

    g.setGradientFill (gradient);
    // The bounds were cut to whole pixels, so one extra pixel on each side prevents a gap at the
    // edge of the fade.
    g.fillRect (shadowRect.expanded (1));

    g.setColour (c (quorvel_palette::tabOutline).withMultipliedAlpha (bar.isEnabled() ? 1.0f : 0.5f));
    // Drawn after the shadow to stay crisp. It separates the page from the tabs behind the front
    // one.
    g.fillRect (line);
}

void quorvel_laf::fillTabButtonShape (juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path,
                                      bool, bool)
{
    auto front = button.isFrontTab();
    auto w = (float) button.getWidth(), h = (float) button.getHeight();

    // The front tab uses the same two blues as the face of a blue button and ignores the colour
    // set for the tab. The others show their own colour, slightly see-through.
    if (front)
        g.setGradientFill (juce::ColourGradient (c (quorvel_palette::lightAccentBlue).brighter (0.4f), w * 0.5f, 0.0f,
                                                 c (quorvel_palette::accentBlue), w * 0.5f, h, false));
    else
        g.setColour (button.getTabBackgroundColour().withMultipliedAlpha (0.9f));

    g.fillPath (path);

    g.setColour (c (quorvel_palette::tabOutline).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // A thicker outline lifts the front tab from its neighbours.
    g.strokePath (path, juce::PathStrokeType (front ? 1.0f : 0.5f));
}

//==============================================================================
void quorvel_laf::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent&)
{
    g.fillAll (juce::Colours::white);
}

void quorvel_laf::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                         int, int width, int height, bool, bool, int columnFlags)
{
    // Leaves one pixel free at each side, so the white header background shows as a gap between
    // columns.
    juce::Rectangle<int> area (1, 0, width - 2, height);

    // Combines both directions, so that one test finds out whether the table is sorted by this
    // column.
    constexpr int sortedFlags = juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards;

    if ((columnFlags & sortedFlags) != 0)
    {
        juce::Path arrow;
        // Sorting forwards puts the apex at a negative y, which is up on the screen; sorting
        // backwards points it down. The size does not matter, since the shape is scaled to fit
        // when it is filled.
        arrow.addTriangle (0.0f, 0.0f,
                           0.5f, (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0 ? -0.8f : 0.8f,
                           1.0f, 0.0f);

        g.setColour (juce::Colour (0x99000000));
        // removeFromRight also shortens area, so the box and the title below end before the arrow.
        // At a height of 24 the arrow gets a strip 12 wide, reduced to 8 x 20. Computing body
        // before this step would paint the box over the arrow.
        g.fillPath (arrow, arrow.getTransformToScaleToFit (area.removeFromRight (height / 2).reduced (2).toFloat(), true));
    }

    // The top two pixels stay white.
    auto body = area.withTrimmedTop (2);
    g.setColour (c (0xFFEDEDED));
    g.fillRect (body);
    g.setColour (c (0xFFE6E6E6).darker (0.1f));
    g.drawRect (body, 1);

    g.setColour (c (0xFF666666));
    g.setFont (juce::Font ((float) height * 0.5f, juce::Font::bold));
    g.drawFittedText (columnName, body.withTrimmedLeft (4), juce::Justification::centredLeft, 1);
}

void quorvel_laf::drawRenewalDueMark (juce::Graphics& g, int width, int height)
{
    // The tint is a quarter opaque, so what the cell showed before remains readable if this is
    // drawn over it.
    const auto cell = juce::Rectangle<int> (width, height).reduced (2, 2).toFloat();
    g.setColour (juce::Colour (quorvel_palette::renewalDue).withAlpha (0.25f));
    g.fillRoundedRectangle (cell, 3.0f);

    // The badge is 14 wide at most and leaves three pixels above and below in a low row. A cell of
    // 200 x 30 gives d = 14 with the badge at (178, 8); a height of 16 gives d = 10.
    const auto d = (float) juce::jmin (14, height - 6);
    const juce::Rectangle<float> badge ((float) width - d - 8.0f, ((float) height - d) / 2.0f, d, d);
    g.setColour (juce::Colour (quorvel_palette::renewalDue));
    g.fillEllipse (badge);

    g.setColour (juce::Colours::white);
    // The sign is two pixels smaller than the badge, so it stays inside the circle.
    g.setFont (boldFont().withHeight (d - 2.0f));
    g.drawText ("!", badge, juce::Justification::centred, false);
}

void quorvel_laf::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                   double progress, const juce::String& textToShow)
{
    auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    auto foreground = c (quorvel_palette::accentBlue);

    g.fillAll (background);

    // Values from 0 up to but not including 1 are real progress. Anything else, 1.0 and negative
    // numbers included, shows the moving stripes.
    if (progress >= 0.0 && progress < 1.0)
    {
        // One pixel is kept free on each side, so the full length is width - 2. At a width of 200
        // and a progress of 0.5 the bar is 99 long.
        drawGlassLozenge (g, 1.0f, 1.0f, (float) juce::jlimit (0.0, width - 2.0, progress * (width - 2.0)),
                          (float) (height - 2), foreground, 0.5f, 0.0f, true, true, true, true);
    }
    else
    {
        // Indeterminate: moving stripes.
        const int stripeWidth = height * 2;
        // The pattern moves one pixel to the left every 15 ms. It repeats after one stripe width,
        // so the jump back to 0 is not visible: a bar 20 high has a period of 40 pixels and takes
        // 600 ms for it.
        const int position = (int) (juce::Time::getMillisecondCounter() / 15) % juce::jmax (1, stripeWidth);

        juce::Path p;

        // Each stripe fills half a period and leans: in a bar 20 high, the one at x = 0 runs from
        // 0 to 20 at the top and from -20 to 0 at the bottom. The loop goes one period past the
        // right edge because the lower ends lie further left and would otherwise leave that corner
        // empty.
        for (auto x = (float) -position; x < (float) (width + stripeWidth); x += (float) stripeWidth)
            p.addQuadrilateral (x, 0.0f, x + (float) stripeWidth * 0.5f, 0.0f,
                                x, (float) height, x - (float) stripeWidth * 0.5f, (float) height);

        juce::Image stripes (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);

        {
            // The inner block ends this context before the image is used as a fill, so its drawing
            // is complete by then.
            juce::Graphics g2 (stripes);
            drawGlassLozenge (g2, 1.0f, 1.0f, (float) (width - 2), (float) (height - 2), foreground,
                              0.5f, 0.0f, true, true, true, true);
        }

        // The image is anchored at the origin while the path moves, so the glass shading stands
        // still and the stripes pass over it like a window.
        g.setTiledImageFill (stripes, 0, 0, 0.85f);
        g.fillPath (p);
    }

    if (textToShow.isNotEmpty())
    {
        // The text may lie on the filled part, the empty part or both, so its colour is chosen to
        // stand out from the two of them.
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont ((float) height * 0.6f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void quorvel_laf::drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool, bool, bool)
{
    auto fw = (float) w, fh = (float) h;

    // The shading runs from left to right and the lines below mark the left and right edges, so
    // the drawing is that of an upright bar between two panes side by side.
    g.setGradientFill (juce::ColourGradient (c (0xFFF9F9F9), 0.0f, 0.0f, c (0xFFE2E2E2), fw, 0.0f, false));
    g.fillRect (0, 0, w, h);

    g.setColour (c (0xFFB3B3B3));
    g.drawLine (0.0f, 0.0f, 0.0f, fh);
    g.drawLine (fw, 0.0f, fw, fh);

    g.setColour (c (0xFFAEAEAE));
    // A small square grip. A bar 8 wide and 100 high gets a 4 x 4 square at (2, 46), which leaves
    // two pixels free on either side.
    g.fillRect (2, h / 2 - w / 2, w / 2, w / 2);
}
