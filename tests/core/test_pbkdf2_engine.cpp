// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the PBKDF2 engine against published vectors and against OpenSSL's PKCS5_PBKDF2_HMAC.
#include "core/pbkdf2_engine.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using bytes = std::vector<uint8_t>;

// The length comes from the string itself, so a NUL inside the text is carried along:
// "pass\0word"s arrives as nine bytes, not four.
bytes from_text (const std::string& text)
{
    return bytes (text.begin(), text.end());
}

// Two digits make one byte, so "0c60" gives 0x0c and 0x60. An empty string gives no bytes, and
// text that is not hex makes std::stoul throw.
bytes from_hex (const std::string& hex)
{
    bytes out;
    // Testing i + 1 keeps substr on whole pairs; an odd last digit would be dropped, not read as
    // half a byte.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back ((uint8_t) std::stoul (hex.substr (i, 2), nullptr, 16));
    return out;
}

// Keys are compared as hex text so that a failed expectation prints two readable strings. The high
// four bits come first: 0xa9 becomes "a9".
std::string to_hex (const bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b)
        s += { digits[v >> 4], digits[v & 15] };
    return s;
}

// Password and salt are std::string, not char pointers, because two rows hold a NUL in the middle
// and their length must survive. The mode selects the hash: 1 for SHA-1, 2 for SHA-256, 3 for
// SHA-512.
struct published_vector
{
    const char* source;
    int mode;
    std::string password;
    std::string salt;
    uint32_t iterations;
    const char* expected; // its length in hex digits gives the output length
};

using namespace std::string_literals;

// RFC 6070 for HMAC-SHA-1; RFC 7914 section 11 for HMAC-SHA-256; and the HMAC-SHA-256/512
// vectors on RFC 6070's inputs published with the question "PBKDF2-HMAC-SHA2 test vectors"
// (Stack Overflow 5130513), which CPython's hashlib tests also use.
const published_vector published_vectors[] = {
    { "RFC 6070 #1", 1, "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6" },
    { "RFC 6070 #2", 1, "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066" },
    { "RFC 6070 #3", 1, "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633" },
    { "RFC 6070 #4", 1, "password", "salt", 16777216, "ee8b5fbd5898576167fd25b99fd19a2286c8d528" },
    { "RFC 6070 #5", 1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
      "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038" },
    { "RFC 6070 #6", 1, "pass\0word"s, "sa\0lt"s, 4096, "56fa6aa75548099dcc37d7f03425e0c3" },

    { "RFC 7914 #1", 2, "passwd", "salt", 1,
      "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
      "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783" },
    { "RFC 7914 #2", 2, "Password", "NaCl", 80000,
      "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
      "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d" },
    { "SHA-256 c=1", 2, "password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af" },
    { "SHA-256 c=2", 2, "password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69" },
    { "SHA-256 c=4096", 2, "password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43" },
    { "SHA-256 long", 2, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
      "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9" },
    { "SHA-256 NUL", 2, "pass\0word"s, "sa\0lt"s, 4096, "89b69d0516f829893c696226650a8687" },

    { "SHA-512 c=1", 3, "password", "salt", 1,
      "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
      "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce" },
    { "SHA-512 c=2", 3, "password", "salt", 2,
      "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53c"
      "f76cab2868a39b9f7840edce4fef5a82be67335c77a6068e04112754f27ccf4e" },
    { "SHA-512 c=4096", 3, "password", "salt", 4096,
      "d197b1b33db0143e018b12f3d1d1479e6cdebdcc97c5c0f87f6902e072f457b5"
      "143f30602641b3d55cd335988cb36b84376060ecd532e039b742a239434af2d5" },
    { "SHA-512 long", 3, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
      "8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71"
      "115b59f9e60cd9532fa33e0f75aefe30225c583a186cd82bd4daea9724a3d3b8" },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// published_vector. Without it a parameter would be printed as raw bytes, pointers included, which
// says nothing about the row.
void PrintTo (const published_vector& v, std::ostream* os)
{
    *os << v.source << " (mode " << v.mode << ", " << v.iterations << " iterations)";
}

// The comparisons with known keys loop over this list, so a kernel added here is checked against
// the same bytes. kernel_name() has to learn its name too, as it calls everything but automatic
// "portable".
const pbkdf2_kernel kernels[] = { pbkdf2_kernel::automatic, pbkdf2_kernel::portable };

const char* kernel_name (pbkdf2_kernel k)
{
    return k == pbkdf2_kernel::automatic ? "automatic" : "portable";
}

// The output vector gets its full size first, since the engine is handed a bare pointer and a
// count. The check is an EXPECT because GoogleTest's ASSERT macros return without a value and
// cannot be used in a function that returns bytes.
bytes engine (int mode, const bytes& password, const bytes& salt, uint32_t iterations, size_t count,
              pbkdf2_kernel kernel)
{
    bytes out (count);
    // Empty inputs go in as they are: data() of an empty vector may be null, so the engine has to
    // accept a null pointer with size 0.
    EXPECT_TRUE (pbkdf2_engine_derive (mode, password.data(), password.size(), salt.data(), salt.size(),
                                       iterations, out.data(), out.size(), kernel));
    return out;
}

// The reference result for the same inputs. The mode is used directly as an index into the digest
// table, so it must be 1, 2 or 3; slot 0 is a null filler that keeps the numbers aligned with the
// engine's.
bytes openssl (int mode, const bytes& password, const bytes& salt, uint32_t iterations, size_t count)
{
    const EVP_MD* digests[4] = { nullptr, EVP_sha1(), EVP_sha256(), EVP_sha512() };
    // An empty vector may return a null data(). This byte gives OpenSSL a real address instead,
    // and with a length of 0 it is not read as input.
    static const uint8_t empty = 0;
    bytes out (count);
    EXPECT_EQ (1, PKCS5_PBKDF2_HMAC (reinterpret_cast<const char*> (password.empty() ? &empty : password.data()),
                                     (int) password.size(), salt.empty() ? &empty : salt.data(),
                                     (int) salt.size(), (int) iterations, digests[mode], (int) count, out.data()));
    return out;
}
} // namespace

