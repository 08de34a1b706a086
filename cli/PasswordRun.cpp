// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — the generation request, the progress line and the password lines.
#include "cli/PasswordRun.h"
#include "cli/Platform.h"
#include "core/quorvel.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

// Turns a stored record and a master key into password lines on standard output. printPasswords
// fills a request from the record and the key's digest, runs the core on it, either directly or on
// a worker thread beside a progress line, and writes the returned rows. The animal filter compares
// exactly, so a typed name has to pass through animalNamed first. That gives an empty string for
// an unknown name, which printPasswords would take as a wish for all rows, so a caller must tell
// the two apart.
juce::String animalNamed (const juce::String& name)
{
    for (auto* animal : animal_names)
        if (name.equalsIgnoreCase (animal))
            return animal;

    return {};
}

juce::String animalList()
{
    juce::StringArray names;

    for (auto* animal : animal_names)
        names.add (animal);

    return names.joinIntoString (", ");
}

namespace
{
    /** The same request the desktop's generation run fills. */
    generation_request makeRequest (const credential_record& record, const SecretBytes& key)
    {
        generation_request request {};
        request.host = q_strdup (record.HOST.toRawUTF8());
        request.account = q_strdup (record.ACCOUNT.toRawUTF8());
        request.length = record.PLENGTH;
        request.complexity = record.COMPLEXITY;
        request.debug_level = 0;
        request.test_level = 2;
        request.signature = nullptr;
        request.hashed_master_key = quorvel_hash ("sha512", key.data(), key.size());

        const auto date = record.RDATE.isEmpty() ? juce::String ("1970-01-01") : record.RDATE;
        // The count leaves out the terminating zero: "1970-01-01" goes in as 10 bytes.
        request.renewal_date = byte_buffer_from_bytes (reinterpret_cast<const uint8_t*> (date.toRawUTF8()),
                                                       (uint32_t) date.getNumBytesAsUTF8());
        return request;
    }

    // Undoes makeRequest, each buffer by the call that fits how it was made; the signature was
    // never set and needs none. The final reset leaves no dangling pointers in the caller's
    // request.
    void releaseRequest (generation_request& request)
    {
        q_free (request.host);
        q_free (request.account);
        byte_buffer_free_secure (request.hashed_master_key);
        byte_buffer_free (request.renewal_date);
        request = generation_request {};
    }

    /** Runs the generation on a worker while this thread keeps a line such as
        "Generating passwords... 12 s" up to date, and wipes the line before returning.
    */
    animal_password* generateWithProgress (const generation_request& request)
    {
        std::mutex mutex;
        std::condition_variable finished;
        animal_password* rows = nullptr;
        bool done = false;

        // The worker captures this function's locals by reference, so it has to be joined before
        // they go out of scope.
        std::thread worker ([&] {
            // The long call runs before the lock is taken; holding the mutex here would keep the
            // other thread from drawing its line.
            auto* result = quorvel_generate (&request);
            const std::lock_guard<std::mutex> lock (mutex);
            rows = result;
            done = true;
            finished.notify_one();
        });

        const auto fd = standardErrorDescriptor();
        const auto started = std::chrono::steady_clock::now();
        size_t shown = 0;

        {
            std::unique_lock<std::mutex> lock (mutex);

            while (! done)
            {
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (std::chrono::steady_clock::now() - started).count();
                juce::String line ("Generating passwords...");

                if (seconds > 0)
                    line << " " << (int) seconds << " s";

                // The carriage return redraws over the previous text. The seconds only grow, so a
                // new line is never shorter than the one it covers.
                writeText (fd, ("\r" + line).toRawUTF8());
                shown = (size_t) line.length();
                // Waiting gives up the mutex, so the worker can set done. The wait ends then, or
                // after a second for the next redraw.
                finished.wait_for (lock, std::chrono::milliseconds (1000), [&] { return done; });
            }
        }

        worker.join();
        // Covers the last line with as many blanks as it had characters, 28 for "Generating
        // passwords... 12 s".
        writeText (fd, ("\r" + juce::String::repeatedString (" ", (int) shown) + "\r").toRawUTF8());
        return rows;
    }
}

void printPasswords (const credential_record& record, const SecretBytes& key,
                     const juce::String& animal, const Reporter& reporter)
{
    auto request = makeRequest (record, key);

    const bool progress = ! reporter.isQuiet() && isTerminal (standardErrorDescriptor());
    animal_password* rows = progress ? generateWithProgress (request) : quorvel_generate (&request);
    releaseRequest (request);

    // Straight from the core's rows into standard output's own buffer, which is wiped
    // at the end: no other copy of a password is made.
    for (int i = 0; i < animal_count; ++i)
    {
        // A row without a password still prints its line, so the number of lines stays the same.
        const char* password = rows[i].password != nullptr ? rows[i].password : "";

        if (animal.isEmpty())
        {
            std::fputs (rows[i].animal, stdout);
            std::fputc ('\t', stdout);
        }
        else if (animal != rows[i].animal)
        {
            continue;
        }

        std::fputs (password, stdout);
        std::fputc ('\n', stdout);
    }

    std::fflush (stdout);
    animal_passwords_free (rows);
}
