// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

//==============================================================================
/** The notification-area icon: a flat light-blue silhouette of the logo.
    A click with any button shows the main window again. */
class qcmp_Tray : public juce::SystemTrayIconComponent,
                  private juce::Timer
{
public:
    explicit qcmp_Tray (juce::Component& mainWindow);

    void mouseDown (const juce::MouseEvent&) override;

    /** Every pixel that is not fully transparent becomes opaque 0xFF5BBAED. */
    static juce::Image silhouette (const juce::Image& source);

private:
    void timerCallback() override {}

    juce::Component& window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_Tray)
};
