// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a progress bar: the share done and an estimate of the time left.
#include "app/widgets/ProgressEstimate.h"

#include <cmath>

void qobj_progress_estimate::update (double fraction, double seconds)
{
    if (fraction < 0.0)
        return;

    fraction = juce::jmin (fraction, 1.0);

    if (firstFraction < 0.0)
    {
        firstFraction = fraction;
        firstSeconds = seconds;
    }

    lastFraction = fraction;
    lastSeconds = seconds;
}

double qobj_progress_estimate::secondsLeft() const noexcept
{
    const auto doneSince = lastFraction - firstFraction;
    const auto elapsed = lastSeconds - firstSeconds;

    if (lastFraction < 0.0 || doneSince < minimumFraction || elapsed < minimumSeconds)
        return -1.0;

    // The work reports evenly (iterations of one kind): the rate so far holds for the rest.
    return elapsed * (1.0 - lastFraction) / doneSince;
}

juce::String qobj_progress_estimate::text() const
{
    if (lastFraction < 0.0)
        return {};

    juce::String line;
    line << (int) std::floor (lastFraction * 100.0) << "%";

    if (lastFraction >= 1.0)
        return line;

    line << " - ";

    const auto left = secondsLeft();
    return line + (left < 0.0 ? juce::String ("estimating the time left") : describeTimeLeft (left));
}

juce::String qobj_progress_estimate::describeTimeLeft (double seconds)
{
    if (seconds < 59.5)
        return "about " + juce::String (juce::jmax (1, (int) std::ceil (seconds))) + " s left";

    return "about " + juce::String ((int) std::lround (seconds / 60.0)) + " min left";
}
