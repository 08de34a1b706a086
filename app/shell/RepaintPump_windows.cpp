// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: pending repaints are handed over at about the display's rate whether or not a
// vertical blank arrives. Where one does, the peers have nothing pending and this costs a
// look at each window.
#include "app/shell/RepaintPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    class RepaintPump final : public juce::Timer
    {
    public:
        RepaintPump() { startTimerHz (60); }

        void timerCallback() override
        {
            for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
                if (auto* peer = juce::ComponentPeer::getPeer (i))
                    peer->performAnyPendingRepaintsNow();
        }
    };
}

std::unique_ptr<juce::Timer> startRepaintPump()
{
    return std::make_unique<RepaintPump>();
}
