// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — entry point of "quorvel <command> ..." and "quorvel --help".
#pragma once

/** True when the command line is for this library: there are arguments, and none of
    them is "--console" in any letter case (that one still selects the console tool,
    wherever it stands). Without arguments the desktop starts.
*/
bool isCommandLineRequest (int argc, char** argv);

/** Runs the command the arguments name and returns the process's exit status. */
int runCommandLine (int argc, char** argv);
