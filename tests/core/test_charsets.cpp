// SPDX-License-Identifier: GPL-3.0-or-later
// Hash-to-password: the three character tables and the byte-to-character mapping.
#include "tests/core/core_test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <vector>

namespace
{
// The tables written out once more, as the user-facing character order.
std::vector<std::string> table_for (int complexity)
{
    // The order matters as much as the content, since a digest byte picks its character by index:
    // 0-25 lower case, 26-51 upper case, 52-61 digits, 62-71 the ten signs.
    std::vector<std::string> table;
    for (char c : std::string ("qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM0123456789.@+-*/%_!,"))
        table.push_back (std::string (1, c));
    // Eleven more at indexes 72-82. Levels 0 and 4 take neither branch and keep the 72 characters
    // of level 1.
    if (complexity == 2 || complexity == 3)
        for (char c : std::string ("|#$;\\()><\"="))
            table.push_back (std::string (1, c));
    // Ten more at indexes 83-92. Some take two bytes in UTF-8, which is why an entry is a string
    // and not a char.
    if (complexity == 3)
        for (const char* s : { "\xc2\xb4", "~", "\xc2\xa3", "\xc2\xa2", "\xc2\xa7", "^", "&", "\xc2\xb1", "{", "}" })
            table.push_back (s);
    return table;
}

std::vector<uint8_t> sha512 (const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> out (64);
    unsigned int size = 0;
    EVP_Digest (key.data(), key.size(), out.data(), &size, EVP_sha512(), nullptr);
    return out;
}

std::string password (const std::vector<uint8_t>& key, int length, int complexity)
{
    // The view borrows the key's memory, so it must not be freed and is valid only as long as the
    // key. The cast is there because the struct holds a non-const pointer.
    byte_buffer view { const_cast<uint8_t*> (key.data()), (uint32_t) key.size() };
    char* text = quorvel_hash_to_password (&view, length, complexity);
    // A null result becomes a visible marker, as a std::string must not be built from a null
    // pointer. The text is copied here, before it is released on the next line.
    std::string result = text != nullptr ? text : "<none>";
    q_free (text);
    return result;
}

// A 32-byte key whose SHA-512 begins with the wanted byte.
std::vector<uint8_t> key_with_first_digest_byte (uint8_t wanted)
{
    std::vector<uint8_t> key (32);
    // Tries keys that differ in their first four bytes, the counter in little-endian order, while
    // the other 28 stay zero. About 256 attempts are expected for one wanted byte, and the search
    // finds the same key on each run.
    for (uint32_t counter = 0;; ++counter)
    {
        for (int i = 0; i < 4; ++i)
            key[i] = (uint8_t) (counter >> (8 * i));
        if (sha512 (key)[0] == wanted)
            return key;
    }
}
} // namespace

TEST (Charsets, TableSizes)
{
    // The sizes are 72, then 72 + 11 = 83, then 83 + 10 = 93. Levels outside 1 to 3 fall back to
    // the smallest table.
    EXPECT_EQ (charset_size (1), 72);
    EXPECT_EQ (charset_size (2), 83);
    EXPECT_EQ (charset_size (3), 93);
    EXPECT_EQ (charset_size (0), 72);
    EXPECT_EQ (charset_size (4), 72);
}

TEST (Charsets, EveryCharacterIsTheDigestByteModTableSize)
{
    for (int complexity : { 0, 1, 2, 3, 4 })
    {
        const auto table = table_for (complexity);
        for (uint8_t seed = 0; seed < 8; ++seed)
        {
            std::vector<uint8_t> key (32, seed);
            const auto digest = sha512 (key);
            std::string expected;
            for (int i = 0; i < 64; ++i)
                expected += table[digest[i] % table.size()];
            // 64 characters use up the whole SHA-512 digest, one byte for each. The length counts
            // characters, so at level 3 the text can be longer than 64 bytes.
            EXPECT_EQ (password (key, 64, complexity), expected) << "complexity " << complexity;
            EXPECT_EQ (password (key, 1, complexity), table[digest[0] % table.size()]);
        }
    }
}

TEST (Charsets, KnownBytes)
{
    // 200 mod 72 = 56, the fifth digit, "4". 200 mod 83 = 34, the ninth capital, "O". 200 mod 93 =
    // 14, the fifteenth small letter, "g".
    const auto key200 = key_with_first_digest_byte (200);
    EXPECT_EQ (password (key200, 1, 1), "4");
    EXPECT_EQ (password (key200, 1, 2), "O");
    EXPECT_EQ (password (key200, 1, 3), "g");

    // 83 is the first index that exists only at level 3. Its character is two bytes long and must
    // come out whole even though the requested length is 1.
    const auto key83 = key_with_first_digest_byte (83);
    EXPECT_EQ (password (key83, 1, 3), "\xc2\xb4");
}

TEST (Charsets, NoPasswordForZeroOrNegativeLength)
{
    std::vector<uint8_t> key (32, 1);
    EXPECT_EQ (password (key, 0, 1), "<none>");
    EXPECT_EQ (password (key, -3, 1), "<none>");
}

TEST (Charsets, ComplexityOneAndTwoStayWithinTheirTables)
{
    for (uint8_t seed = 0; seed < 40; ++seed)
    {
        std::vector<uint8_t> key (32, seed);
        // The loop variable is unsigned because a signed char holding 0x80 or more would be
        // negative and pass the comparison.
        for (unsigned char c : password (key, 64, 2))
            EXPECT_LT (c, 0x80);
        for (char c : password (key, 64, 1))
            EXPECT_EQ (std::string ("|#$;\\()><\"=").find (c), std::string::npos);
    }
}
