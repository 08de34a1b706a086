// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the console's command-line option parser.
#pragma once

// Texts point into the process's argument texts; none (null) when the option was not given.
struct console_args
{
    int console = 0;
    int test = 0;
    const char* account = nullptr;
    const char* complexity = nullptr;
    const char* debug = nullptr;
    const char* host_name = nullptr;
    const char* length = nullptr;
    const char* renewal_date = nullptr;
    const char* tlevel = nullptr;
    const char* help_message = nullptr;
};

extern const char* const quorvel_version_text;
extern const char* const quorvel_help_text;

// Reads the options, or ends the process: status 1 after a command-line error (one line on
// standard error), status 0 after --help or --version.
console_args parse_options (int argc, char** argv);
