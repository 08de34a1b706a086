// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the core tests.
#pragma once

#include "core/quorvel.h"

#include <memory>
#include <string>

// Lets unique_ptr release buffers through the core's own function; unique_ptr skips the deleter
// for null.
struct buffer_deleter
{
    void operator() (byte_buffer* b) const { byte_buffer_free (b); }
};
using buffer_ptr = std::unique_ptr<byte_buffer, buffer_deleter>;

inline buffer_ptr from_hex (const std::string& hex) { return buffer_ptr (byte_buffer_from_hex (hex.c_str())); }

// Passes the length explicitly, so zero bytes inside the text are kept.
inline buffer_ptr from_text (const std::string& text)
{
    return buffer_ptr (byte_buffer_from_bytes (reinterpret_cast<const uint8_t*> (text.data()), (uint32_t) text.size()));
}

// An empty buffer yields a null text, which std::string must not be built from, so it becomes "".
inline std::string to_hex (const byte_buffer* b)
{
    char* hex = byte_buffer_to_hex (b);
    std::string text = hex != nullptr ? hex : "";
    q_free (hex);
    return text;
}

inline std::string hex_of_text (const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, so bytes from 128 up do not give a negative index; 'A' (0x41) becomes "41".
    for (unsigned char c : text)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

inline std::string hash_hex (const std::string& name, const std::string& input)
{
    buffer_ptr out (quorvel_hash (name.c_str(), reinterpret_cast<const uint8_t*> (input.data()), (uint32_t) input.size()));
    return to_hex (out.get());
}
