// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — byte buffers, memory, trace log and console reports.
#include "core/common.h"
#include "core/private_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <openssl/crypto.h>

// Supplies the memory, byte buffers, texts, trace log and console reports that the core code
// builds on. Allocation goes through q_malloc, which returns zeroed memory or ends the process, so
// callers here do not test for null and leave text terminators to the zero fill. Reports go to
// standard output and also to the log, which writes only while debug_file is open and the
// message's level is within log_level. These two and the fatal hook are process-wide state without
// a lock.
int log_level = 1;
FILE* debug_file = nullptr;

namespace
{
void (*fatal_hook)() = nullptr;

// Static initialisation runs on the main thread.
const std::thread::id main_thread = std::this_thread::get_id();

const char* const unit_common = "Source/common";

// vsnprintf into a fixed buffer, truncating like the original fixed-size formatting did.
void format_into (char* out, size_t size, const char* format, va_list args)
{
    std::vsnprintf (out, size, format, args);
}
} // namespace

//==============================================================================
void* q_malloc (int32_t size)
{
    // Sizes are signed, so a length that wrapped to a negative number is caught here instead of
    // becoming a huge request.
    if (size < 0)
        report_fatal ("q_malloc", unit_common, "Could not allocate %d bytes", size);

    // A size of 0 still gets one byte, so the result is never null. The zero fill is part of the
    // contract: q_strdup, concat_texts and the hex functions never write a terminator.
    void* block = std::calloc (size > 0 ? (size_t) size : 1, 1);

    if (block == nullptr)
        report_fatal ("q_malloc", unit_common, "Could not allocate %d bytes", size);

    return block;
}

void q_free (void* block)
{
    std::free (block);
}

void secure_wipe (void* block, size_t count)
{
    // The guard lets byte_buffer_free_secure pass the null data of an empty buffer.
    if (block != nullptr && count > 0)
        OPENSSL_cleanse (block, count);
}

//==============================================================================
byte_buffer* byte_buffer_new (uint32_t length)
{
    // 0x7fffffff is the largest int32_t; a greater length would turn negative in the cast for
    // q_malloc below.
    if (length > 0x7fffffffu)
        report_fatal ("q_malloc", unit_common, "Could not allocate %d bytes", (int) -1);

    auto* buffer = static_cast<byte_buffer*> (q_malloc ((int32_t) sizeof (byte_buffer)));
    buffer->length = length;
    // An empty buffer holds null rather than a one-byte block, so code that reads data must look
    // at length first.
    buffer->data = length > 0 ? static_cast<uint8_t*> (q_malloc ((int32_t) length)) : nullptr;
    return buffer;
}

byte_buffer* byte_buffer_from_bytes (const uint8_t* bytes, uint32_t count)
{
    auto* buffer = byte_buffer_new (count);

    // Skipping the copy for a count of 0 keeps null pointers away from memcpy, and lets bytes be
    // null in that case.
    if (count > 0)
        std::memcpy (buffer->data, bytes, count);

    return buffer;
}

byte_buffer* byte_buffer_from_text (const char* text)
{
    // strlen leaves out the terminator, so the buffer holds the characters alone. text must not be
    // null.
    return byte_buffer_from_bytes (reinterpret_cast<const uint8_t*> (text), (uint32_t) std::strlen (text));
}

byte_buffer* byte_buffer_copy (const byte_buffer* buffer)
{
    return byte_buffer_from_bytes (buffer->data, buffer->length);
}

void byte_buffer_free (byte_buffer* buffer)
{
    if (buffer == nullptr)
        return;

    q_free (buffer->data);
    q_free (buffer);
}

void byte_buffer_free_secure (byte_buffer* buffer)
{
    if (buffer == nullptr)
        return;

    // The wipe has to come first, as it needs both the bytes and the length that byte_buffer_free
    // gives back.
    secure_wipe (buffer->data, buffer->length);
    byte_buffer_free (buffer);
}

