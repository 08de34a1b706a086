// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — "quorvel import [--merge | --from FORMAT] FILE": add the groups of an export file, merge
// them in, or bring the hosts and accounts of another program's export along.
#include "cli/Command.h"
#include "cli/ExportSummary.h"
#include "cli/StoreAccess.h"
#include "store/ImportFile.h"
#include "store/MergeImport.h"
#include "store/onboard/ForeignFormats.h"
#include "store/onboard/ForeignPlan.h"
#include "store/onboard/ForeignSummary.h"

namespace
{
    // Brings groups into the store in one of three ways: adding an export file as new groups,
    // merging it in, or reading another program's export. run() picks the way from the options and
    // sends --from to a path of its own, which reads the file, plans against the defaults and
    // applies the plan. Combinations of options that do not fit are refused with exitUsage before
    // a file is read or the store is opened. Failures after that return exitFailure with the
    // reason.
    class ImportCommand final : public Command
    {
    public:
        const char* name() const override { return "import"; }
        const char* summary() const override { return "add the groups of an export file"; }
        const char* operandName() const override { return "FILE"; }

        const char* help() const override
        {
            return "Usage: quorvel import FILE [--merge] [-q]\n"
                   "       quorvel import --from FORMAT FILE [--group NAME] [--dry-run] [-q]\n"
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
                   "With --from, reads the hosts and user names of another program's export:\n"
                   "  firefox        Firefox's \"Export Logins\" CSV\n"
                   "  chromium       the passwords CSV of Chromium and Chrome\n"
                   "  keepassxc-csv  KeePassXC's CSV export\n"
                   "  keepass-xml    KeePass 2's XML export\n"
                   "  bitwarden      Bitwarden's unencrypted JSON export\n"
                   "  auto           whichever of these the file is\n"
                   "Each login with a web address and a user name becomes a credential with the\n"
                   "settings' default complexity and length, in the group of its folder, else in\n"
                   "the group NAME (default: the program's name). The passwords are read past,\n"
                   "never kept: change each at its site to the password Quorvel generates.\n"
                   "What the store already holds is not added again; entries without a web\n"
                   "address or a user name, and repeats, are skipped and counted. Prints the\n"
                   "groups with what each adds and already has, in one transaction; --dry-run\n"
                   "prints the same and changes nothing.\n"
                   "\n"
                   "Options:\n"
                   "  --merge              merge the file in instead of adding it again\n"
                   "  --from FORMAT        read another program's export (see above)\n"
                   "  --group NAME         the group of entries without folder (with --from)\n"
                   "  --dry-run            show what --from would add, change nothing\n"
                   "  -q, --quiet          print nothing when the import succeeds\n";
        }

        std::vector<OptionSpec> options() const override
        {
            // Only --from and --group take a value. Which options may stand together is not
            // declared here; run() and importForeign() check that.
            return { { 0, "merge", false }, { 0, "from", true }, { 0, "group", true }, { 0, "dry-run", false } };
        }

