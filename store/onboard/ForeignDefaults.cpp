// Quorvel — what a credential brought from another program gets that its source does not say.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/SettingsStore.h"
#include "store/onboard/ForeignPlan.h"

namespace
{
    int leadingInteger (const juce::String& text)
    {
        return text.trimStart().getIntValue();
    }
}

ForeignDefaults foreignDefaultsFromSettings (const juce::String& group)
{
    ForeignDefaults defaults;
    defaults.group = group;

    const auto complexity = leadingInteger (readSetting (setting_keys::defaultComplexity));
    defaults.complexity = complexity >= 1 && complexity <= 3 ? complexity : 1;

    const auto length = leadingInteger (readSetting (setting_keys::defaultPasswordLength));
    defaults.length = length >= 8 && length <= 32 ? length : 16;
    return defaults;
}