//==============================================================================
class PublishedVectors : public ::testing::TestWithParam<published_vector>
{};

TEST_P (PublishedVectors, BothKernelsGiveThePublishedBytes)
{
    const published_vector& v = GetParam();
    // The byte count of the published key becomes the requested output length. Row "RFC 6070 #5"
    // has 50 digits, so 25 bytes are asked for: one whole 20-byte SHA-1 block and five bytes of a
    // second. Row #6 asks for 16, a cut first block.
    const bytes expected = from_hex (v.expected);

    for (pbkdf2_kernel kernel : kernels)
        EXPECT_EQ (to_hex (expected),
                   to_hex (engine (v.mode, from_text (v.password), from_text (v.salt), v.iterations,
                                   expected.size(), kernel)))
            << v.source << ", " << kernel_name (kernel) << " kernel";
}

// One test is made for each row and numbered by its position in the array, so a new row needs no
// other change, but inserting one in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P (Pbkdf2Engine, PublishedVectors, ::testing::ValuesIn (published_vectors));

//==============================================================================
// Lengths around the block sizes (64 and 128) decide whether the HMAC key is hashed first and
// how the first iteration's salt block is padded; output lengths up to five SHA-1 blocks cover
// the paired and the single-block SHA-1 kernels.
TEST (Pbkdf2Engine, MatchesOpenSSLOnRandomInputs)
{
    // A fixed seed makes a failing round come back on the next run. The values are taken with %
    // rather than a standard distribution, whose results may differ between libraries. Adding or
    // moving a draw changes every input after it.
    std::mt19937 rng (20240607);
    // 55 and 111 are the longest messages whose padding still fits in one block: 55 + 1 + 8 = 64
    // and 111 + 1 + 16 = 128. One byte more needs another block. 20 is the size of a SHA-1 digest.
    const size_t edge_lengths[] = { 0, 1, 19, 20, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 200 };

    for (int round = 0; round < 600; ++round)
    {
        // The modes take turns, 200 rounds for each of the three.
        const int mode = 1 + round % 3;
        // Odd rounds take a length from the table and even rounds one from 0 to 299. As the mode
        // repeats every three rounds and this choice every two, each mode meets both kinds.
        const size_t password_size = round % 2 ? edge_lengths[rng() % std::size (edge_lengths)] : rng() % 300;
        const size_t salt_size = round % 3 ? edge_lengths[rng() % std::size (edge_lengths)] : rng() % 300;
        const size_t out_size = 1 + rng() % 100;
        // One to six iterations keep 600 rounds quick. A count of 1 matters by itself, because the
        // first HMAC is then the result and the loop over further iterations has nothing to do.
        const uint32_t iterations = (uint32_t) (1 + rng() % 6);

        bytes password (password_size), salt (salt_size);
        for (uint8_t& b : password) b = (uint8_t) rng();
        for (uint8_t& b : salt) b = (uint8_t) rng();

        const bytes expected = openssl (mode, password, salt, iterations, out_size);

        // ASSERT stops at the first mismatch, and the message carries the sizes, mode and kernel
        // needed to find the round again.
        for (pbkdf2_kernel kernel : kernels)
            ASSERT_EQ (to_hex (expected), to_hex (engine (mode, password, salt, iterations, out_size, kernel)))
                << "mode " << mode << ", password " << password_size << " B, salt " << salt_size
                << " B, output " << out_size << " B, " << iterations << " iterations, "
                << kernel_name (kernel) << " kernel";
    }
}

