// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — "quorvel import [--merge] FILE": add the groups of an export file, or merge them in.
#include "cli/Command.h"
#include "cli/ExportSummary.h"
#include "cli/StoreAccess.h"
#include "store/ImportFile.h"
#include "store/MergeImport.h"

namespace
{
    class ImportCommand final : public Command
    {
    public:
        const char* name() const override { return "import"; }
        const char* summary() const override { return "add the groups of an export file"; }
        const char* operandName() const override { return "FILE"; }

        const char* help() const override
        {
            return "Usage: quorvel import FILE [--merge] [-q]\n"
                   "\n"
                   "Adds every group of the export file FILE, with its credentials and renewal\n"
                   "dates, as new groups, the way the desktop's Import does: nothing is merged,\n"
                   "and a file the desktop refuses is refused with its reason. The import is\n"
                   "one transaction: all of the file, or nothing.\n"
                   "Prints what was added; fails (status 1) when nothing could be stored.\n"
                   "\n"
                   "With --merge, adds only what the store lacks, the way the desktop's \"Merge\n"
                   "from file...\" does: a group matches the group of the same title, a\n"
                   "credential the one of the same group, host, account, complexity and length,\n"
                   "a renewal date the same date of that credential. Merging the same file again\n"
                   "changes nothing. Prints what was added and how much was already present.\n"
                   "\n"
                   "Options:\n"
                   "  --merge              merge the file in instead of adding it again\n"
                   "  -q, --quiet          print nothing when the import succeeds\n";
        }

        std::vector<OptionSpec> options() const override { return { { 0, "merge", false } }; }

        int run (const Arguments& arguments, const Reporter& reporter) override
        {
            const auto file = fileFromArgument (arguments.operands[0]);
            auto store = openDesktopStore (reporter);

            if (store == nullptr)
                return exitFailure;

            if (arguments.has ("merge"))
            {
                const auto merged = mergeExportFile (*store, file);

                if (merged.failed())
                {
                    reporter.error (merged.getErrorMessage());
                    return exitFailure;
                }

                reporter.say (describeMergeSummary (merged.summary));
                return exitSuccess;
            }

            const auto imported = importFile (*store, file);

            if (imported.failed())
            {
                reporter.error (imported.getErrorMessage());
                return exitFailure;
            }

            // The import itself only says that it succeeded; what it added is what the file holds.
            std::vector<ExportGroup> groups;
            readExportFile (file, maxImportTextSize, groups);
            const auto added = summariseExport (groups);

            if (added.groups == 0)
            {
                reporter.error ("Nothing was imported: the file holds no group.");
                return exitFailure;
            }

            reporter.say ("Imported " + describeSummary (added) + " from " + file.getFullPathName());
            return exitSuccess;
        }
    };
}

std::unique_ptr<Command> makeImportCommand()
{
    return std::make_unique<ImportCommand>();
}