namespace
{
int hex_value (char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

byte_buffer* byte_buffer_from_hex (const char* text)
{
    const size_t size = text != nullptr ? std::strlen (text) : 0;

    // Null, empty and odd-length texts give an empty buffer, not null, the same answer as for a
    // bad digit below. Callers can tell failure only by a length of 0.
    if (size == 0 || size % 2 != 0)
        return byte_buffer_new (0);

    auto* buffer = byte_buffer_new ((uint32_t) (size / 2));

    for (size_t i = 0; i < size / 2; ++i)
    {
        const int high = hex_value (text[2 * i]);
        const int low = hex_value (text[2 * i + 1]);

        // One character that is not a hex digit rejects the whole text; no partly decoded buffer
        // is returned. A valid pair such as 4f becomes 4 * 16 + 15 = 79.
        if (high < 0 || low < 0)
        {
            byte_buffer_free (buffer);
            return byte_buffer_new (0);
        }

        buffer->data[i] = (uint8_t) (high * 16 + low);
    }

    return buffer;
}

char* byte_buffer_to_hex (const byte_buffer* buffer)
{
    // Unlike byte_buffer_from_hex, an empty input gives null here and not an empty text, so the
    // caller must test the result before using it.
    if (buffer == nullptr || buffer->length == 0)
        return nullptr;

    static const char digits[] = "0123456789abcdef";
    auto* text = static_cast<char*> (q_malloc ((int32_t) (buffer->length * 2 + 1)));

    for (uint32_t i = 0; i < buffer->length; ++i)
    {
        text[2 * i] = digits[buffer->data[i] >> 4];
        text[2 * i + 1] = digits[buffer->data[i] & 0x0f];
    }

    return text;
}

bool buffers_equal_nocase (const byte_buffer* a, const byte_buffer* b)
{
    if (a->length != b->length)
        return false;

    // Folds ASCII letters only, whatever the locale: A, 65, becomes 97. Bytes above 127, such as
    // those of UTF-8 letters, must match exactly.
    auto lower = [] (uint8_t c) { return (c >= 'A' && c <= 'Z') ? (uint8_t) (c + 32) : c; };

    for (uint32_t i = 0; i < a->length; ++i)
        if (lower (a->data[i]) != lower (b->data[i]))
            return false;

    return true;
}

//==============================================================================
char* q_strdup (const char* text)
{
    const size_t size = std::strlen (text);
    auto* copy = static_cast<char*> (q_malloc ((int32_t) (size + 1)));
    std::memcpy (copy, text, size);
    return copy;
}

char* concat_texts (int count, ...)
{
    // The arguments are walked twice, first to measure and then to copy, so the list is ended and
    // started again in between. count must equal the number of texts passed, and none may be null.
    va_list args;
    va_start (args, count);
    size_t total = 0;

    for (int i = 0; i < count; ++i)
        total += std::strlen (va_arg (args, const char*));

    va_end (args);

    auto* text = static_cast<char*> (q_malloc ((int32_t) (total + 1)));
    char* out = text;
    va_start (args, count);

    for (int i = 0; i < count; ++i)
    {
        const char* part = va_arg (args, const char*);
        const size_t size = std::strlen (part);
        std::memcpy (out, part, size);
        out += size;
    }

    va_end (args);
    return text;
}

char* trace_hex (const uint8_t* bytes, int64_t count)
{
    // Zero and negative counts give a readable text instead of null, so core_log can print and
    // free the result without a special case.
    if (count == 0)
        return q_strdup ("ZERO LENGTH");

    if (count < 0)
        return q_strdup ("NEGATIVE LENGTH");

    auto* text = static_cast<char*> (q_malloc ((int32_t) (count * 2 + 1)));

    // Each call writes two digits and a terminator; the next pair overwrites that terminator, and
    // the last one lands in the extra byte.
    for (int64_t i = 0; i < count; ++i)
        std::snprintf (text + 2 * i, 3, "%02x", bytes[i]);

    return text;
}

char* shorten_text (const char* text)
{
    const size_t size = std::strlen (text);

    // The short form is 43 + 3 + 44 = 90 characters, which with its terminator fills the 91 bytes
    // below. A text of 200 characters keeps its first 43 and those from index 156 on.
    if (size <= 91)
        return q_strdup (text);

    auto* shortened = static_cast<char*> (q_malloc (91));
    std::snprintf (shortened, 91, "%.43s...%s", text, text + size - 44);
    return shortened;
}

char* timestamp_text (const char* pattern)
{
    auto* text = static_cast<char*> (q_malloc (100));
    const std::time_t now = std::time (nullptr);
    std::tm local {};
#if defined(_WIN32)
    localtime_s (&local, &now);
#else
    localtime_r (&now, &local);
#endif
    // strftime returns 0 when the result does not fit and then leaves the array's contents
    // undefined, so the text is made empty.
    if (std::strftime (text, 98, pattern, &local) == 0)
        text[0] = '\0';
    return text;
}

//==============================================================================
void core_log (int level, const char* tag, const uint8_t* data, int64_t count,
               log_data_form form, const char* format, ...)
{
    // Filtered before anything is formatted, which keeps silent traces cheap. At the initial level
    // of 1, messages of level 2 and 3 are dropped.
    if (level > log_level)
        return;

    char message[1024];
    va_list args;
    va_start (args, format);
    format_into (message, sizeof (message), format, args);
    va_end (args);

    char* time = timestamp_text ("%d %m %Y %H:%M");
    char line[1024 + 128];
    std::snprintf (line, sizeof (line), "> %s [%s] %s", time, tag, message);
    q_free (time);

    if (debug_file != nullptr)
    {
        std::fprintf (debug_file, "%s\n", line);
        std::fflush (debug_file);
    }

    if (data == nullptr)
        return;

    // With count_only the bytes are never read: a 64-byte digest is logged as []:64, so its length
    // shows but its content does not.
    char* hex = form == log_data_form::hex ? trace_hex (data, count) : q_strdup ("");
    char* shortened = shorten_text (hex);
    // The 32 spare bytes hold the brackets, the colon, a count of up to ten digits and the
    // terminator.
    const size_t size = std::strlen (shortened) + 32;
    auto* data_text = static_cast<char*> (q_malloc ((int32_t) size));
    std::snprintf (data_text, size, "[%s]:%u", shortened, (unsigned) count);

    if (debug_file != nullptr)
    {
        std::fprintf (debug_file, "> %s\n", data_text);
        std::fflush (debug_file);
    }

    q_free (data_text);
    q_free (shortened);
    q_free (hex);
}

void core_trace (int level, const char* label, const byte_buffer* buffer, log_data_form form)
{
    if (level > log_level)
        return;

    // core_log takes null data to mean that there is no data line. Pointing at this byte makes an
    // empty buffer show up as a count of 0; the byte itself is not read.
    static const uint8_t none = 0;
    const uint8_t* bytes = buffer->data != nullptr ? buffer->data : &none;
    core_log (level, "CORE", bytes, buffer->length, form, "%s", label);
}

void open_debug_file (const char* name)
{
    if (debug_file != nullptr)
    {
        std::fflush (debug_file);
        std::fclose (debug_file);
        // Cleared before the new file is opened. When that fails, debug_file ends up null and
        // logging to it simply stops.
        debug_file = nullptr;
    }

    // Traces land in the working folder, which may be shared: no planted link is followed.
    debug_file = open_private_file_for_writing (name);

    if (debug_file == nullptr)
        std::fprintf (stderr, "Debug file open error: %d", errno);
}

//==============================================================================
namespace
{
void report_line (const char* log_prefix, const char* console_prefix, const char* format, va_list args)
{
    char message[1024];
    format_into (message, sizeof (message), format, args);
    // The finished message is passed as an argument, not as the format, so percent signs in it are
    // not interpreted a second time. The console lines that follow are printed whatever the log
    // level.
    core_log (2, "CORE", nullptr, -1, log_data_form::hex, "%s%s", log_prefix, message);
    std::fputs (console_prefix, stdout);
    std::fputs (message, stdout);
    std::fputs ("\n", stdout);
    std::fflush (stdout);
}
} // namespace

void report_action (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    report_line ("ACTF:", "[*] ", format, args);
    va_end (args);
}

void report_success (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    report_line ("OKF:", "[+] ", format, args);
    va_end (args);
}

void report_warning (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    report_line ("WARNF:", "[!] WARNING: ", format, args);
    va_end (args);
}

void set_fatal_hook (void (*hook)())
{
    // There is a single slot: a later call replaces the earlier hook, and null removes it.
    fatal_hook = hook;
}

void report_fatal_at (const char* routine, const char* file, unsigned line, const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start (args, format);
    format_into (message, sizeof (message), format, args);
    va_end (args);

    core_log (2, "CORE", nullptr, -1, log_data_form::hex, "FATAL: %s(), %s:%u %s", routine, file, line, message);

    // The hook runs on the thread that failed, after the log entry and before the message, so the
    // message is printed to a terminal the hook has already dealt with.
    if (fatal_hook != nullptr)
        fatal_hook();

    std::fputs ("\x1b[?25h\n[-] ", stdout);
    std::fputs (message, stdout);
    // Flushed by hand because the _Exit path below does not promise to write out buffered output.
    std::fflush (stdout);
    std::fflush (stderr);

    if (debug_file != nullptr)
        std::fflush (debug_file);

    // exit() would run the static destructors on this thread; on a worker one of them may
    // join that very worker (the desktop's generation thread) and abort the process instead.
    if (std::this_thread::get_id() != main_thread)
        std::_Exit (1);

    // On the main thread the normal exit is used, with static destructors and exit handlers.
    std::exit (1);
}
