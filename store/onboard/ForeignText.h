// Quorvel — the bytes of another program's export file, held in memory that is wiped, and positions in them.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/secure_buffer.h"
#include <juce_core/juce_core.h>

/** Reads the whole file into a buffer that is wiped when released: such files hold
    passwords. Refuses a file larger than maxBytes without reading it.
*/
juce::Result loadForeignFile (const juce::File& file, size_t maxBytes, secure_buffer& bytes);

/** The offset of the first byte that is not strict UTF-8 text (no overlong forms, no
    surrogates, nothing beyond U+10FFFF, no NUL); size when all of it is.
*/
size_t firstNonUtf8 (const char* text, size_t size) noexcept;

/** 3 when the text starts with a UTF-8 byte-order mark, else 0. */
size_t byteOrderMarkSize (const char* text, size_t size) noexcept;

/** The line (from 1) that holds the byte at offset; CR LF, LF and a lone CR end a line. */
int lineAt (const char* text, size_t size, size_t offset) noexcept;

/** "line 3, column 7" for the byte at offset, columns counted in characters. */
juce::String positionAt (const char* text, size_t size, size_t offset);

/** Refuses text that is not UTF-8, naming where; ok otherwise. */
juce::Result checkUtf8 (const char* text, size_t size);
