// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — "quorvel list [GROUP]": the groups, or one group's credentials.
#include "cli/Command.h"
#include "cli/StoreAccess.h"
#include "store/DbScope.h"

namespace
{
    // Prints the groups with their number of credentials, or the credentials of the groups with a
    // given title. Either way run() first builds one finished line per entry, as tab-separated
    // fields or as a JSON object, and then passes them all to one print step that adds what
    // surrounds them. Nothing is printed until every line is built, so a title without a match
    // leaves standard output empty.
    class ListCommand final : public Command
    {
    public:
        const char* name() const override { return "list"; }
        const char* summary() const override { return "the groups, or the credentials of one group"; }
        const char* operandName() const override { return "GROUP"; }
        // Lowers the default of one, so that the dispatcher lets a bare list through; the maximum
        // stays at one.
        int minOperands() const override { return 0; }

        const char* help() const override
        {
            return "Usage: quorvel list [GROUP] [--json] [-q]\n"
                   "\n"
                   "Without GROUP: one line per group, in the desktop's order: its title and\n"
                   "the number of its credentials.\n"
                   "With GROUP (a title, letter case ignored; every group of that title): one\n"
                   "line per credential: host, account, complexity, length and latest renewal\n"
                   "date (empty when it has none).\n"
                   "Fields are separated by tabs; a backslash, tab, line feed or carriage return\n"
                   "inside a value is written as \\\\, \\t, \\n or \\r.\n"
                   "\n"
                   "Options:\n"
                   "  --json               the same as a JSON array of objects, one a line\n"
                   "  -q, --quiet          accepted; the list is all this command prints\n";
        }

        std::vector<OptionSpec> options() const override
        {
            return { { 0, "json", false } };
        }

        int run (const Arguments& arguments, const Reporter& reporter) override
        {
            auto store = openDesktopStore (reporter);

            if (store == nullptr)
                return exitFailure;

            const bool json = arguments.has ("json");
            auto groups = allGroups (*store);

            if (arguments.operands.isEmpty())
            {
                juce::StringArray lines;

                for (auto& group : groups)
                {
                    // Counted through a scope bound to this group's GID, one call for each group.
                    const auto count = db_scope (store.get(), group.GID).countCredentialsInGroup();

                    // jsonString() supplies the quotes around the title, while the count goes in
                    // bare as a JSON number. In the text form only the title is escaped, since a
                    // number cannot hold a tab. A group Mail with 3 credentials gives Mail, a tab
                    // and 3.
                    lines.add (json ? "{\"title\": " + jsonString (group.TITLE) + ", \"credentials\": " + juce::String (count) + "}"
                                    : tabField (group.TITLE) + "\t" + juce::String (count));
                }

                print (lines, json);
                return exitSuccess;
            }

            const auto title = arguments.operands[0];
            // May keep several groups, since titles can repeat. Their credentials then follow each
            // other in one list, and the lines do not say which group each came from.
            groups = groupsTitled (groups, title);

            // Only a missing group is an error. A group that exists but has no credentials goes on
            // and prints an empty list with status 0.
            if (groups.isEmpty())
            {
                reporter.error ("no group is titled \"" + title + "\" (see quorvel list)");
                return exitFailure;
            }

            juce::StringArray lines;

            for (auto& stored : credentialsOfGroups (*store, groups))
            {
                const auto& c = stored.record;

                // Both forms carry the same five values in the same order, so a new field belongs
                // in both. A credential without a renewal date still has its field: an empty
                // string in JSON, nothing after the last tab in text.
                if (json)
                    lines.add ("{\"host\": " + jsonString (c.HOST) + ", \"account\": " + jsonString (c.ACCOUNT)
                               + ", \"complexity\": " + juce::String (c.COMPLEXITY) + ", \"length\": " + juce::String (c.PLENGTH)
                               + ", \"renewal\": " + jsonString (c.RDATE) + "}");
                else
                    lines.add (tabField (c.HOST) + "\t" + tabField (c.ACCOUNT) + "\t" + juce::String (c.COMPLEXITY)
                               + "\t" + juce::String (c.PLENGTH) + "\t" + tabField (c.RDATE));
            }

            print (lines, json);
            return exitSuccess;
        }

    private:
        // The text form prints nothing at all for an empty list, while JSON needs an array even
        // then.
        static void print (const juce::StringArray& lines, bool json)
        {
            if (! json)
            {
                for (auto& line : lines)
                    printOut (line + "\n");

                return;
            }

            // Handled apart, because the join below would put a blank line between the brackets
            // when there is nothing to join.
            if (lines.isEmpty())
            {
                printOut ("[]\n");
                return;
            }

            // The separator goes between the objects only, so there is no comma after the last
            // one, which JSON forbids. Two objects a and b come out as four lines: the bracket, a
            // with a comma, b, and the closing bracket.
            printOut ("[\n  " + lines.joinIntoString (",\n  ") + "\n]\n");
        }
    };
}

std::unique_ptr<Command> makeListCommand()
{
    return std::make_unique<ListCommand>();
}
