// SPDX-License-Identifier: GPL-3.0-or-later
// The nine CBC ciphers against published vectors, zero completion of keys and data.
#include "tests/core/core_test_support.h"

#include <gtest/gtest.h>

namespace
{
// One known answer, in hexadecimal. The expected text covers the complete output, so an added
// padding block would fail the comparison as surely as a wrong byte.
struct cipher_case
{
    const char* name;
    const char* key;
    const char* iv;
    const char* plain;
    const char* expected;
};

// Four AES blocks, 64 bytes or 128 digits. Later tests cut pieces from it, where two digits make
// one byte.
const char* const sp800_38a_plain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const iv_0_15 = "000102030405060708090a0b0c0d0e0f";
// Sixteen bytes, as AES and Camellia need. CAST5 and triple DES work on 8-byte blocks, and for
// them the first half is enough.
const char* const zero_iv = "00000000000000000000000000000000";

// A single block under a zero IV is the plain block cipher, so ECB vectors check CBC too.
const cipher_case published[] = {
    // NIST SP 800-38A F.2.1, F.2.3, F.2.5
    { "aes-128-cbc", "2b7e151628aed2a6abf7158809cf4f3c", iv_0_15, sp800_38a_plain,
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7" },
    { "aes-192-cbc", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", iv_0_15, sp800_38a_plain,
      "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd" },
    { "aes-256-cbc", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", iv_0_15, sp800_38a_plain,
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b" },
    // RFC 3713 appendix A
    { "camellia-128-cbc", "0123456789abcdeffedcba9876543210", zero_iv, "0123456789abcdeffedcba9876543210",
      "67673138549669730857065648eabe43" },
    { "camellia-192-cbc", "0123456789abcdeffedcba98765432100011223344556677", zero_iv, "0123456789abcdeffedcba9876543210",
      "b4993401b3e996f84ee5cee7d79b09b9" },
    { "camellia-256-cbc", "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", zero_iv,
      "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509" },
    // RFC 2144 B.1, 128-bit key
    { "cast5-cbc", "0123456712345678234567893456789a", zero_iv, "0123456789abcdef", "238b4fe5847e44b2" },
    // Blowfish CBC vector with a 16-byte key (Eric Young's test set)
    { "bf-cbc", "0123456789abcdeff0e1d2c3b4a59687", "fedcba9876543210",
      "37363534333231204e6f77206973207468652074696d6520666f722000000000",
      "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc" },
    // NIST SP 800-67 example: E(k1), D(k2), E(k3), one block at a time
    { "des-ede3-cbc", "0123456789abcdef23456789abcdef01456789abcdef0123", zero_iv, "5468652071756663", "a826fd8ce53b855f" },
    { "des-ede3-cbc", "0123456789abcdef23456789abcdef01456789abcdef0123", zero_iv, "6b2062726f776e20", "cce21c8112256fe6" },
    { "des-ede3-cbc", "0123456789abcdef23456789abcdef01456789abcdef0123", zero_iv, "666f78206a756d70", "68d5c05dd9b6b900" },
};

std::string encrypt_hex (const char* name, const std::string& plain_hex, const std::string& key_hex, const std::string& iv_hex)
{
    // The three inputs stay owned here until the call has returned, so the cipher can read them
    // through plain pointers.
    buffer_ptr data = from_hex (plain_hex), key = from_hex (key_hex), iv = from_hex (iv_hex);
    // The returned buffer is a new one that the caller must release, which the owning pointer does
    // after the hexadecimal copy is made.
    buffer_ptr out (quorvel_encrypt_ext (name, data.get(), key.get(), iv.get()));
    return to_hex (out.get());
}
} // namespace

TEST (Ciphers, PublishedVectors)
{
    for (const auto& c : published)
        EXPECT_EQ (encrypt_hex (c.name, c.plain, c.key, c.iv), c.expected) << c.name << " " << c.plain;
}

TEST (Ciphers, NamesIgnoreLetterCase)
{
    // The one-byte key, IV and data are completed with zeros in the same way on both sides, so the
    // spelling of the name is the sole difference.
    EXPECT_EQ (encrypt_hex ("Aes-128-CBC", "00", "01", "02"), encrypt_hex ("aes-128-cbc", "00", "01", "02"));
}

TEST (Ciphers, DataIsZeroExtendedToWholeBlocksWithoutPadding)
{
    const std::string key = "000102030405060708090a0b0c0d0e0f";
    // 66 digits are 33 bytes, one byte more than two AES blocks.
    const std::string data33 = std::string (sp800_38a_plain).substr (0, 66);
    // 33 bytes grow to three blocks of 16, so 48 bytes or 96 digits come out.
    EXPECT_EQ (encrypt_hex ("aes-128-cbc", data33, key, key).size(), 96u);
    // Thirty zero digits are the 15 bytes missing from the third block. Writing them out by hand
    // must change nothing, which shows that the filling is zeros and not a count of padding bytes.
    EXPECT_EQ (encrypt_hex ("aes-128-cbc", data33, key, key), encrypt_hex ("aes-128-cbc", data33 + std::string (30, '0'), key, key));
    // 32 bytes are already four whole Blowfish blocks, so the output stays at 64 digits. PKCS#7
    // padding would add a block of 8 bytes and give 80.
    EXPECT_EQ (encrypt_hex ("bf-cbc", std::string (sp800_38a_plain).substr (0, 64), key, key).size(), 64u);

    for (const char* name : { "des-ede3-cbc", "camellia-128-cbc", "cast5-cbc", "bf-cbc", "aes-256-cbc" })
    {
        // No data means no blocks, so the result is a buffer of length zero. It must not be null,
        // as its length is read below.
        buffer_ptr empty (byte_buffer_new (0)), k = from_hex (key);
        buffer_ptr out (quorvel_encrypt_ext (name, empty.get(), k.get(), k.get()));
        EXPECT_EQ (out->length, 0u) << name;
    }
}

TEST (Ciphers, ShortKeysAndIvsAreCompletedWithZeros)
{
    const std::string key16 = "2b7e151628aed2a6abf7158809cf4f3c";
    const std::string plain = std::string (sp800_38a_plain).substr (0, 64);
    // AES-256 takes 32 bytes and is given 16, so the right side spells out the other 16 as 32 zero
    // digits.
    EXPECT_EQ (encrypt_hex ("aes-256-cbc", plain, key16, iv_0_15),
               encrypt_hex ("aes-256-cbc", plain, key16 + std::string (32, '0'), iv_0_15));
    // The two given bytes must stay at the front of the IV, with 14 zero bytes after them. Filling
    // from the front would give another first block and, through the chaining, other blocks after
    // it.
    EXPECT_EQ (encrypt_hex ("aes-128-cbc", plain, key16, "0001"),
               encrypt_hex ("aes-128-cbc", plain, key16, "0001" + std::string (28, '0')));
    // CAST-128 with a short key still runs as a 16-byte key: an empty key equals sixteen zero bytes.
    EXPECT_EQ (encrypt_hex ("cast5-cbc", "0123456789abcdef", "", ""),
               encrypt_hex ("cast5-cbc", "0123456789abcdef", std::string (32, '0'), std::string (16, '0')));
    // Longer key buffers use only their first bytes.
    EXPECT_EQ (encrypt_hex ("aes-128-cbc", plain, key16 + "ffff", iv_0_15),
               encrypt_hex ("aes-128-cbc", plain, key16, iv_0_15));
}

TEST (Ciphers, EncryptDerivesKeyAndIvFromKeyMaterial)
{
    // 33 bytes again, so the output has 48 bytes and the last block is mostly filling.
    const std::string data = "some data to encrypt, 33 bytes!!!";
    // Lengths are passed explicitly, so empty key material arrives as zero bytes and no terminator
    // is counted. The key material is the one thing that varies between runs.
    auto run = [&] (const std::string& material) {
        buffer_ptr out (quorvel_encrypt ("aes-256-cbc", reinterpret_cast<const uint8_t*> (data.data()), (uint32_t) data.size(),
                                         reinterpret_cast<const uint8_t*> (material.data()), (uint32_t) material.size()));
        return to_hex (out.get());
    };

    // Equal input must give equal output, since a password has to come out the same each time it
    // is derived. A random salt or IV would break that. The next check changes the case of a
    // single letter to show that the material reaches the key.
    EXPECT_EQ (run ("key material"), run ("key material"));
    EXPECT_NE (run ("key material"), run ("key materiaL"));
    // Empty material is accepted and still yields a key. The output length depends on the data
    // alone: 48 bytes, 96 digits.
    EXPECT_EQ (run ("").size(), 96u);
}

TEST (Ciphers, UnknownNameIsFatal)
{
    buffer_ptr empty (byte_buffer_new (0));
    // The call ends the process, so it runs in a child where status 1 can be observed. The empty
    // pattern accepts whatever is written to stderr.
    EXPECT_EXIT (quorvel_encrypt_ext ("rc4", empty.get(), empty.get(), empty.get()), testing::ExitedWithCode (1), "");
}
