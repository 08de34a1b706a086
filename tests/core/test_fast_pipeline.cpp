// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the production derivation against the straightforward reference, byte for byte.
#include "core/encrypt_keys.h"
#include "core/generation.h"
#include "core/reference_pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using bytes = std::vector<uint8_t>;

secure_buffer make_buffer (const bytes& b)
{
    // The returned buffer owns a copy of its own, so the vector may be a temporary, as it is in
    // several calls below.
    return secure_buffer (byte_buffer_from_bytes (b.data(), (uint32_t) b.size()));
}

bytes contents (const byte_buffer* b)
{
    // The empty case is kept apart because the data pointer of an empty buffer may be null and
    // need not be touched. Two empty buffers thus compare equal whatever their pointers hold.
    return b->length == 0 ? bytes() : bytes (b->data, b->data + b->length);
}

bytes random_bytes (std::mt19937& rng, size_t count)
{
    bytes b (count);
    // One draw for each byte, keeping the low eight bits. The generator is shared with the caller,
    // so an added or removed draw changes the values that follow it.
    for (uint8_t& v : b)
        v = (uint8_t) rng();
    return b;
}

// Text without NUL (host and account are C strings), UTF-8 bytes included.
std::string random_text (std::mt19937& rng, size_t count)
{
    std::string s;
    // 1 + (0 to 254) gives 1 to 255, so a zero byte never cuts the text short.
    for (size_t i = 0; i < count; ++i)
        s += (char) (1 + rng() % 255);
    return s;
}

// A request in plain values; build() makes the core's form of it.
struct request_values
{
    std::string host, account;
    bytes master_key, renewal_date;
    // Absent and empty are different requests: no value means that no signature is set, an empty
    // vector sets one of zero bytes.
    std::optional<bytes> signature;
    int32_t length = 16;
    int32_t complexity = 1;

    std::string describe() const
    {
        // Sizes instead of contents, since the bytes are random and may be unprintable. Together
        // with the fixed seeds they are enough to find the failing request again.
        return "host " + std::to_string (host.size()) + " B, account " + std::to_string (account.size())
             + " B, master key " + std::to_string (master_key.size()) + " B, date "
             + std::to_string (renewal_date.size()) + " B, signature "
             + (signature ? std::to_string (signature->size()) + " B" : std::string ("none"))
             + ", length " + std::to_string (length) + ", complexity " + std::to_string (complexity);
    }
};

// Names a request in gtest's output by its shape rather than its raw bytes.
void PrintTo (const request_values& v, std::ostream* os)
{
    *os << v.describe();
}

// Keeps the request alive next to a reference to it. The owner must stay declared first, because
// members are initialised in that order and the reference is taken from what the owner points to.
struct built_request
{
    generation_request_ptr owned;
    const generation_request& request;

    explicit built_request (const request_values& v)
        : owned (make_generation_request (v.host, v.account, as_text (v.master_key), as_text (v.renewal_date),
                                          v.complexity, v.length)),
          request (*owned)
    {
        // Tests for presence, not for size, so an empty signature is still handed over.
        if (v.signature)
            set_request_signature (*owned, as_text (*v.signature));
    }

    static std::string_view as_text (const bytes& b)
    {
        // A view without a copy: the bytes must outlive it, and the explicit length keeps zero
        // bytes inside keys and dates.
        return std::string_view (reinterpret_cast<const char*> (b.data()), b.size());
    }
};

