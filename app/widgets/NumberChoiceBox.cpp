// SPDX-License-Identifier: GPL-3.0-or-later
// A combo box that offers a few numbers by name and keeps any other stored number.
#include "app/widgets/NumberChoiceBox.h"

#include <algorithm>

qcmp_NumberChoiceBox::qcmp_NumberChoiceBox (std::vector<choice> choices, std::function<juce::String (int)> describeValue)
    : describe (std::move (describeValue))
{
    setEditableText (false);

    for (auto& c : choices)
        add (c.value, c.text);
}

void qcmp_NumberChoiceBox::add (int value, const juce::String& text)
{
    values.push_back (value);

    // Item ids start at 1: JUCE reserves 0 for "nothing selected".
    addItem (text, (int) values.size());
}

void qcmp_NumberChoiceBox::setValue (int value)
{
    auto found = std::find (values.begin(), values.end(), value);

    if (found == values.end())
    {
        add (value, describe (value));
        found = values.end() - 1;
    }

    setSelectedId ((int) (found - values.begin()) + 1, juce::dontSendNotification);
}

int qcmp_NumberChoiceBox::getValue() const
{
    const auto id = getSelectedId();
    return id > 0 && id <= (int) values.size() ? values[(size_t) id - 1] : 0;
}
