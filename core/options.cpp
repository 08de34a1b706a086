// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the console's command-line option parser: POSIX short options, GNU long options.
#include "core/options.h"
#include "core/quorvel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the process's arguments into a console_args. parse_options walks the texts with one
// token_cursor and, by their leading dashes, sends them to parse_long or parse_short_group, which
// record their findings in a shared table indexed by option_index. Values stay pointers into the
// argument texts, so nothing is copied or freed. Once the walk is over, --help and --version print
// and end the process; otherwise the table's contents become the result. A command-line error
// leaves through fail with status 1.
const char* const quorvel_version_text = "1.0.0 beta";

// Two steps are needed because # does not expand its operand. With M defined as 10, QUORVEL_TEXT
// (M) gives "M", while QUORVEL_NUMBER_TEXT (M) expands M first and gives "10". The result is a
// literal, so it joins the neighbouring pieces of the help text.
#define QUORVEL_TEXT(value) #value
#define QUORVEL_NUMBER_TEXT(value) QUORVEL_TEXT (value)

const char* const quorvel_help_text =
    "Quorvel - The new-age password generator\n"
    "\n"
    "Usage:\n"
    "  quorvel --console [-h <host>] [-a <accountid>] [-r <renewal_date>] [-l <length>] [-c <complexity>] [-t] [-d <debug_level>] [-w <test_level>]\n"
    "\n"
    "Options:\n"
    "  --console                       Run in console mode\n"
    "  -h --host-name HOST             Host/Web Site/Domain name (e.g.: wikipedia.org), at most " QUORVEL_NUMBER_TEXT (QUORVEL_MAX_HOST_ACCOUNT_BYTES) " bytes\n"
                                                                                                                                                       "  -a --account ACCOUNTID          Account id to log-in to host such as such as e-mail address or nick-name etc., at most " QUORVEL_NUMBER_TEXT (QUORVEL_MAX_HOST_ACCOUNT_BYTES) " bytes\n"
                                                                                                                                                                                                                                                                                                                                        "  -r --renewal_date DATE          Date for passwords to generate\n"
                                                                                                                                                                                                                                                                                                                                        "  -l --length LENGTH              Password length (Default: 16)\n"
                                                                                                                                                                                                                                                                                                                                        "  -c --complexity C_LEVEL         0-3 complexity level of password generation. (Default: 0)\n"
                                                                                                                                                                                                                                                                                                                                        "  -t --test                       Runs core tests for the algorithm\n"
                                                                                                                                                                                                                                                                                                                                        "  -d --debug DBG_LEVEL            Sets debug level for verbosing options 1-4\n"
                                                                                                                                                                                                                                                                                                                                        "  -w --tlevel LEVEL               Sets test level for advancity 1-3. (Default: 2)\n";

namespace
{
// One row of the parse table: the first three fields describe the option, the last two record what
// the command line said. A null short_name means the option has only its long form.
struct console_option
{
    const char* short_name;
    const char* long_name;
    bool takes_argument;
    bool given;
    const char* argument;
};

// Row numbers of the table in parse_options. The order here must match the order of the rows
// there, and option_count must stay last since it sizes the table and bounds the searches.
enum option_index
{
    opt_console,
    opt_test,
    opt_account,
    opt_complexity,
    opt_debug,
    opt_host,
    opt_length,
    opt_renewal,
    opt_tlevel,
    opt_help,
    opt_version,
    option_count
};

// Position in the argument texts. current is texts[index], or null once index reaches count, and
// that null is how the parsers notice that a required argument is absent.
struct token_cursor
{
    int count;
    char** texts;
    int index;
    const char* current;

