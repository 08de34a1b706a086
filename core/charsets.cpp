// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — hash-to-password and the three character tables.
#include "core/quorvel.h"

#include <cstring>

namespace
{
// Complexity 1 uses the first 72 entries, complexity 2 the first 83, complexity 3 all 93.
// The five two-byte entries are UTF-8: ´ £ ¢ § ±.
const char* const charset_advanced[93] = {
    "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "a", "s", "d", "f", "g", "h", "j", "k", "l",
    "z", "x", "c", "v", "b", "n", "m",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "A", "S", "D", "F", "G", "H", "J", "K", "L",
    "Z", "X", "C", "V", "B", "N", "M",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    ".", "@", "+", "-", "*", "/", "%", "_", "!", ",",
    // complexity 2 adds
    "|", "#", "$", ";", "\\", "(", ")", ">", "<", "\"", "=",
    // complexity 3 adds
    "\xc2\xb4", "~", "\xc2\xa3", "\xc2\xa2", "\xc2\xa7", "^", "&", "\xc2\xb1", "{", "}"
};
} // namespace

// How many entries, from the start of the table, a complexity may draw on. Values other than 2 and
// 3, negative ones included, count as complexity 1. The sizes are the divisor in the password
// mapping, so changing one changes the passwords already derived with it.
int charset_size (int32_t complexity)
{
    switch (complexity)
    {
        case 2: return 83;
        case 3: return 93;
        default: return 72;
    }
}

char* quorvel_hash_to_password (const byte_buffer* key, int32_t length, int32_t complexity)
{
    if (length <= 0)
        return nullptr;

    byte_buffer* digest = quorvel_hash ("sha512", key->data, key->length);

    // Each character uses up one digest byte, and SHA-512 yields 64, so a length of 65 or more
    // ends the process.
    if ((uint32_t) length > digest->length)
        report_fatal ("quorvel_hash_to_password", "Source/quorvel", "Invalid character length");

    const int size = charset_size (complexity);

    // At most two bytes a character.
    auto* password = static_cast<char*> (q_malloc (length * 2 + 1));
    char* out = password;

    for (int32_t i = 0; i < length; ++i)
    {
        // A digest byte of 200 gives 200 % 72 = 56, the character 4, at complexity 1, but 200 % 93
        // = 14, the letter g, at complexity 3. Reordering the table would change existing
        // passwords.
        const char* entry = charset_advanced[digest->data[i] % size];
        const size_t bytes = std::strlen (entry);
        std::memcpy (out, entry, bytes);
        // Entries take one or two bytes, so the text may be longer in bytes than length. Its
        // terminator is the zero fill of q_malloc.
        out += bytes;
    }

    core_trace (3, "HASH_TO_PASSWORD -> IN", key, log_data_form::count_only);
    core_trace (3, "HASH_TO_PASSWORD -> HASHED", digest, log_data_form::count_only);
    core_log (3, "CORE", reinterpret_cast<const uint8_t*> (password), length, log_data_form::count_only,
              "HASH_TO_PASSWORD -> OUT");

    // The digest determines the password, so it is wiped before release. The password itself goes
    // to the caller, who frees it.
    byte_buffer_free_secure (digest);
    return password;
}
