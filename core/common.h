// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — byte buffers, memory, trace log and console reports.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// An owned byte array: raw bytes, no terminator. data is null when length is 0.
struct byte_buffer
{
    uint8_t* data;
    uint32_t length;
};

//==============================================================================
// Process-wide diagnostics. Only the console changes them.
extern int log_level;
extern FILE* debug_file;

//==============================================================================
// Memory. Failure is fatal: no core routine returns a partial result.
void* q_malloc (int32_t size);
void q_free (void* block);

// Overwrites memory in a way the compiler cannot drop.
void secure_wipe (void* block, size_t count);

//==============================================================================
// Buffers
byte_buffer* byte_buffer_new (uint32_t length);
byte_buffer* byte_buffer_from_bytes (const uint8_t* bytes, uint32_t count);
byte_buffer* byte_buffer_from_text (const char* text);
byte_buffer* byte_buffer_copy (const byte_buffer* buffer);
void byte_buffer_free (byte_buffer* buffer);
// Wipes the bytes before releasing them; for anything derived from a secret.
void byte_buffer_free_secure (byte_buffer* buffer);
byte_buffer* byte_buffer_from_hex (const char* text);
char* byte_buffer_to_hex (const byte_buffer* buffer);
bool buffers_equal_nocase (const byte_buffer* a, const byte_buffer* b);

//==============================================================================
// Texts (NUL-terminated, owned by the caller, released with q_free)
char* q_strdup (const char* text);
char* concat_texts (int count, ...);
char* trace_hex (const uint8_t* bytes, int64_t count);
char* shorten_text (const char* text);
char* timestamp_text (const char* pattern);

//==============================================================================
// Trace log
enum class log_data_form
{
    hex,       // the data line shows the bytes as hex
    count_only // the data line shows only the byte count (secrets)
};

// data may be null: then only the message line is written.
void core_log (int level, const char* tag, const uint8_t* data, int64_t count,
               log_data_form form, const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 6, 7)))
#endif
    ;

// Convenience: a trace of a whole buffer.
void core_trace (int level, const char* label, const byte_buffer* buffer, log_data_form form);

void open_debug_file (const char* name);

//==============================================================================
// Reports
void report_action (const char* format, ...);
void report_success (const char* format, ...);
void report_warning (const char* format, ...);

// Ends the process with status 1. On a thread other than the main one it ends without
// running static destructors, after flushing standard output, standard error and the log.
[[noreturn]] void report_fatal_at (const char* routine, const char* file, unsigned line,
                                   const char* format, ...);

// Fatal report naming the routine and the source unit it belongs to.
#define report_fatal(routine, unit, ...) report_fatal_at (routine, unit, __LINE__, __VA_ARGS__)

// Runs at every fatal end before the process exits (the console restores the terminal).
void set_fatal_hook (void (*hook)());
