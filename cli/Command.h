// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — what every command tells the dispatcher, and the commands.
#pragma once

#include "cli/Arguments.h"
#include "cli/Reporter.h"
#include <memory>

//==============================================================================
/** One sub-command of "quorvel <command> ...". The dispatcher parses the options the
    command declares (plus -q and --help), checks the number of operands and shows
    the help; run() does the work and returns the process's exit status.
*/
class Command
{
public:
    virtual ~Command() = default;

    virtual const char* name() const = 0;

    /** The line under "Commands:" in quorvel --help. */
    virtual const char* summary() const = 0;

    /** The whole text of "quorvel <command> --help". */
    virtual const char* help() const = 0;

    virtual std::vector<OptionSpec> options() const = 0;

    /** Operands: how many at least and at most, and the name of the first
        for "missing HOST".
    */
    virtual int minOperands() const { return 1; }
    virtual int maxOperands() const { return 1; }
    virtual const char* operandName() const = 0;

    virtual int run (const Arguments& arguments, const Reporter& reporter) = 0;
};

std::unique_ptr<Command> makeListCommand();
std::unique_ptr<Command> makeGetCommand();
std::unique_ptr<Command> makeRenewCommand();
std::unique_ptr<Command> makeExportCommand();
std::unique_ptr<Command> makeImportCommand();
std::unique_ptr<Command> makeSyncCommand();
