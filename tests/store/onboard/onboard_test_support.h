// Quorvel tests — the fixture files of other programs' exports, and what each holds.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/onboard/ForeignEntry.h"
#include <juce_core/juce_core.h>
#include <string>
#include <vector>

inline juce::File onboardFixture (const char* name)
{
    return juce::File (QUORVEL_STORE_TEST_DATA).getChildFile ("onboard/fixtures").getChildFile (name);
}

inline std::string fixtureText (const char* name)
{
    juce::MemoryBlock bytes;
    onboardFixture (name).loadFileAsData (bytes);
    return bytes.toString().isEmpty() ? std::string() : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

/** Every password, and every password-like secret (hidden fields, notes, card numbers),
    written in the fixture files: none may reach the store, a message or a summary.
*/
inline const std::vector<std::string> fixtureSecrets = {
    "Fx-Secret-",
    "Fx-Url-Secret",
    "Fx,\"Se",
    "Cr-Secret-",
    "Kx-Secret-",
    "Kp-Secret-",
    "Kp-Old-Secret",
    "Bw-Secret-",
    "Bw-Old-Secret",
    "Bw-Hidden-Field",
    "Bw-Note-Secret",
    "Bw-Url-Secret",
    "4111111111111111",
    "Recovery code",
    "PIN 1234",
};