request_values random_request (std::mt19937& rng, int32_t complexity)
{
    // The fields are drawn from one generator in a fixed order. Moving a line here changes the
    // requests of each suite that uses random ones, even with the same seeds.
    request_values v;
    v.host = random_text (rng, rng() % 40);
    v.account = random_text (rng, rng() % 30);
    // Up to 150 bytes: master keys over 64 bytes give hashed keys over 64 bytes.
    v.master_key = random_bytes (rng, rng() % 150);
    // Two times out of three the date has ten bytes, the usual length, otherwise 0 to 19. The
    // content is random in both cases, so the comparison covers dates that no calendar would
    // accept.
    v.renewal_date = random_bytes (rng, rng() % 3 == 0 ? rng() % 20 : 10);
    // About a third of the requests carry a signature, of 0 to 99 bytes.
    if (rng() % 3 == 0)
        v.signature = random_bytes (rng, rng() % 100);
    // 1 to 64, from the shortest password to the one that uses a whole 64-byte digest.
    v.length = 1 + (int32_t) (rng() % 64);
    v.complexity = complexity;
    return v;
}

void expect_same_rows (const animal_password* expected, const animal_password* actual, const std::string& what)
{
    for (int i = 0; i < animal_count; ++i)
    {
        EXPECT_STREQ (expected[i].animal, actual[i].animal) << what;
        // Both pointers are checked before the texts are compared, because a string comparison of
        // two nulls would succeed and hide a derivation that failed on both sides. ASSERT leaves
        // this helper only, and the calling test goes on.
        ASSERT_NE (nullptr, expected[i].password) << what;
        ASSERT_NE (nullptr, actual[i].password) << what;
        EXPECT_STREQ (expected[i].password, actual[i].password) << animal_names[i] << ": " << what;
    }
}

void expect_generation_matches (const request_values& v)
{
    // Declared before the results, so the request outlives everything computed from it.
    const built_request built (v);
    const std::string what = v.describe();

    // The encrypted inputs are compared before the passwords. If they differ, the fault lies in
    // that early stage; if they agree and the passwords do not, it lies further on.
    const secure_buffer expected_inputs (reference_encrypt_inputs (&built.request));
    const secure_buffer inputs (quorvel_encrypt_inputs (&built.request));
    EXPECT_EQ (contents (expected_inputs.get()), contents (inputs.get())) << "encrypted inputs: " << what;

    const generation_results expected (reference_generate (&built.request));
    const generation_results actual = generate_passwords (built.request);
    expect_same_rows (expected.get(), actual.get(), what);
}

// Hand-picked requests: keys longer than one HMAC block, each field empty, and the signature
// absent, empty or long.
std::vector<request_values> edge_requests (int32_t complexity)
{
    // The seed is 1007 for level 1 and 2007 for level 2: different bytes for each level, the same
    // ones on each run.
    std::mt19937 rng (complexity * 1000 + 7);
    std::vector<request_values> out;

    request_values long_keys;
    long_keys.host = "example.com";
    // 90 bytes is over the 64-byte block of SHA-1 and SHA-256, and the signature's 130 bytes also
    // exceed the 128-byte block of SHA-512. HMAC hashes a key longer than its block first, a path
    // that short values never reach.
    long_keys.account = std::string (90, 'a');
    long_keys.master_key = random_bytes (rng, 200); // hashed key: 200 bytes
    long_keys.renewal_date = bytes { '2', '0', '2', '4', '-', '0', '6', '-', '0', '7' };
    long_keys.signature = random_bytes (rng, 130);
    out.push_back (long_keys);

    // Account and renewal date keep their empty defaults, and the signature is present with zero
    // bytes.
    request_values empty_fields;
    empty_fields.host = "mail.example.org";
    empty_fields.master_key = {}; // the digest of nothing
    empty_fields.signature = bytes();
    out.push_back (empty_fields);

    // The counterpart with an empty host and no signature at all. Its length of 64 takes the
    // longest password these tests ask for.
    request_values empty_host;
    empty_host.account = "someone";
    empty_host.master_key = bytes { 's', 'e', 'c', 'r', 'e', 't' };
    empty_host.renewal_date = bytes { '1', '9', '7', '0', '-', '0', '1', '-', '0', '1' };
    empty_host.length = 64;
    out.push_back (empty_host);

    for (request_values& v : out)
        v.complexity = complexity;

    return out;
}

