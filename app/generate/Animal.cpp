// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/generate/Animal.h"
#include "app/services/ClipboardSecret.h"
#include "app/style/LookAndFeel.h"
#include "app/events/OverlayHost.h"
#include "app/services/ClipboardGuard.h"
#include "QuorvelAnimalData.h"
#include "core/quorvel.h"

//==============================================================================
namespace
{
    // Gives the list's own spelling in lower case, whatever case the caller used, because the
    // picture resources are looked up by that form. A name not on the list gives an empty string,
    // which animalPicture turns into an invalid image.
    juce::String canonicalName (const juce::String& name)
    {
        for (auto* known : animal_names)
            if (name.equalsIgnoreCase (known))
                return juce::String (known).toLowerCase();

        return {};
    }
}

juce::Image animalPicture (const juce::String& name)
{
    auto key = canonicalName (name);

    if (key.isEmpty())
        return {};

    int size = 0;

    // The temporary string lives until the call returns, so the raw pointer stays valid for the
    // lookup. The image cache shares one decoded picture among callers asking for the same data.
    if (auto* png = QuorvelAnimalData::getNamedResource ((key + "_png").toRawUTF8(), size))
        return juce::ImageCache::getFromMemory (png, size);

    return {};
}

// Works on a new image because the source shares its pixels with the image cache: brightening in
// place would change the picture for its other users too.
juce::Image brightAnimalPicture (const juce::String& name)
{
    auto source = animalPicture (name);

    if (! source.isValid())
        return {};

    juce::Image bright (juce::Image::ARGB, source.getWidth(), source.getHeight(), true);

    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
            bright.setPixelAt (x, y, source.getPixelAt (x, y).brighter (0.4f));

    return bright;
}

//==============================================================================
qcmp_Animal::qcmp_Animal (const juce::String& animalName, secret_text pw, QVCallback* chosen)
    : name (animalName), password (std::move (pw)), onChosen (chosen), image (animalPicture (animalName))
{
    setWantsKeyboardFocus (true);
}

qcmp_Animal::~qcmp_Animal()
{
    password.wipe();
}

// No hover or press flag is kept: paint asks for the mouse and focus state afresh, so these
// handlers only need to trigger a redraw.
void qcmp_Animal::mouseEnter (const juce::MouseEvent&) { repaint(); }
void qcmp_Animal::mouseExit (const juce::MouseEvent&) { repaint(); }
void qcmp_Animal::mouseDown (const juce::MouseEvent&) { repaint(); }

void qcmp_Animal::mouseUp (const juce::MouseEvent&)
{
    choose();
}

bool qcmp_Animal::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        choose();
        return true;
    }

    // An unhandled key goes on to the parent, which is how the arrows and Escape reach the picker.
    return false;
}

void qcmp_Animal::focusGained (FocusChangeType) { repaint(); }
void qcmp_Animal::focusLost (FocusChangeType) { repaint(); }

// The copy comes before the callback, and the callback stays last: it may close the overlay and
// destroy this tile, so no member may be touched after it.
void qcmp_Animal::choose()
{
    // Any button, wherever the pointer was released: the press chose the tile.
    if (auto* main = findParentComponentOfClass<QVOverlayHost>())
    {
        main->getClipboardGuard().copy (password);
    }
    else
    {
        qobj_clipboard_secret::copy (password);
    }

    if (onChosen != nullptr)
        onChosen->modalStateFinished (0);
}

void qcmp_Animal::paint (juce::Graphics& g)
{
    auto w = getWidth(), h = getHeight();
    // The tile the keyboard is on looks like the one under the pointer, with a frame.
    auto hovered = isMouseOver (false) || hasKeyboardFocus (false);

    if (hovered)
    {
        auto a = juce::Colour (0xff87cdf2);
        auto b = a.darker (0.1f);

        // Swapping the two colours turns the gradient upside down while the button is held, so the
        // tile looks pressed.
        if (isMouseButtonDown (false))
            std::swap (a, b);

        g.setGradientFill (juce::ColourGradient (a, (float) w / 2.0f, 0.0f, b, (float) w / 2.0f, (float) h, false));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), 5.0f);
    }
    else
    {
        // The grey shape is one unit larger on each side than the near-white one drawn over it,
        // which leaves a thin grey border.
        g.setColour (juce::Colour (quorvel_palette::lightGrey).brighter (0.1f));
        g.fillRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), 5.0f);
        g.setColour (juce::Colour (0xfffefefe));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), 5.0f);
    }

    // A 170 by 95 tile gives min(68, 95 - 20) = 68, the full size. A tile 60 high gives 40, and
    // one 20 high gives 0, so no picture is drawn.
    auto d = juce::jmin (pictureSide, juce::jmin (w, h) - 20);
    // The hover picture is made on the first hover and kept for the tile's life.
    if (hovered && ! brightImage.isValid())
        brightImage = brightAnimalPicture (name);

    auto picture = hovered ? brightImage : image;

    // With width 170 and side 68 the picture starts at x 51 and ends at y 73, just above the name,
    // which starts at 75 in a tile 95 high.
    if (picture.isValid() && d > 0)
        g.drawImage (picture, { (float) ((w - d) / 2), 5.0f, (float) d, (float) d },
                     juce::RectanglePlacement::stretchToFit);

    if (hasKeyboardFocus (false))
    {
        g.setColour (juce::Colour (quorvel_palette::accentBlue).darker (0.4f));
        g.drawRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), 5.0f, 2.0f);
    }

    g.setColour (hovered ? juce::Colours::white : juce::Colours::black);
    g.setFont (quorvel_laf::boldFont());
    g.drawText (name, 10, h - 20, w - 20, 20, juce::Justification::centred, true);
}
