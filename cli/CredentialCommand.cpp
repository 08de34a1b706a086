// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — the shared run of get and renew.
#include "cli/CredentialCommand.h"
#include "cli/MasterKey.h"
#include "cli/PasswordRun.h"
#include "store/RenewalDate.h"

// Takes get and renew from the command line to the printed passwords. What can be refused without
// the key is refused first: an unknown animal, a malformed date, a key source that is not ready, a
// store that does not open, a failed match, a length too great. The commands differ in two virtual
// steps, the choice of the date before the key is read and an action on the store after it. A
// status other than exitSuccess from either the key source or that action ends the run before any
// password is printed.
std::vector<OptionSpec> CredentialCommand::options() const
{
    return { { 'a', "account", true },
             { 'g', "group", true },
             { 'r', "renewal-date", true },
             { 0, "animal", true },
             { 0, "once", false },
             { 0, "key-fd", true } };
}

int CredentialCommand::run (const Arguments& arguments, const Reporter& reporter)
{
    juce::String animal;

    if (arguments.has ("animal"))
    {
        animal = animalNamed (arguments.value ("animal"));

        if (animal.isEmpty())
        {
            reporter.error ("no animal is called \"" + arguments.value ("animal") + "\"; the animals: " + animalList());
            return exitUsage;
        }
    }

    // A date in another form would give other passwords without a word (and renew would
    // record it): only a calendar date, or the empty text for no date, is taken.
    std::optional<juce::String> typedDate;

    if (arguments.has ("renewal-date"))
    {
        const auto typed = arguments.value ("renewal-date");
        // Three states: unset without -r, empty for a blank value, else the date. A refused date
        // also comes out empty here, so the check below looks at the typed text again to tell it
        // from a blank one.
        typedDate = typed.trim().isEmpty() ? juce::String() : renewal_date::fromTyped (typed).value_or ("");

        if (typed.trim().isNotEmpty() && typedDate->isEmpty())
        {
            reporter.error (renewal_date::refusal (typed) + "; nothing was done");
            return exitUsage;
        }
    }

    MasterKeySource keySource;

    if (const auto status = keySource.prepare (arguments, reporter); status != exitSuccess)
        return status;

    auto store = openDesktopStore (reporter);

    if (store == nullptr)
        return exitFailure;

    CredentialQuery query;
    query.host = arguments.operands[0];
    query.account = arguments.value ("account");
    // Kept apart from the value, so that an empty -a can be told from no -a at all.
    query.byAccount = arguments.has ("account");
    query.group = arguments.value ("group");
    query.byGroup = arguments.has ("group");

    const auto copies = findCredential (*store, query, reporter);

    if (copies.isEmpty())
        return exitFailure;

    // This is a copy, so the date set below leaves the rows passed to beforeGeneration() as they
    // were found.
    auto record = copies.getReference (0).record;
    const auto description = describeCredential (record);

    // Checked before the key is read, so a record that cannot be generated never leads to a
    // prompt. The maximum itself is still allowed.
    if (record.PLENGTH > maximumPasswordLength)
    {
        reporter.error ("passwords longer than 64 characters cannot be generated; " + description
                        + " has the length " + juce::String (record.PLENGTH));
        return exitFailure;
    }

    record.RDATE = dateFor (record, typedDate);

    reporter.note (description + ": complexity " + juce::String (record.COMPLEXITY)
                   + ", length " + juce::String (record.PLENGTH) + ", renewal date "
                   + (record.RDATE.isEmpty() ? juce::String ("none") : record.RDATE));

    SecretBytes key;

    if (const auto status = keySource.read (description, key, reporter); status != exitSuccess)
        return status;

    if (const auto status = beforeGeneration (*store, copies, record.RDATE, reporter); status != exitSuccess)
        return status;

    printPasswords (record, key, animal, reporter);
    return exitSuccess;
}
