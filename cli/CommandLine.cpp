// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — dispatch to the commands, the general help and usage errors.
#include "cli/CommandLine.h"
#include "cli/Command.h"
#include "core/common.h"

#include <cstdio>

namespace
{
    // Turns the process's arguments into one command run and its exit status. The entry point
    // gives stdout a buffer of its own, decodes the arguments and hands them to the dispatcher,
    // which settles a leading -q, --help and --version itself and otherwise looks the command up
    // by name. For that command it parses the options, answers --help and checks the number of
    // operands before it calls run(). Its own refusals go out through a Reporter and end with
    // exitUsage, while the status of a command that ran is returned unchanged.
    const char* const generalHelp =
        "Usage: quorvel <command> [options]\n"
        "\n"
        "Works on the desktop application's own database of groups, credentials and\n"
        "renewal dates, and follows its setting \"ask for the master key once\".\n"
        "\n"
        "Commands:\n";

    const char* const generalHelpEnd =
        "\n"
        "Options of every command:\n"
        "  -q, --quiet          only the result on standard output, no notes or progress\n"
        "  --help               describe the command\n"
        "\n"
        "  quorvel --version        the program's version\n"
        "  quorvel                  starts the desktop application\n"
        "  quorvel --console ...    the console tool (quorvel --console --help)\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 wrong command line or no way to ask for the key.\n";

    // The order here is the order of the lines in the general help. Lookup and help both walk this
    // list, so a command that is not in it can neither be run nor seen.
    std::vector<std::unique_ptr<Command>> allCommands()
    {
        std::vector<std::unique_ptr<Command>> commands;
        commands.push_back (makeListCommand());
        commands.push_back (makeGetCommand());
        commands.push_back (makeRenewCommand());
        commands.push_back (makeExportCommand());
        commands.push_back (makeImportCommand());
        commands.push_back (makeSyncCommand());
        return commands;
    }

    void printGeneralHelp (const std::vector<std::unique_ptr<Command>>& commands)
    {
        juce::String text (generalHelp);

        // Names are padded to nine columns: list gets five blanks, export three. A name of nine
        // characters or more would run into its summary.
        for (auto& command : commands)
            text << "  " << juce::String (command->name()).paddedRight (' ', 9) << command->summary() << "\n";

        printOut (text + generalHelpEnd);
    }

    // Passwords pass through standard output's buffer: keep it where it can be wiped.
    char outputBuffer[8192];

    // Takes the tokens by value because it removes those it has handled; the command's parser then
    // gets just what follows the name.
    int dispatch (juce::StringArray tokens)
    {
        const auto commands = allCommands();
        bool quiet = false;

        // "-q" may also stand before the command.
        while (! tokens.isEmpty() && (tokens[0] == "-q" || tokens[0] == "--quiet"))
        {
            quiet = true;
            tokens.remove (0);
        }

        if (tokens.isEmpty())
        {
            Reporter ({}, quiet).error ("no command given (see quorvel --help)");
            return exitUsage;
        }

        const auto name = tokens[0];
        tokens.remove (0);

        if (name == "--help")
        {
            printGeneralHelp (commands);
            return exitSuccess;
        }

        if (name == "--version")
        {
            // Extra arguments are refused here, whereas --help above prints the general help
            // whatever follows it.
            if (! tokens.isEmpty())
            {
                Reporter ({}, quiet).error ("unexpected argument \"" + tokens[0] + "\" (see quorvel --help)");
                return exitUsage;
            }

            printOut (juce::String ("quorvel ") + QUORVEL_VERSION + "\n");
            return exitSuccess;
        }

        for (auto& command : commands)
        {
            if (name != command->name())
                continue;

            auto specs = command->options();
            // Appended to the command's own options, so a command must not declare these two
            // itself. The false marks an option without a value.
            specs.push_back ({ 'q', "quiet", false });
            specs.push_back ({ 0, "help", false });

            Arguments arguments;
            juce::String error;
            const auto parsed = arguments.parse (tokens, specs, error);

            // Comes before the operand checks, so that quorvel get --help works without a HOST. A
            // parse error still wins over it.
            if (parsed && arguments.has ("help"))
            {
                printOut (command->help());
                return exitSuccess;
            }

            // A -q counts on either side of the command's name.
            const Reporter reporter (name, quiet || arguments.has ("quiet"));
            const auto see = juce::String (" (see quorvel ") + name + " --help)";

            if (! parsed)
            {
                reporter.error (error + see);
                return exitUsage;
            }

            if (arguments.operands.size() < command->minOperands())
            {
                reporter.error (juce::String ("missing ") + command->operandName() + see);
                return exitUsage;
            }

            if (arguments.operands.size() > command->maxOperands())
            {
                // Operands count from zero, so the index maxOperands() is the first one too many:
                // with a maximum of 1, "get a b" names b.
                reporter.error ("unexpected argument \"" + arguments.operands[command->maxOperands()] + "\"" + see);
                return exitUsage;
            }

            return command->run (arguments, reporter);
        }

        Reporter ({}, quiet).error ((name.startsWith ("-") ? "unknown option " + name
                                                           : "unknown command \"" + name + "\"")
                                    + " (see quorvel --help)");
        return exitUsage;
    }
}

bool isCommandLineRequest (int argc, char** argv)
{
    if (argc < 2)
        return false;

    // The same ASCII comparison the program entry makes when it looks for the console.
    const auto isConsoleSwitch = [] (const char* text) {
        const char* const target = "--console";
        size_t i = 0;

        // Runs to the end of the shorter text. Only A to Z are folded: 'C' - 'A' + 'a' is 'c', so
        // --Console passes.
        for (; text[i] != 0 && target[i] != 0; ++i)
            if (text[i] != target[i] && ! (text[i] >= 'A' && text[i] <= 'Z' && text[i] - 'A' + 'a' == target[i]))
                return false;

        // Both texts must end together, or --cons and --consoles would match too.
        return text[i] == 0 && target[i] == 0;
    };

    for (int i = 0; i < argc; ++i)
        if (isConsoleSwitch (argv[i]))
            return false;

    return true;
}

int runCommandLine (int argc, char** argv)
{
    // setvbuf has to come before any output to stdout. The buffer has static storage because the
    // stream keeps using it after this function returns.
    std::setvbuf (stdout, outputBuffer, _IOFBF, sizeof (outputBuffer));

    juce::StringArray tokens;

    for (int i = 1; i < argc; ++i)
        tokens.add (juce::String::fromUTF8 (argv[i]));

    const auto status = dispatch (tokens);

    // The flush has to come first: wiping the buffer with text still pending would lose that
    // output.
    std::fflush (stdout);
    secure_wipe (outputBuffer, sizeof (outputBuffer));
    return status;
}
