// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

//==============================================================================
/** The colour sets of the look-and-feel's text buttons; a value outside them draws grey. */
enum class quorvel_button_style
{
    red,
    blue,
    yellow,
    grey
};

//==============================================================================
/** A button that carries one of those styles. The look-and-feel asks the buttons it
    draws for it, so it needs to know no button class of its own. */
class quorvel_styled_button
{
public:
    virtual ~quorvel_styled_button() = default;
    virtual quorvel_button_style getButtonStyle() const noexcept = 0;
};
