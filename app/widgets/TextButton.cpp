#include "app/widgets/TextButton.h"

qcmp_TextButton::qcmp_TextButton (const juce::String& text, const juce::String& tooltip)
    : juce::TextButton (text)
{
    setTooltip (tooltip);
}
