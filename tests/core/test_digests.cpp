// SPDX-License-Identifier: GPL-3.0-or-later
// The nine named digests against published vectors, and the chunked form for long inputs.
#include "core/sha0.h"
#include "tests/core/core_test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#endif
#include <thread>

namespace
{
// 56 bytes, just too long for one 64-byte block: the 0x80 marker and the 8-byte length no longer
// fit behind it, so the padding spills into a second block.
const std::string fips_448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// The input is a std::string so that its length travels with it, including the length zero of the
// empty messages. The expected digest is lower-case hexadecimal.
struct digest_case
{
    const char* name;
    std::string input;
    const char* expected;
};

// Inputs no longer than the digest, so quorvel_hash gives the plain digest.
// FIPS 180 examples, RFC 1320/1321 test suites, the RIPEMD-160 reference vectors and the
// SHA-0 examples of the first FIPS 180 (1993).
const digest_case published[] = {
    { "sha", "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880" },
    { "sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
    { "sha224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7" },
    { "sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    { "sha384", "abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7" },
    { "sha512", "abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f" },
    { "sha512", "", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e" },
    { "md5", "", "d41d8cd98f00b204e9800998ecf8427e" },
    { "md5", "a", "0cc175b9c0f1b6a831c399e269772661" },
    { "md5", "abc", "900150983cd24fb0d6963f7d28e17f72" },
    { "md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
    { "md4", "", "31d6cfe0d16ae931b73c59d7e0c089c0" },
    { "md4", "a", "bde52cb31de33e46245e05fbdbd6fb24" },
    { "md4", "abc", "a448017aaf21d8525fc10ae87aa6729d" },
    { "md4", "message digest", "d9130a8164549fe818874806e1c7014b" },
    { "ripemd160", "", "9c1185a5c5e9fc54612808977ee8f548b2258d31" },
    { "ripemd160", "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe" },
    { "ripemd160", "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc" },
    { "ripemd160", "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36" },
};

// A plain digest straight from OpenSSL, to build chunked expectations without quorvel_hash.
std::string openssl_digest (const char* name, const std::string& input)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A fetched digest is owned by the caller and has to be freed after use, unlike the constant
    // that EVP_sha512() returns.
    EVP_MD* md = EVP_MD_fetch (nullptr, name, nullptr);
    EVP_Digest (input.data(), input.size(), out, &size, md, nullptr);
    EVP_MD_free (md);
    // Raw bytes, not hexadecimal, so that callers can cut and join digests by byte count before
    // converting the whole.
    return std::string (reinterpret_cast<char*> (out), size);
}

std::string pattern (size_t count)
{
    std::string bytes;
    // The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, no value returns within 256
    // bytes, so chunks that are swapped, repeated or cut in the wrong place give a different
    // result.
    for (size_t i = 0; i < count; ++i)
        bytes += (char) (i * 7 + 3);
    return bytes;
}
} // namespace

TEST (Digests, PublishedVectors)
{
    for (const auto& c : published)
        EXPECT_EQ (hash_hex (c.name, c.input), c.expected) << c.name << " over " << c.input.size() << " bytes";
}

TEST (Digests, ShaZeroOnLongMessages)
{
    // The multi-block examples of the first FIPS 180, on the raw SHA-0 unit.
    const struct
    {
        std::string input;
        const char* expected;
    } cases[] = {
        { fips_448, "d2516ee1acfa5baf33dfc1c471e438449ef134c8" },
        { std::string (1000000, 'a'), "3232affa48628a26653b5aaa44541fd90d690603" },
    };
    for (const auto& c : cases)
    {
        uint8_t out[sha0_digest_size];
        // Called directly, because the named form cuts input longer than the digest into chunks.
        // For SHA-0 that would turn the 56-byte message into separate digests of 20, 20 and 16
        // bytes, which the published value does not describe.
        sha0_digest (reinterpret_cast<const uint8_t*> (c.input.data()), c.input.size(), out);
        EXPECT_EQ (hex_of_text (std::string (reinterpret_cast<char*> (out), sizeof (out))), c.expected) << c.input.size();
    }
}

TEST (Digests, NamesIgnoreLetterCase)
{
    EXPECT_EQ (hash_hex ("SHA512", "abc"), hash_hex ("sha512", "abc"));
    EXPECT_EQ (hash_hex ("RipeMD160", "abc"), hash_hex ("ripemd160", "abc"));
}

TEST (Digests, ShaZeroDiffersFromShaOne)
{
    // SHA-0 lacks one rotation that SHA-1 has in its message schedule and has the same digest
    // size. Mapping one name to the other function would therefore still give output of the right
    // shape, and only the values tell them apart.
    for (size_t size : { 0, 1, 55, 56, 64, 100 })
        EXPECT_NE (hash_hex ("sha", pattern (size)), hash_hex ("sha1", pattern (size))) << size;
}

TEST (Digests, ChunkedFormForLongInputs)
{
    // sha224 over 32 bytes: SHA-224 of bytes 0-27, then 4 bytes of SHA-224 of bytes 28-31.
    const std::string in32 = pattern (32);
    // The output is as long as the input, 32 bytes: 28 from the first digest and 4 from the
    // second.
    EXPECT_EQ (hash_hex ("sha224", in32),
               hex_of_text (openssl_digest ("sha224", in32.substr (0, 28)) + openssl_digest ("sha224", in32.substr (28)).substr (0, 4)));

    // md5 over 33 bytes: two whole digests and one byte of the third.
    const std::string in33 = pattern (33);
    // The chunks are 16, 16 and 1 bytes. The third digest is computed over a single byte and also
    // gives a single byte, so the result has 33 bytes.
    EXPECT_EQ (hash_hex ("md5", in33),
               hex_of_text (openssl_digest ("md5", in33.substr (0, 16)) + openssl_digest ("md5", in33.substr (16, 16))
                            + openssl_digest ("md5", in33.substr (32)).substr (0, 1)));

    // sha1 over 100 bytes: five SHA-1 digests one after the other.
    const std::string in100 = pattern (100);
    std::string expected;
    // 100 is five times 20, so no digest is cut short and no empty sixth chunk may follow.
    for (size_t offset = 0; offset < 100; offset += 20)
        expected += openssl_digest ("sha1", in100.substr (offset, 20));
    EXPECT_EQ (hash_hex ("sha1", in100), hex_of_text (expected));

    // Exactly the output size is one plain digest; so is the empty input.
    const std::string in64 = pattern (64);
    // The boundary between the two forms: 64 bytes fill one SHA-512 chunk exactly. The empty input
    // still gives a full digest, although the chunked rule of output as long as input would leave
    // nothing.
    EXPECT_EQ (hash_hex ("sha512", in64), hex_of_text (openssl_digest ("sha512", in64)));
    EXPECT_EQ (hash_hex ("md5", ""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST (Digests, ChunkedFormMatchesIndependentReference)
{
    std::ifstream in (std::string (QUORVEL_REFERENCE_DIR) + "/simple_vectors.tsv");
    ASSERT_TRUE (in.good()) << "reference vectors missing";
    // Counted so that a file holding nothing but comments or a header cannot let the test pass
    // without a comparison.
    int rows = 0;

    for (std::string line; std::getline (in, line);)
    {
        // Skips blank lines, comments and the column header. Searching backwards from position 0
        // can match only at the start, which makes it a prefix test.
        if (line.empty() || line[0] == '#' || line.rfind ("name\t", 0) == 0)
            continue;
        std::istringstream fields (line);
        std::string name, input, expected;
        // Fields are split at tabs instead of being read with >>, which would skip an empty input
        // field and take the expected digest in its place.
        std::getline (fields, name, '\t');
        std::getline (fields, input, '\t');
        std::getline (fields, expected, '\t');
        buffer_ptr bytes = from_hex (input);
        buffer_ptr out (quorvel_hash (name.c_str(), bytes->data, bytes->length));
        EXPECT_EQ (to_hex (out.get()), expected) << name << " " << input;
        ++rows;
    }

    EXPECT_GT (rows, 0);
}

TEST (Digests, UnknownNameIsFatal)
{
    // OpenSSL itself knows this name, so the check shows that the accepted names are a fixed list
    // and not whatever the library can provide.
    EXPECT_EXIT (quorvel_hash ("sha3-256", nullptr, 0), testing::ExitedWithCode (1), "");
}

//==============================================================================
TEST (Algorithms, EveryAlgorithmOfTheDerivationIsAvailableHere)
{
    const char* names[digest_count + cipher_count] = {};
    // The array has room for each digest and cipher name, so no missing one is cut off. The first
    // name is read only when the check fails and there is something to report.
    EXPECT_EQ (quorvel_missing_algorithms (names, digest_count + cipher_count), 0) << names[0];
}

namespace
{
// OpenSSL looks for its legacy module in OPENSSL_MODULES when the provider is loaded: an
// empty folder there is a system whose legacy provider cannot be loaded.
void hide_the_legacy_provider()
{
    const std::string folder = testing::TempDir() + "quorvel_no_modules";
#if defined(_WIN32)
    // The result is not checked, as a folder left by an earlier run serves just as well.
    _mkdir (folder.c_str());
    _putenv_s ("OPENSSL_MODULES", folder.c_str());
#else
    mkdir (folder.c_str(), 0700);
    // The last argument replaces a value already set in the environment. Without it, a machine
    // that points to its real modules would still load the provider.
    setenv ("OPENSSL_MODULES", folder.c_str(), 1);
#endif
}

[[noreturn]] void list_missing_algorithms()
{
    // Has to come before the first use of the algorithms: once the provider is loaded, changing
    // the variable has no effect. It also changes the whole process, which is why it is called
    // only from death-test children.
    hide_the_legacy_provider();
    const char* names[digest_count + cipher_count] = {};
    const int missing = quorvel_missing_algorithms (names, digest_count + cipher_count);

    // Printed to stderr because that is the stream a death test compares with its pattern.
    for (int i = 0; i < missing; ++i)
        std::fprintf (stderr, "%s%s", i > 0 ? " " : "", names[i]);

    // Room for one name while several are missing. The count must still be the full number, with
    // no write past the single slot.
    const char* first[1] = {};
    const int counted = quorvel_missing_algorithms (first, 1);
    std::fprintf (stderr, "\n%d %s\n", counted, first[0]);
    std::exit (0);
}

[[noreturn]] void derive_with_md4_on_a_worker()
{
    hide_the_legacy_provider();

    // A static object whose destructor joins the worker. If the failing digest ended the process
    // with std::exit on the worker, this destructor would run on that same thread and try to join
    // itself, and the process would hang or abort instead of ending with status 1.
    static struct joined_at_exit
    {
        std::thread worker;
        ~joined_at_exit()
        {
            if (worker.joinable()) worker.join();
        }
    } holder;

    holder.worker = std::thread ([] { quorvel_hash ("md4", nullptr, 0); });
    holder.worker.join();
    // Reached only if the digest call returns. Status 4 cannot be mistaken for the expected 1, and
    // _Exit leaves without running static destructors.
    std::_Exit (4);
}
} // namespace

TEST (AlgorithmsDeathTest, WithoutTheLegacyProviderItsAlgorithmsAreNamed)
{
    // This style starts the test program afresh for the child, so a legacy provider already loaded
    // by an earlier test is not inherited. A plain fork would carry it over and nothing would be
    // missing.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The digest comes before the two ciphers. The second line shows the count of 3 beside the one
    // name that fitted. The anchors leave no room for other messages on stderr.
    EXPECT_EXIT (list_missing_algorithms(), testing::ExitedWithCode (0), "^md4 cast5-cbc bf-cbc\n3 md4\n$");
}

TEST (AlgorithmsDeathTest, AMissingDigestOnAWorkerThreadEndsWithStatusOne)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Status 1 means that the failure was noticed on the worker and ended the whole process. A
    // normal return of the call would show up as 4.
    EXPECT_EXIT (derive_with_md4_on_a_worker(), testing::ExitedWithCode (1), "");
}
