// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a progress bar: the share done and an estimate of the time left.
#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Turns readings of a fraction done, taken at known times, into the text a
    progress bar shows: "37% - about 18 s left". The rate is measured from the
    first reading on, so time spent before the work started to report (or in
    a first step that reports nothing) does not count against what is left.
*/
class qobj_progress_estimate
{
public:
    /** A reading: the fraction done (below 0: not known yet) at a time in seconds. */
    void update (double fraction, double seconds);

    /** Seconds left, or a negative number while there is too little to go on. */
    double secondsLeft() const noexcept;

    /** The bar's text; empty while the fraction is not known. */
    juce::String text() const;

    /** "about 18 s left", "about 3 min left". */
    static juce::String describeTimeLeft (double seconds);

    /** Readings closer than this to the first give no estimate yet. The work reports
        evenly, so a quarter of a second tells its rate; a complexity-2 generation lasts
        little more than a second and shows its estimate for most of it. */
    static constexpr double minimumSeconds = 0.25;
    static constexpr double minimumFraction = 0.01;

private:
    double firstFraction = -1.0, firstSeconds = 0.0;
    double lastFraction = -1.0, lastSeconds = 0.0;
};
