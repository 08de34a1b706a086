// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — "quorvel export FILE": the desktop's export file, for backups.
#include "cli/Command.h"
#include "cli/ExportSummary.h"
#include "cli/StoreAccess.h"
#include "store/ExportFile.h"

namespace
{
    // Writes the store's groups, all of them or those of one title, to an export file. The run has
    // two halves joined by an XML tree in memory: first the groups are read from the store into
    // the tree inside one transaction, then the tree is written to disk with the transaction
    // already over. A title without a match stops between the halves, before the file is touched.
    // The closing message is counted from the same tree, so it describes what was written and
    // needs no second look at the store.
    class ExportCommand final : public Command
    {
    public:
        const char* name() const override { return "export"; }
        const char* summary() const override { return "write all groups, or one, to an export file"; }
        const char* operandName() const override { return "FILE"; }

        const char* help() const override
        {
            return "Usage: quorvel export FILE [--group TITLE] [-q]\n"
                   "\n"
                   "Writes every group with its credentials and renewal dates, or only the\n"
                   "groups titled TITLE (letter case ignored), to FILE in the desktop's export\n"
                   "format. \".quorvel_export\" is appended unless FILE already ends with it; an\n"
                   "existing file of that name is replaced only once the new one is complete.\n"
                   "The file holds no password and no master key.\n"
                   "\n"
                   "Options:\n"
                   "  --group TITLE        only the groups of this title\n"
                   "  -q, --quiet          print nothing when the export succeeds\n";
        }

        std::vector<OptionSpec> options() const override
        {
            return { { 0, "group", true } };
        }

        int run (const Arguments& arguments, const Reporter& reporter) override
        {
            auto store = openDesktopStore (reporter);

            if (store == nullptr)
                return exitFailure;

            juce::XmlElement root ("quorvel-xml");

            {
                // One read of the whole store, so that a group changed meanwhile by the
                // desktop is written either as it was or as it is, never half.
                const bool snapshot = store->beginTransaction();
                auto groups = allGroups (*store);

                // Titles need not be unique: every group that matches is kept, and each becomes an
                // element of its own.
                if (arguments.has ("group"))
                    groups = groupsTitled (groups, arguments.value ("group"));

                for (auto& group : groups)
                    appendGroupElement (*store, group.GID, root);

                // Ends only a transaction that was opened above, and does so before the check
                // below can leave the method.
                if (snapshot)
                    store->commitTransaction();

                // Only a title without a match is an error. An empty store exported without
                // --group still goes on to write a file whose root has no groups.
                if (arguments.has ("group") && groups.isEmpty())
                {
                    reporter.error ("no group is titled \"" + arguments.value ("group") + "\"; nothing was written");
                    return exitFailure;
                }
            }

            const auto chosen = fileFromArgument (arguments.operands[0]);
            // Worked out here for the messages, so that they show the final file name;
            // writeExportFile() is given the path as typed.
            const auto target = exportFileFor (chosen);

            if (! writeExportFile (chosen, root))
            {
                reporter.error ("\"" + target.getFullPathName() + "\" could not be written");
                return exitFailure;
            }

            reporter.say ("Exported " + describeSummary (summariseExport (root)) + " to " + target.getFullPathName());
            return exitSuccess;
        }
    };
}

std::unique_ptr<Command> makeExportCommand()
{
    return std::make_unique<ExportCommand>();
}