    void advance()
    {
        // index stops at count, so advancing at the end is harmless and current stays null.
        if (index < count)
            ++index;
        current = index < count ? texts[index] : nullptr;
    }
};

// format must hold exactly one %s, for value. Standard output is flushed first so that what was
// already printed comes out before the error.
[[noreturn]] void fail (const char* format, const char* value)
{
    std::fflush (stdout);
    std::fprintf (stderr, format, value);
    std::fflush (stderr);
    std::exit (1);
}

void parse_long (console_option* table, token_cursor& cursor)
{
    const char* text = cursor.current;
    const char* equals = std::strchr (text, '=');
    console_option* entry = nullptr;

    for (int i = 0; i < option_count && entry == nullptr; ++i)
    {
        if (equals == nullptr)
        {
            // Without '=' the whole name must match, so "--len 12" is not recognized.
            if (std::strcmp (table[i].long_name, text) == 0)
                entry = &table[i];
        }
        else if (std::strncmp (table[i].long_name, text, (size_t) (equals - text)) == 0)
        {
            // With '=' just the characters before it are compared, so "--len=12" compares five and
            // finds --length. When several names share the beginning, the earliest row wins.
            entry = &table[i];
        }
    }

    if (entry == nullptr)
        fail ("%s is not recognized\n", text);

    // Step past the option itself now, so that cursor.current is the candidate for a separate
    // argument below.
    cursor.advance();

    if (entry->takes_argument)
    {
        if (equals != nullptr)
        {
            // "--length=" yields an empty text here, not null, so the option still counts as
            // having an argument.
            entry->argument = equals + 1;
        }
        else
        {
            if (cursor.current == nullptr)
                fail ("%s requires argument\n", entry->long_name);

            // The next text is taken whatever it looks like: "--account --test" makes "--test" the
            // account and does not turn on the test. A repeated option overwrites the earlier
            // value.
            entry->argument = cursor.current;
            cursor.advance();
        }
        entry->given = true;
    }
    else
    {
        if (equals != nullptr)
            fail ("%s must not have an argument\n", entry->long_name);

        entry->given = true;
    }
}

// Handles one dash followed by one or more letters. Flags can be stacked, and an option with an
// argument may come last: "-tl12" sets the test flag and then gives -l the text "12", the same as
// "-t -l 12".
void parse_short_group (console_option* table, token_cursor& cursor)
{
    const char* group = cursor.current + 1;
    cursor.advance();

    for (const char* c = group; *c != '\0'; ++c)
    {
        console_option* entry = nullptr;

        // short_name[1] is the letter after the dash; rows without a short form are skipped before
        // it is read.
        for (int i = 0; i < option_count && entry == nullptr; ++i)
            if (table[i].short_name != nullptr && table[i].short_name[1] == *c)
                entry = &table[i];

        if (entry == nullptr)
        {
            // Just the offending letter is reported, as a text of its own, not the whole group.
            const char unknown[2] = { *c, '\0' };
            fail ("-%s is not recognized\n", unknown);
        }

        entry->given = true;

        if (! entry->takes_argument)
            continue;

        // An option with an argument ends the group: the rest of the text, or the next text.
        if (c[1] != '\0')
        {
            // The rest is taken literally, with no special meaning for '=': "-l=12" gives "=12",
            // which decimal_to_int reads as 0.
            entry->argument = c + 1;
        }
        else
        {
            if (cursor.current == nullptr)
                fail ("%s requires argument\n", entry->short_name);

            entry->argument = cursor.current;
            cursor.advance();
        }
        return;
    }
}
} // namespace

console_args parse_options (int argc, char** argv)
{
    // Rows follow option_index exactly, since the results are read back by those indices.
    console_option table[option_count] = {
        { nullptr, "--console", false, false, nullptr },
        { "-t", "--test", false, false, nullptr },
        { "-a", "--account", true, false, nullptr },
        { "-c", "--complexity", true, false, nullptr },
        { "-d", "--debug", true, false, nullptr },
        { "-h", "--host-name", true, false, nullptr },
        { "-l", "--length", true, false, nullptr },
        { "-r", "--renewal_date", true, false, nullptr },
        { "-w", "--tlevel", true, false, nullptr },
        { nullptr, "--help", false, false, nullptr },
        { nullptr, "--version", false, false, nullptr },
    };

    // The walk starts at argv[0], so the program's name passes through the same tests as the other
    // texts and is skipped when it does not begin with a dash.
    token_cursor cursor { argc, argv, 0, argc > 0 ? argv[0] : nullptr };

    while (cursor.current != nullptr)
    {
        const char* text = cursor.current;

        // A bare "--" ends the options and whatever follows is ignored. This test must precede the
        // prefix test below, which "--" would also satisfy.
        if (std::strcmp (text, "--") == 0)
            break;

        // Long options are tested first because their second dash would otherwise be read as a
        // short option letter. Plain texts and a lone "-" are skipped without an error.
        if (std::strncmp (text, "--", 2) == 0)
            parse_long (table, cursor);
        else if (text[0] == '-' && text[1] != '\0')
            parse_short_group (table, cursor);
        else
            cursor.advance();
    }

    // Acted on after the whole walk, so an error anywhere before "--" takes precedence over the
    // help. If both are given, help wins over the version.
    if (table[opt_help].given)
    {
        std::printf ("%s", quorvel_help_text);
        std::fflush (stdout);
        std::exit (0);
    }

    if (table[opt_version].given)
    {
        std::printf ("%s\n", quorvel_version_text);
        std::fflush (stdout);
        std::exit (0);
    }

    console_args args;
    args.console = table[opt_console].given ? 1 : 0;
    args.test = table[opt_test].given ? 1 : 0;
    // An option that was not given still has the table's null here, which tells core_main to keep
    // its default or prompt for the value.
    args.account = table[opt_account].argument;
    args.complexity = table[opt_complexity].argument;
    args.debug = table[opt_debug].argument;
    args.host_name = table[opt_host].argument;
    args.length = table[opt_length].argument;
    args.renewal_date = table[opt_renewal].argument;
    args.tlevel = table[opt_tlevel].argument;
    args.help_message = quorvel_help_text;
    return args;
}
