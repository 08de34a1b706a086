// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — program entry and console session.
#include "core/core_main.h"
#include "core/calendar_date.h"
#include "core/options.h"
#include "core/self_test.h"
#include "core/terminal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define strcasecmp _stricmp
#else
#include <strings.h>
#endif

namespace
{
const char* const unit = "Source/core_main";

const char* const banner =
    "\n"
    "      __         QUORVEL\n"
    "  ___( o)>       The new-age password manager.\n"
    "  \\ <_. )\n"
    "   `---'\n"
    "\n";

generation_request console_request;

void reset_request (generation_request& request)
{
    request = generation_request {};
    request.renewal_date = byte_buffer_from_text ("1970-01-01");
}

void replace_text (char*& field, const char* value)
{
    q_free (field);
    field = q_strdup (value);
}

// The derivation's work grows with the square of a host's or account's length.
void refuse_long_text (const char* text, const char* what)
{
    if (text != nullptr && std::strlen (text) > (size_t) max_host_account_bytes)
        report_fatal ("core_main", unit, "%s is longer than %d bytes", what, max_host_account_bytes);
}

// The derivation's work grows with the square of the key's length as well. Standard output
// keeps what the session printed so far; the reason goes to standard error.
[[noreturn]] void refuse_long_master_key()
{
    core_log (2, "CORE", nullptr, -1, log_data_form::hex, "FATAL: read_master_key(), %s Master password is longer than %d bytes",
              unit, max_master_key_bytes);
    std::fputs ("\n", stdout);
    std::fflush (stdout);
    std::fprintf (stderr, "[-] Master password is longer than %d bytes\n", max_master_key_bytes);
    std::fflush (stderr);
    std::exit (1);
}
} // namespace

int32_t decimal_to_int (const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;

    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';

    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value <= (int64_t) INT_MAX + 1)
            value = value * 10 + (*text - '0');

    value = negative ? -value : value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return (int32_t) value;
}

//==============================================================================
char* prompt_line (const char* label)
{
    std::printf ("%s: ", label);
    std::fflush (stdout);

    // Read the whole line, however long, so nothing of it becomes the next answer.
    size_t capacity = 128, size = 0;
    auto* text = static_cast<char*> (q_malloc ((int32_t) capacity));

    // Through the terminal layer, not stdio: stdio would read ahead and keep the master key
    // typed after these lines in its buffer.
    for (int c = terminal_read_byte(); c >= 0 && c != '\n'; c = terminal_read_byte())
    {
        if (size + 1 >= capacity)
        {
            auto* larger = static_cast<char*> (q_malloc ((int32_t) (capacity * 2)));
            std::memcpy (larger, text, size);
            q_free (text);
            text = larger;
            capacity *= 2;
        }
        text[size++] = (char) c;
    }

    text[size] = '\0';
    return text;
}

byte_buffer* read_master_key (const char* label)
{
    // Echo goes off before the prompt appears, so nothing typed in answer to it is echoed.
    terminal_begin_secret_input();
    std::printf ("%s: ", label);
    std::fflush (stdout);

    // The buffer grows as needed; the old copy is wiped before it is released.
    uint32_t capacity = 64, size = 0;
    auto* keys = static_cast<uint8_t*> (q_malloc ((int32_t) capacity));

    for (;;)
    {
        const int c = terminal_read_byte();

        if (c < 0)
        {
            secure_wipe (keys, capacity);
            q_free (keys);
            terminal_restore();
            report_fatal ("read_master_key", unit, "End of input while reading the master password.\n");
        }

        if (c == 13 || c == 10)
            break;

        if (size == (uint32_t) max_master_key_bytes)
        {
            // The typed rest goes too, without echo, so that the shell never sees it.
            terminal_discard_line();
            secure_wipe (keys, capacity);
            q_free (keys);
            terminal_restore();
            refuse_long_master_key();
        }

        if (size == capacity)
        {
            auto* larger = static_cast<uint8_t*> (q_malloc ((int32_t) (capacity * 2)));
            std::memcpy (larger, keys, size);
            secure_wipe (keys, capacity);
            q_free (keys);
            keys = larger;
            capacity *= 2;
        }

        keys[size++] = (uint8_t) c;
        std::fputc ('*', stdout);
        std::fflush (stdout);
    }

    terminal_restore();
    byte_buffer* digest = quorvel_hash ("sha512", keys, size);
    secure_wipe (keys, capacity);
    q_free (keys);
    return digest;
}

