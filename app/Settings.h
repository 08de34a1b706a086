#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "Callback.h"
#include "TextButton.h"
#include <memory>

//==============================================================================
/** The settings panel shown in the overlay. A first form with its frame and
    its close button; the options themselves come with the settings dialog. */
class qcmp_Settings : public juce::Component,
                      private juce::Button::Listener
{
public:
    explicit qcmp_Settings (std::unique_ptr<QVCallback> onDone);
    ~qcmp_Settings() override;

    juce::Button& getCloseButton() noexcept { return closeButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void buttonClicked (juce::Button*) override;

    std::unique_ptr<QVCallback> callback;
    qcmp_TextButton closeButton { "Close", "Close the settings" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_Settings)
};
