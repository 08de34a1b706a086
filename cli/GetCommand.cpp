// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — "quorvel get HOST": the passwords of a stored credential.
#include "cli/CredentialCommand.h"

namespace
{
    // Prints the passwords of a stored credential without changing the store. The shared run in
    // the base class does the work; this class supplies the texts and fills in the two steps left
    // open, choosing a typed date over the stored one and letting the run go straight from the key
    // to the output.
    class GetCommand final : public CredentialCommand
    {
    public:
        const char* name() const override { return "get"; }
        const char* summary() const override { return "the passwords of a stored credential"; }

        const char* help() const override
        {
            // The options described here are declared in CredentialCommand::options(), which this
            // class does not override, so a change there has to be repeated in this text.
            return "Usage: quorvel get HOST [-a ACCOUNT] [-g GROUP] [-r DATE] [--animal NAME]\n"
                   "                        [--once] [--key-fd N] [-q]\n"
                   "\n"
                   "Finds the stored credential of HOST (the whole host, letter case ignored),\n"
                   "asks for the master key and prints its twenty passwords, one\n"
                   "\"Animal<TAB>password\" line each, from its complexity, length and latest\n"
                   "renewal date: the passwords the desktop gives. Nothing is stored.\n"
                   "For inputs that are not stored, use quorvel --console.\n"
                   "\n"
                   "Options:\n"
                   "  -a, --account ACCOUNT     the credential's account, letter case ignored\n"
                   "  -g, --group GROUP         look only in the groups of this title\n"
                   "  -r, --renewal-date DATE   derive with DATE instead of the latest date\n"
                   "  --animal NAME             print only this animal's password\n"
                   "  --once                    ask for the master key once, not twice\n"
                   "  --key-fd N                read the master key from the first line of file\n"
                   "                            descriptor N (0: standard input), without prompt\n"
                   "  -q, --quiet               only the passwords, no notes or progress line\n"
                   "\n"
                   "The key is asked for on the terminal, never on standard output, with echo\n"
                   "off; twice unless --once or the desktop's setting to ask once is on.\n"
                   "When several credentials match and differ (also hosts spelled in other\n"
                   "letter cases), they are listed and nothing is printed on standard output;\n"
                   "-a and -g narrow the match. DATE is a calendar date written YYYY-MM-DD\n"
                   "(blanks around it are ignored); an empty DATE derives with no date.\n";
        }

    protected:
        juce::String dateFor (const credential_record& record, const std::optional<juce::String>& typedDate) const override
        {
            // An empty typed date is still a value and wins over the stored one. With 2024-03-01
            // stored, no -r gives 2024-03-01, -r 2023-01-15 gives 2023-01-15, and -r "" gives no
            // date.
            return typedDate.value_or (record.RDATE);
        }

        // Nothing is recorded, not even a date typed with -r: it serves this one derivation, and
        // the next get without -r starts from the stored date again. Returning exitSuccess lets
        // the shared run go on to print.
        int beforeGeneration (qobj_db&, const juce::Array<StoredCredential>&, const juce::String&, const Reporter&) override
        {
            return exitSuccess;
        }
    };
}

std::unique_ptr<Command> makeGetCommand()
{
    return std::make_unique<GetCommand>();
}
