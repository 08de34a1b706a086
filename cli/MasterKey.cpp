// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — reading the master key without echo and without stray copies.
#include "cli/MasterKey.h"
#include "core/common.h"
#include "core/quorvel.h"
#include "core/terminal.h"
#include "store/SettingsStore.h"

#include <climits>
#include <cstring>
#include <functional>

SecretBytes::~SecretBytes()
{
    clear();
}

void SecretBytes::clear()
{
    if (bytes != nullptr)
    {
        secure_wipe (bytes, capacity);
        q_free (bytes);
    }

    bytes = nullptr;
    used = capacity = 0;
}

void SecretBytes::append (uint8_t byte)
{
    if (used == capacity)
    {
        const uint32_t larger = capacity == 0 ? 64 : capacity * 2;
        auto* moved = static_cast<uint8_t*> (q_malloc ((int32_t) larger));

        if (used > 0)
            std::memcpy (moved, bytes, used);

        const auto keep = used;
        clear();
        bytes = moved;
        used = keep;
        capacity = larger;
    }

    bytes[used++] = byte;
}

bool SecretBytes::sameAs (const SecretBytes& other) const
{
    return used == other.used && (used == 0 || std::memcmp (bytes, other.bytes, used) == 0);
}

//==============================================================================
namespace
{
    enum class KeyLine
    {
        read,
        ended,    // the input ended before anything, not even an empty line, came
        tooLong   // more than max_master_key_bytes; nothing of it is kept
    };

    /** One line through the core's terminal layer, which has echo off from the
        start: up to a line feed or carriage return (neither belongs to the key) or the
        end of input.
    */
    KeyLine readKeyLine (SecretBytes& key, const std::function<void()>& prompt = {})
    {
        // Echo goes off before the prompt shows, so nothing typed in answer is echoed.
        terminal_begin_secret_input();

        if (prompt != nullptr)
            prompt();

        auto result = KeyLine::read;

        for (;;)
        {
            const int c = terminal_read_byte();

            if (c < 0)
            {
                result = key.size() == 0 ? KeyLine::ended : KeyLine::read;
                break;
            }

            if (c == '\n' || c == '\r')
                break;

            // The derivation's work grows with the square of the key's length. A typed
            // rest is read away still without echo, so the shell never gets it.
            if (key.size() == (uint32_t) max_master_key_bytes)
            {
                terminal_discard_line();
                key.clear();
                result = KeyLine::tooLong;
                break;
            }

            key.append ((uint8_t) c);
        }

        terminal_restore();
        return result;
    }

    juce::String tooLongMessage()
    {
        return "the master key is longer than " + juce::String (max_master_key_bytes) + " bytes";
    }

    constexpr int attempts = 3;
}

MasterKeySource::~MasterKeySource()
{
    closeTerminal (terminal);
}

int MasterKeySource::prepare (const Arguments& arguments, const Reporter& reporter)
{
    if (arguments.has ("key-fd"))
    {
        const auto text = arguments.value ("key-fd");
        const auto number = text.getLargeIntValue();

        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 10 || number > INT_MAX)
        {
            reporter.error ("--key-fd needs the number of an open file descriptor, not \"" + text + "\"");
            return exitUsage;
        }

        keyFd = (int) number;

        if (! isOpenDescriptor (keyFd))
        {
            reporter.error ("file descriptor " + text + " of --key-fd is not open");
            return exitUsage;
        }

        return exitSuccess;
    }

    terminal = openControllingTerminal();

    if (! terminal.isOpen())
    {
        reporter.error ("no terminal to ask for the master key on; pass it with --key-fd N");
        return exitUsage;
    }

    askOnce = arguments.has ("once") || isSettingSet (setting_keys::askPasswordOnce);
    return exitSuccess;
}

int MasterKeySource::read (const juce::String& credential, SecretBytes& key, const Reporter& reporter)
{
    return keyFd >= 0 ? readFromDescriptor (key, reporter)
                      : askAtTerminal (credential, key, reporter);
}

int MasterKeySource::readFromDescriptor (SecretBytes& key, const Reporter& reporter)
{
    terminal_use_input (keyFd, true);

    switch (readKeyLine (key))
    {
        case KeyLine::read:
            return exitSuccess;

        case KeyLine::ended:
            reporter.error ("file descriptor " + juce::String (keyFd) + " ended before a master key was read");
            return exitFailure;

        case KeyLine::tooLong:
            break;
    }

    reporter.error (tooLongMessage() + " (file descriptor " + juce::String (keyFd) + ")");
    return exitFailure;
}

int MasterKeySource::askAtTerminal (const juce::String& credential, SecretBytes& key, const Reporter& reporter)
{
    terminal_use_input (terminal.input, true);

    // Echo is off, so the line end the user types shows only as the one written here.
    const auto ask = [this] (const juce::String& prompt, SecretBytes& into) {
        const auto got = readKeyLine (into, [&] { writeText (terminal.output, prompt.toRawUTF8()); });
        writeText (terminal.output, "\n");
        return got;
    };

    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        key.clear();
        const auto first = ask ("Master key for " + credential + ": ", key);

        if (first != KeyLine::read)
        {
            reporter.error (first == KeyLine::tooLong ? tooLongMessage()
                                                      : "the terminal's input ended before a master key was typed");
            return exitFailure;
        }

        if (askOnce)
            return exitSuccess;

        SecretBytes again;
        const auto second = ask ("Master key (again): ", again);

        if (second != KeyLine::read)
        {
            key.clear();
            reporter.error (second == KeyLine::tooLong ? tooLongMessage()
                                                       : "the terminal's input ended before the master key was typed again");
            return exitFailure;
        }

        if (key.sameAs (again))
            return exitSuccess;

        if (attempt < attempts)
            writeText (terminal.output, "The two entries differ. Try again.\n");
    }

    key.clear();
    reporter.error ("the two entries of the master key differed " + juce::String (attempts) + " times");
    return exitFailure;
}
