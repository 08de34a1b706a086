// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel tests — reads back what a window shows on the X display.
#include "tests/app/support/screen_capture.h"

#if QUORVEL_TEST_XLIB
// Xlib's macros (KeyPress, None, Bool) stay inside this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace screen_capture
{
    juce::Image windowPixels (juce::Component& window)
    {
#if QUORVEL_TEST_XLIB
        auto* peer = window.getPeer();

        if (peer == nullptr || window.getWidth() <= 0 || window.getHeight() <= 0)
            return {};

        // What JUCE still has to draw goes out now; the wait lets the server finish it.
        peer->performAnyPendingRepaintsNow();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        // A connection of our own: the server answers with the window's pixels as drawn.
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return {};

        XSync (display, False);
        const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        const auto w = window.getWidth(), h = window.getHeight();
        auto* ximage = XGetImage (display, handle, 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
        juce::Image result;

        if (ximage != nullptr)
        {
            result = juce::Image (juce::Image::RGB, w, h, false);
            const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < h; ++y)
            {
                for (int x = 0; x < w; ++x)
                {
                    const auto p = XGetPixel (ximage, x, y);
                    pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p & ximage->red_mask) >> 16), (juce::uint8) ((p & ximage->green_mask) >> 8), (juce::uint8) (p & ximage->blue_mask)));
                }
            }

            XDestroyImage (ximage);
        }

        XCloseDisplay (display);
        return result;
#else
        juce::ignoreUnused (window);
        return {};
#endif
    }

    int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
    {
        if (a.getBounds() != b.getBounds())
            return -1;

        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                    || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                    ++count;
            }
        }

        return count;
    }
}