std::vector<request_values> random_requests (uint32_t seed, int count, int32_t complexity)
{
    // Each call starts its own generator, so one suite does not depend on another. Raising the
    // count keeps the earlier requests and adds new ones behind them.
    std::mt19937 rng (seed);
    std::vector<request_values> out;
    for (int i = 0; i < count; ++i)
        out.push_back (random_request (rng, complexity));
    return out;
}

std::string request_name (const ::testing::TestParamInfo<request_values>& info)
{
    // Gives r0, r1 and so on. Test names must be unique within a suite and made of letters, digits
    // and underscores, which rules out the description with its spaces and commas.
    return "r" + std::to_string (info.index);
}
} // namespace

//==============================================================================
class ComplexityOneGeneration : public ::testing::TestWithParam<request_values>
{};

TEST_P (ComplexityOneGeneration, FastPathMatchesReference)
{
    expect_generation_matches (GetParam());
}

// Complexity 0 and 4 behave as 1, so they run the same path as 1 does.
INSTANTIATE_TEST_SUITE_P (Random, ComplexityOneGeneration,
                          ::testing::ValuesIn (random_requests (1101, 16, 1)), request_name);
// Each list holds a single request and its first element is taken, one for level 0 and one for
// level 4. The seeds differ, so the two are not the same request at two levels.
INSTANTIATE_TEST_SUITE_P (RandomOtherLevels, ComplexityOneGeneration,
                          ::testing::Values (random_requests (1102, 1, 0)[0], random_requests (1103, 1, 4)[0]),
                          request_name);
INSTANTIATE_TEST_SUITE_P (Edges, ComplexityOneGeneration, ::testing::ValuesIn (edge_requests (1)), request_name);

class ComplexityTwoGeneration : public ::testing::TestWithParam<request_values>
{};

TEST_P (ComplexityTwoGeneration, FastPathMatchesReference)
{
    expect_generation_matches (GetParam());
}

// Two random requests here against sixteen at level 1. The three edge cases below are the same
// kinds as there, with other random bytes.
INSTANTIATE_TEST_SUITE_P (Random, ComplexityTwoGeneration,
                          ::testing::ValuesIn (random_requests (2201, 2, 2)), request_name);
INSTANTIATE_TEST_SUITE_P (Edges, ComplexityTwoGeneration, ::testing::ValuesIn (edge_requests (2)), request_name);

//==============================================================================
TEST (FastPrimitives, EncryptMatchesReferenceForEveryCipher)
{
    std::mt19937 rng (31);

    for (int c = 0; c < cipher_count; ++c)
    {
        // 64 and 65 lie on both sides of a 64-byte hash block, 0 and 1 at the lower end, and 200
        // spans several blocks.
        for (size_t key_size : { 0, 1, 64, 65, 200 })
        {
            // 0 to 69 bytes, so most lengths do not fill the last block and the zero completion is
            // compared as well.
            const bytes data = random_bytes (rng, rng() % 70);
            const bytes key = random_bytes (rng, key_size);

            const secure_buffer expected (reference_encrypt (cipher_names[c], data.data(), (uint32_t) data.size(),
                                                             key.data(), (uint32_t) key.size()));
            const secure_buffer actual (quorvel_encrypt (cipher_names[c], data.data(), (uint32_t) data.size(),
                                                         key.data(), (uint32_t) key.size()));
            EXPECT_EQ (contents (expected.get()), contents (actual.get()))
                << cipher_names[c] << ", key material " << key_size << " B";
        }
    }
}

