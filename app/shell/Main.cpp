// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the console tool when an argument is "--console", a command of the
// command line when there are other arguments, otherwise the desktop application
// (also for "--tray" alone, the start at log-in).
#include "app/shell/Application.h"
#include "app/shell/ConsoleFace.h"
#include "cli/CommandLine.h"
#include "core/core_main.h"
#include "core/process_hardening.h"

namespace
{
    juce::JUCEApplicationBase* createQuorvelApplication()
    {
        return new QuorvelApplication();
    }

    int startDesktop (int argc, char** argv)
    {
        // Typed in a shell, the desktop goes on in a process of its own and the shell returns.
        if (desktopStartedElsewhere())
            return 0;

        juce::JUCEApplicationBase::createInstance = &createQuorvelApplication;
        return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    }
}

int main (int argc, char** argv)
{
    // Before any secret is typed, on every path: console, command line and desktop.
    disable_core_dumps();

    const ProgramArguments arguments (argc, argv);
    argc = arguments.count();
    argv = arguments.values();

    const bool trayStart = argc == 2 && juce::String (argv[1]) == "--tray";

    if (! trayStart && isCommandLineRequest (argc, argv))
        return runCommandLine (argc, argv);

    return program_entry (argc, argv, &startDesktop);
}