// The production shape: 32 bytes out, which for SHA-1 is two interleaved blocks, over enough
// iterations that the kernels' loops run long.
TEST (Pbkdf2Engine, MatchesOpenSSLAtThirtyTwoBytesOverManyIterations)
{
    std::mt19937 rng (77);

    for (int mode = 1; mode <= 3; ++mode)
    {
        // 64 bytes just fill the HMAC block of SHA-1 and SHA-256, and 65 overflow it, so that key
        // is hashed first. SHA-512 has a 128-byte block, and only the 150-byte password exceeds
        // it.
        for (size_t password_size : { 0, 32, 64, 65, 150 })
        {
            bytes password (password_size), salt (1 + rng() % 80);
            for (uint8_t& b : password) b = (uint8_t) rng();
            for (uint8_t& b : salt) b = (uint8_t) rng();

            const uint32_t iterations = (uint32_t) (1000 + rng() % 1000);
            // The same 32 bytes cut the blocks differently: 20 + 12 bytes for SHA-1, exactly one
            // block for SHA-256, and half a block for SHA-512.
            const bytes expected = openssl (mode, password, salt, iterations, 32);

            for (pbkdf2_kernel kernel : kernels)
                EXPECT_EQ (to_hex (expected), to_hex (engine (mode, password, salt, iterations, 32, kernel)))
                    << "mode " << mode << ", password " << password_size << " B, " << kernel_name (kernel);
        }
    }
}

TEST (Pbkdf2Engine, RefusesUnknownModesAndZeroIterations)
{
    uint8_t out[32];
    const uint8_t p[1] = { 1 };

    // Everything except the mode is valid here, so a refusal can come only from the mode. The
    // values lie just outside 1 to 3 on both sides, plus a negative one.
    for (int mode : { 0, 4, -1 })
        EXPECT_FALSE (pbkdf2_engine_derive (mode, p, 1, p, 1, 1, out, sizeof (out))) << mode;

    // Mode 1 is valid, which leaves the iteration count of 0 as the reason to refuse.
    EXPECT_FALSE (pbkdf2_engine_derive (1, p, 1, p, 1, 0, out, sizeof (out)));
}