void confirm_master_key (generation_request* request)
{
    for (;;)
    {
        byte_buffer* first = read_master_key ("\nMaster password  ");
        std::printf ("\n");
        byte_buffer* second = read_master_key ("Master password (again)");

        const bool agree = first->length == second->length
                        && (first->length == 0 || std::memcmp (first->data, second->data, first->length) == 0);

        if (agree)
        {
            byte_buffer_free_secure (request->hashed_master_key);
            request->hashed_master_key = byte_buffer_copy (first);
        }
        else
        {
            std::printf ("\n");
            report_warning ("Passwords do not match. Try again.");
        }

        byte_buffer_free_secure (first);
        byte_buffer_free_secure (second);

        if (agree)
            return;
    }
}

//==============================================================================
int core_main (int argc, char** argv)
{
    std::printf ("%s", banner);
    std::fflush (stdout);

    generation_request& request = console_request;
    reset_request (request);

    const console_args args = parse_options (argc, argv);

    if (args.account != nullptr) replace_text (request.account, args.account);
    if (args.host_name != nullptr) replace_text (request.host, args.host_name);
    if (args.debug != nullptr) request.debug_level = decimal_to_int (args.debug);
    if (args.complexity != nullptr) request.complexity = decimal_to_int (args.complexity);
    if (args.length != nullptr) request.length = decimal_to_int (args.length);
    if (args.tlevel != nullptr) request.test_level = decimal_to_int (args.tlevel);

    if (args.renewal_date != nullptr)
    {
        byte_buffer_free (request.renewal_date);
        request.renewal_date = byte_buffer_from_text (args.renewal_date);
        std::printf ("\nInvoking generation with renewal date: %s", args.renewal_date);

        // Any text is a renewal date to the derivation, so it stays accepted; but a date in
        // another form than the desktop writes gives other passwords than that date would.
        if (! parse_calendar_date (args.renewal_date, std::strlen (args.renewal_date), nullptr))
            std::fprintf (stderr,
                          "[!] WARNING: the renewal date \"%s\" is not a date written %s; the passwords "
                          "are those of this exact text\n",
                          args.renewal_date, calendar_date_form);
    }

    if (request.test_level < 1 || request.test_level > 3)
        report_fatal ("core_main", unit, "Invalid value for test complexity %d", request.test_level);

    if (request.complexity < 1 || request.complexity > 3)
        request.complexity = 1;

    switch (request.debug_level)
    {
        case 1:
        case 2:
        case 3:
            log_level = request.debug_level;
            break;
        case 4:
        {
            log_level = 3;
            char* name = timestamp_text ("debug_%Y_%m_%d_%H_%M_%S.log");
            std::printf ("\nDebug file: %s\n", name);
            std::fflush (stdout);
            open_debug_file (name);
            q_free (name);
            break;
        }
        default:
            log_level = 0;
            break;
    }

    // The digest has 64 bytes: longer passwords would read past it. Checked before the
    // self-test too, which compares as many characters as the length asks for and must
    // never pass on empty passwords.
    if (request.length <= 0 || request.length > 64)
        report_fatal ("core_main", unit, "Invalid character length");

    refuse_long_text (request.host, "Host name");
    refuse_long_text (request.account, "Account");

    if (args.test)
    {
        // Returns only when both groups passed; a failed group ends the process with status 1.
        run_self_test (&request);
        std::fflush (stdout);
        std::exit (0);
    }

    if (request.length < 8)
        report_warning ("Quorvel does not recommend passwords shorter than 8 characters. It's a security risk!!!");

    core_log (2, "CORE", nullptr, 0, log_data_form::hex, "Password length specified: %d", request.length);

    if (request.host == nullptr || request.account == nullptr)
        std::printf ("\n");

    if (request.host == nullptr)
    {
        request.host = prompt_line ("Host name");
        refuse_long_text (request.host, "Host name");
    }

    if (request.account == nullptr)
    {
        request.account = prompt_line ("Account  ");
        refuse_long_text (request.account, "Account");
    }

    confirm_master_key (&request);

    std::printf ("\n\nGenerating...\n");
    std::fflush (stdout);

    animal_password* rows = quorvel_generate (&request);

    if (request.complexity == 2)
        std::printf ("\nINTERMEDIATE COMPLEXITY\n");
    else if (request.complexity == 3)
        std::printf ("\nADVANCED COMPLEXITY\n");

    for (int i = 0; i < animal_count; ++i)
        if (rows[i].password != nullptr)
            std::printf ("\n%s\t%s ", rows[i].animal, rows[i].password);

    std::printf ("\n");
    std::fflush (stdout);

    animal_passwords_free (rows);
    byte_buffer_free_secure (request.hashed_master_key);
    request.hashed_master_key = nullptr;
    return 0;
}

int program_entry (int argc, char** argv, desktop_start start_desktop)
{
    for (int i = 0; i < argc; ++i)
    {
        if (strcasecmp (argv[i], "--console") == 0)
        {
            core_main (argc, argv);
            std::fflush (stdout);
            std::exit (0);
        }
    }

    return start_desktop (argc, argv);
}
