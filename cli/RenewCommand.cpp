// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — "quorvel renew HOST": record a new renewal date, then print the passwords.
#include "cli/CredentialCommand.h"
#include "store/DbScope.h"

namespace
{
    // Puts a date into a stored credential's renewal history before its passwords are printed.
    // dateFor chooses the date, and beforeGeneration receives a date and records it for each copy
    // of the credential inside one transaction. A failure status from beforeGeneration goes with
    // an error report and a history left as it was; exitSuccess covers a recorded date, a date
    // already known and an empty one.
    class RenewCommand final : public CredentialCommand
    {
    public:
        const char* name() const override { return "renew"; }
        const char* summary() const override { return "record a new renewal date, then print the passwords"; }

        const char* help() const override
        {
            return "Usage: quorvel renew HOST [-a ACCOUNT] [-g GROUP] [-r DATE] [--animal NAME]\n"
                   "                          [--once] [--key-fd N] [-q]\n"
                   "\n"
                   "Records DATE (default: today, as YYYY-MM-DD) as the newest renewal date of\n"
                   "the stored credential of HOST, as the desktop's Renew does, then prints the\n"
                   "passwords for that date like quorvel get. The date is recorded once the\n"
                   "master key has been read. A date already in the credential's history is not\n"
                   "recorded again; an empty DATE records nothing and derives with no date.\n"
                   "DATE is a calendar date written YYYY-MM-DD (blanks around it are ignored);\n"
                   "any other text is refused and nothing is recorded.\n"
                   "\n"
                   "Options:\n"
                   "  -a, --account ACCOUNT     the credential's account, letter case ignored\n"
                   "  -g, --group GROUP         look only in the groups of this title\n"
                   "  -r, --renewal-date DATE   the date to record instead of today\n"
                   "  --animal NAME             print only this animal's password\n"
                   "  --once                    ask for the master key once, not twice\n"
                   "  --key-fd N                read the master key from the first line of file\n"
                   "                            descriptor N (0: standard input), without prompt\n"
                   "  -q, --quiet               only the passwords, no notes or progress line\n";
        }

    protected:
        // The record is ignored, so its stored date plays no part. Only a missing option falls
        // back to today in local time: a typed but empty date is still a value and comes back
        // empty, which beforeGeneration then handles.
        juce::String dateFor (const credential_record&, const std::optional<juce::String>& typedDate) const override
        {
            // The text the desktop's "(Today)" choice puts in its date field.
            return typedDate.value_or (juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
        }

        int beforeGeneration (qobj_db& store, const juce::Array<StoredCredential>& copies,
                              const juce::String& date, const Reporter& reporter) override
        {
            // The first copy stands for all in the messages and in the history check below, so
            // copies must hold at least one entry.
            const auto description = describeCredential (copies.getReference (0).record);

            // Leaves before a transaction is opened, and with success, since an empty date is a
            // valid choice and not a failure.
            if (date.isEmpty())
            {
                reporter.note ("No renewal date recorded: the date is empty.");
                return exitSuccess;
            }

            // One short write transaction, so that the check and the insert see the same
            // history even while the desktop or another command writes.
            if (! store.beginTransaction())
            {
                reporter.error ("the database is busy or read-only; no renewal date was recorded");
                return exitFailure;
            }

            // Has to be asked before the loop, because afterwards the date would be found in
            // either case. The answer only chooses the wording of the closing note; recordRenewal
            // is called for the copies regardless.
            const bool known = db_scope (&store, copies.getReference (0).record.CID).hasRenewal (date);
            bool recorded = true;

            // Copies of one credential keep one history, so that they stay copies.
            for (auto& copy : copies)
                recorded = db_scope (&store, copy.record.CID).recordRenewal (date) && recorded;

            // After a failed insert the commit is not even attempted. The rollback also takes back
            // the copies that did accept the date, which is what makes "nothing was recorded"
            // true.
            if (! recorded || ! store.commitTransaction())
            {
                store.rollbackTransaction();
                reporter.error ("the database did not take the renewal date; nothing was recorded");
                return exitFailure;
            }

            reporter.note (known ? date + " is already in the renewal history of " + description + "."
                                 : "Recorded " + date + " as the newest renewal date of " + description + ".");
            return exitSuccess;
        }
    };
}

std::unique_ptr<Command> makeRenewCommand()
{
    return std::make_unique<RenewCommand>();
}
