#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "TextEditor.h"

class qobj_db;

//==============================================================================
/** The search field of the header. A first, plain form: the field and its icon. */
class qcmp_SearchBox : public juce::Component
{
public:
    explicit qcmp_SearchBox (qobj_db& store);

    qcmp_TextEditor& getField() noexcept { return field; }

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    qobj_db& store;
    qcmp_TextEditor field;
    juce::Image icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_SearchBox)
};
