// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — one generation from a stored credential, printed for a terminal or a script.
#pragma once

#include "cli/MasterKey.h"
#include "cli/Reporter.h"
#include "store/CredentialRecord.h"

/** The core's spelling of the animal, letter case ignored; empty when there is none. */
juce::String animalNamed (const juce::String& name);

/** "Ape, Bat, ..." for the error that names an unknown animal. */
juce::String animalList();

/** The core cannot make passwords longer than its digest. */
constexpr int maximumPasswordLength = 64;

/** Derives the credential's passwords exactly as the desktop does (the SHA-512 digest
    of the key's bytes, the record's RDATE or "1970-01-01" when empty) and prints the
    twenty "Animal<TAB>password" lines, or only the named animal's password. While the
    core works, a progress line stands on standard error when that is a terminal.
*/
void printPasswords (const credential_record& record, const SecretBytes& key,
                     const juce::String& animal, const Reporter& reporter);