//==============================================================================
// Progress: the same bytes as OpenSSL whether or not the run reports, and reports that only rise.
TEST (Pbkdf2Engine, ProgressReportsRiseToTheTotalAndChangeNoByte)
{
    // The callback is a static function so that it fits a plain function pointer; the recorder
    // travels through the context argument and is cast back. It has to outlive the derivation that
    // reports to it.
    struct recorder
    {
        std::vector<uint64_t> done;
        uint64_t total = 0;

        static void report (void* context, uint64_t d, uint64_t t)
        {
            auto* self = static_cast<recorder*> (context);
            self->done.push_back (d);
            self->total = t;
        }
    };

    const EVP_MD* digests[4] = { nullptr, EVP_sha1(), EVP_sha256(), EVP_sha512() };
    const bytes password = from_text ("progress password");
    const bytes salt = from_text ("progress salt");

    // Several steps and a partial last one; two output blocks for the second length.
    for (int mode : { 2, 3 })
        for (uint32_t iterations : { 1u, 65537u, 200003u })
            for (size_t out_count : { (size_t) 32, (size_t) 100 })
                for (auto kernel : { pbkdf2_kernel::automatic, pbkdf2_kernel::portable })
                {
                    SCOPED_TRACE ("mode " + std::to_string (mode) + ", " + std::to_string (iterations) + " iterations, "
                                  + std::to_string (out_count) + " bytes");
                    bytes expected (out_count), with (out_count), without (out_count);
                    ASSERT_EQ (PKCS5_PBKDF2_HMAC (reinterpret_cast<const char*> (password.data()), (int) password.size(),
                                                  salt.data(), (int) salt.size(), (int) iterations, digests[mode],
                                                  (int) out_count, expected.data()),
                               1);

                    // A new recorder for every combination, as the counts below would otherwise
                    // include reports from earlier runs.
                    recorder r;
                    const pbkdf2_progress progress { &recorder::report, &r };
                    ASSERT_TRUE (pbkdf2_engine_derive (mode, password.data(), password.size(), salt.data(), salt.size(),
                                                       iterations, with.data(), out_count, kernel, &progress));
                    // The same call without the progress argument, so that the reporting and the
                    // silent run are both held against OpenSSL's bytes.
                    ASSERT_TRUE (pbkdf2_engine_derive (mode, password.data(), password.size(), salt.data(), salt.size(),
                                                       iterations, without.data(), out_count, kernel));
                    EXPECT_EQ (to_hex (with), to_hex (expected));
                    EXPECT_EQ (to_hex (without), to_hex (expected));

                    const size_t digest = mode == 2 ? 32 : 64;
                    // Rounded up to whole blocks: 100 bytes need (100 + 31) / 32 = 4 blocks of
                    // SHA-256 but (100 + 63) / 64 = 2 of SHA-512. 32 bytes need one of either.
                    const uint64_t blocks = (out_count + digest - 1) / digest;

                    // A single iteration must send no report at all. Leaving here also protects
                    // the count below, where iterations - 2 is unsigned and would wrap round for
                    // 1.
                    if (iterations == 1)
                    {
                        EXPECT_TRUE (r.done.empty());
                        continue;
                    }

                    ASSERT_FALSE (r.done.empty());
                    // The total spans all output blocks: four blocks of 200003 iterations make
                    // 800012, and the last report must reach exactly that.
                    EXPECT_EQ (r.total, blocks * iterations);
                    EXPECT_EQ (r.done.back(), blocks * iterations);
                    // One report per started step of 65536 over the iterations after the first,
                    // for each block. 65537 leaves 65536, one step: 65535 / 65536 + 1 = 1. 200003
                    // gives 200001 / 65536 + 1 = 4, so four blocks send 16 reports.
                    EXPECT_EQ (r.done.size(), blocks * ((iterations - 2) / 65536 + 1));

                    // Strictly less: no value may be reported twice, not even where one block ends
                    // and the next begins.
                    for (size_t i = 1; i < r.done.size(); ++i)
                        EXPECT_LT (r.done[i - 1], r.done[i]);
                }
}
