// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — what get and renew share: finding the credential, the key, the output.
#pragma once

#include "cli/Command.h"
#include "cli/StoreAccess.h"
#include <optional>

/** The run of get and renew: check the command line, make sure the key can be asked
    for, find the credential, ask for the key, let the command change the store, and
    print the passwords. Nothing is changed before the key is in hand.
*/
class CredentialCommand : public Command
{
public:
    const char* operandName() const override { return "HOST"; }

    std::vector<OptionSpec> options() const override;

    int run (const Arguments& arguments, const Reporter& reporter) override;

protected:
    /** The renewal date to derive with: the -r value (already checked and trimmed;
        nothing when -r was not given), or what the command decides for the credential
        (record.RDATE holds its latest date).
    */
    virtual juce::String dateFor (const credential_record& record, const std::optional<juce::String>& typedDate) const = 0;

    /** Runs once the key has been read, before the generation; the copies are the
        stored rows of the one credential. Returns exitSuccess to go on.
    */
    virtual int beforeGeneration (qobj_db& store, const juce::Array<StoredCredential>& copies,
                                  const juce::String& date, const Reporter& reporter) = 0;
};