TEST (FastPrimitives, IterativeEncryptMatchesReference)
{
    std::mt19937 rng (32);

    // Each size of X meets each size of K, sixteen pairs. Empty values are part of both lists, and
    // 129 is one more than the 128-byte block of SHA-512.
    for (size_t x_size : { 0, 1, 9, 33 })
    {
        for (size_t k_size : { 0, 20, 64, 129 })
        {
            const secure_buffer x (make_buffer (random_bytes (rng, x_size)));
            const secure_buffer k (make_buffer (random_bytes (rng, k_size)));

            const secure_buffer expected (reference_iterative_encrypt (x.get(), k.get()));
            const secure_buffer actual (quorvel_iterative_encrypt (x.get(), k.get()));
            EXPECT_EQ (contents (expected.get()), contents (actual.get()))
                << "X " << x_size << " B, K " << k_size << " B";
        }
    }
}

TEST (FastPrimitives, Pbkdf2ModeOneMatchesReference)
{
    std::mt19937 rng (33);

    // The password is the HMAC key in PBKDF2, so 64 and 65 test the edge where a hash with 64-byte
    // blocks begins to shorten its key.
    for (size_t password_size : { 0, 32, 64, 65, 200 })
    {
        const secure_buffer password (make_buffer (random_bytes (rng, password_size)));
        const secure_buffer salt (make_buffer (random_bytes (rng, rng() % 100)));

        // The last argument is the mode and must be the same in both calls, or two different
        // derivations would be compared.
        const secure_buffer expected (reference_PKCS5_PBKDF2_HMAC_SHA (password.get(), salt.get(), 1));
        const secure_buffer actual (quorvel_PKCS5_PBKDF2_HMAC_SHA (password.get(), salt.get(), 1));
        EXPECT_EQ (contents (expected.get()), contents (actual.get())) << "password " << password_size << " B";
    }
}

//==============================================================================
TEST (EncryptKeyCache, DerivesOncePerDistinctKeyMaterial)
{
    std::mt19937 rng (34);
    const bytes a = random_bytes (rng, 64), b = random_bytes (rng, 64);
    // a1 and a2 hold equal bytes in separate buffers. A cache that compared addresses instead of
    // contents would take them for two materials.
    const secure_buffer a1 (make_buffer (a)), a2 (make_buffer (a)), b1 (make_buffer (b)), empty (make_buffer ({}));

    encrypt_key_cache cache;
    // This result is read again after three more lookups, so growing the cache must not invalidate
    // keys handed out earlier. They are used while the cache is alive.
    const encrypt_keys ka = cache.lookup (a1.get());
    const encrypt_keys kb = cache.lookup (b1.get());
    const encrypt_keys ka_again = cache.lookup (a2.get());
    const encrypt_keys k_empty = cache.lookup (empty.get());

    // Four lookups but three distinct materials: a, b and the empty one. The second lookup of a
    // must be a hit.
    EXPECT_EQ (3u, cache.size());
    EXPECT_EQ (contents (ka.key), contents (ka_again.key));
    EXPECT_EQ (contents (ka.iv_source), contents (ka_again.iv_source));
    EXPECT_NE (contents (ka.key), contents (kb.key));
    EXPECT_NE (contents (k_empty.key), contents (ka.key));

    // What the cache hands out is what quorvel_encrypt derives for itself on each call.
    const bytes data = random_bytes (rng, 40);
    const secure_buffer plain (make_buffer (data));

    // Tests both materials after the cache has been filled, so keys stored under the wrong
    // material would show up here.
    for (const auto& [material, keys] : { std::pair { a, ka }, std::pair { b, kb } })
    {
        // The cached pair goes in as ready key and IV, while the reference starts from the raw
        // material. Equal output shows that both the key and the IV source were derived correctly.
        const secure_buffer via_cache (quorvel_encrypt_ext ("aes-256-cbc", plain.get(), keys.key, keys.iv_source));
        const secure_buffer via_reference (reference_encrypt ("aes-256-cbc", data.data(), (uint32_t) data.size(),
                                                              material.data(), (uint32_t) material.size()));
        EXPECT_EQ (contents (via_reference.get()), contents (via_cache.get()));
    }
}
