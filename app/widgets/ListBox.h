// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** A list box on plain white without an outline. */
class qcmp_ListBox : public juce::ListBox
{
public:
    qcmp_ListBox (const juce::String& name = {}, juce::ListBoxModel* listModel = nullptr);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_ListBox)
};