        int run (const Arguments& arguments, const Reporter& reporter) override
        {
            // Tested first, so the checks below can take it that --from is absent. The clash of
            // --from with --merge is therefore caught in importForeign().
            if (arguments.has ("from"))
                return importForeign (arguments, reporter);

            // These two only mean something with --from. Ignoring --dry-run here would be worst of
            // all: the user would expect no change and the import would write.
            if (arguments.has ("group") || arguments.has ("dry-run"))
            {
                reporter.error ("--group and --dry-run go with --from");
                return exitUsage;
            }

            const auto file = fileFromArgument (arguments.operands[0]);
            auto store = openDesktopStore (reporter);

            if (store == nullptr)
                return exitFailure;

            // The merge has a result and a summary of its own and returns from this block, so the
            // counting further down applies only to a plain import.
            if (arguments.has ("merge"))
            {
                const auto merged = mergeExportFile (*store, file);

                if (merged.failed())
                {
                    reporter.error (merged.getErrorMessage());
                    return exitFailure;
                }

                // Merging a file whose content is already present is a success as well: the
                // summary then tells that nothing was new, and the status stays 0.
                reporter.say (describeMergeSummary (merged.summary));
                return exitSuccess;
            }

            const auto imported = importFile (*store, file);

            // Has to be checked before the counting below, which looks at the file and not at the
            // store and so cannot tell whether anything was stored.
            if (imported.failed())
            {
                reporter.error (imported.getErrorMessage());
                return exitFailure;
            }

            // The import itself only says that it succeeded; what it added is what the file holds.
            std::vector<ExportGroup> groups;
            readExportFile (file, maxImportTextSize, groups);
            // Every group of the file is added as a new one, so the file's totals are the totals
            // added. That would not hold for a merge, where some may already be present.
            const auto added = summariseExport (groups);

            // A file without groups can be imported without an error, yet leaves the store as it
            // was, so it is reported as a failure. A group without credentials does count as
            // something added.
            if (added.groups == 0)
            {
                reporter.error ("Nothing was imported: the file holds no group.");
                return exitFailure;
            }

            reporter.say ("Imported " + describeSummary (added) + " from " + file.getFullPathName());
            return exitSuccess;
        }

    private:
        // Checks the options, reads the foreign file, and only then opens the store, so a wrong
        // option or an unreadable file is reported without the store being involved.
        static int importForeign (const Arguments& arguments, const Reporter& reporter)
        {
            if (arguments.has ("merge"))
            {
                reporter.error ("--merge and --from cannot go together");
                return exitUsage;
            }

            const auto key = arguments.value ("from");
            // Stays empty for auto, which leaves the choice of format to readForeignFile(). The
            // code below uses read.format, which names the format in both cases.
            std::optional<ForeignFormat> chosen;

            if (key != "auto")
            {
                // The key must be one that foreignFormatFromKey() knows. The message lists the
                // choices by hand, so a new format has to be added there and in the help.
                chosen = foreignFormatFromKey (key);

                if (! chosen.has_value())
                {
                    reporter.error ("unknown format \"" + key
                                    + "\": choose firefox, chromium, keepassxc-csv, keepass-xml, bitwarden or auto");
                    return exitUsage;
                }
            }

            const auto group = arguments.value ("group").trim();

            // After trimming, a blank name looks the same as no --group at all. has() tells them
            // apart, so --group " " is refused instead of quietly falling back to the program's
            // name.
            if (arguments.has ("group") && group.isEmpty())
            {
                reporter.error ("--group needs a name");
                return exitUsage;
            }

            const auto read = readForeignFile (fileFromArgument (arguments.operands[0]), chosen);

            if (read.failed())
            {
                reporter.error ("Nothing was imported: " + read.error + ".");
                return exitFailure;
            }

            // A dry run opens the store too, because the plan is still held against what is there
            // in order to report it.
            auto store = openDesktopStore (reporter);

            if (store == nullptr)
                return exitFailure;

            const bool dryRun = arguments.has ("dry-run");
            // The group chosen here is for entries without a folder: the name given with --group,
            // else the name of the program the file came from. An export read as auto thus gets
            // the name of the format that was found.
            const auto plan = planForeignImport (
                read.entries, foreignDefaultsFromSettings (group.isNotEmpty() ? group : foreignProgramName (read.format)));
            // The last argument says whether to write. Real and dry runs go through the same call
            // with the same plan, so the preview comes from the code that does the import.
            const auto outcome = applyForeignPlan (*store, plan, ! dryRun);

            if (outcome.failed())
            {
                reporter.error (outcome.getErrorMessage());
                return exitFailure;
            }

            // Each line goes through say(), which -q silences. With --dry-run -q the run therefore
            // prints nothing, and only the status tells whether it went through.
            for (const auto& line : foreignSummary (read.format, plan, outcome, ! dryRun))
                reporter.say (line);

            return exitSuccess;
        }
    };
}

std::unique_ptr<Command> makeImportCommand()
{
    return std::make_unique<ImportCommand>();
}
