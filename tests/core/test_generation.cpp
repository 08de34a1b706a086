// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the owning layer at the core's edge: requests built in one place, results owned once.
#include "core/generation.h"
#include "core/self_test.h"
#include "tests/core/core_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

// Handles own what they point to: copying one would free it twice.
static_assert (! std::is_copy_constructible_v<secure_buffer> && std::is_nothrow_move_constructible_v<secure_buffer>);
static_assert (! std::is_copy_constructible_v<generation_request_ptr> && std::is_move_constructible_v<generation_request_ptr>);
static_assert (! std::is_copy_constructible_v<generation_results> && std::is_move_constructible_v<generation_results>);

namespace
{
std::string bytes_of (const byte_buffer* b)
{
    return b->length == 0 ? std::string() : std::string (reinterpret_cast<const char*> (b->data), b->length);
}

// SHA-512 digests published in FIPS 180-2 (appendix C) and its example set.
struct key_case
{
    std::string key;
    const char* digest;
};

const key_case published_keys[] = {
    { "abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
             "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f" },
    { "", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
          "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e" },
};
} // namespace

TEST (GenerationRequest, HoldsCopiesOfEveryInputAndOnlyTheKeysDigest)
{
    for (const auto& c : published_keys)
    {
        const std::string host = "example.com", account = "me@example.com", date = "2024-05-01";
        const generation_request_ptr request = make_generation_request (host, account, c.key, date, 3, 20);

        ASSERT_NE (request, nullptr);
        EXPECT_STREQ (request->host, "example.com");
        EXPECT_STREQ (request->account, "me@example.com");
        EXPECT_NE (request->host, host.data());
        EXPECT_NE (request->account, account.data());
        EXPECT_EQ (bytes_of (request->renewal_date), "2024-05-01");
        EXPECT_EQ (request->complexity, 3);
        EXPECT_EQ (request->length, 20);
        EXPECT_EQ (request->debug_level, 0);
        EXPECT_EQ (request->test_level, 2);
        EXPECT_EQ (request->signature, nullptr);

        ASSERT_NE (request->hashed_master_key, nullptr);
        EXPECT_EQ (to_hex (request->hashed_master_key), c.digest) << "key '" << c.key << "'";
    }
}

TEST (GenerationRequest, TextsEndAtANulWhileKeyAndDateKeepEveryByte)
{
    const std::string host ("exa\0mple", 8), account ("me\0you", 6);
    const std::string date ("2024\0-05", 8), key ("abc\0", 4);
    const generation_request_ptr request = make_generation_request (host, account, key, date, 1, 16);

    EXPECT_STREQ (request->host, "exa");
    EXPECT_STREQ (request->account, "me");
    EXPECT_EQ (bytes_of (request->renewal_date), date);

    // Four bytes hashed, not the three before the NUL.
    EXPECT_NE (to_hex (request->hashed_master_key), published_keys[0].digest);
    EXPECT_EQ (request->hashed_master_key->length, 64u);

    const generation_request_ptr empty = make_generation_request ({}, {}, {}, {}, 1, 16);
    EXPECT_STREQ (empty->host, "");
    EXPECT_STREQ (empty->account, "");
    EXPECT_EQ (empty->renewal_date->length, 0u);
    EXPECT_EQ (to_hex (empty->hashed_master_key), published_keys[1].digest);
}

TEST (GenerationRequest, SignatureIsACopyAndASecondOneReplacesTheFirst)
{
    const generation_request_ptr request = make_generation_request ("h", "a", "k", "d", 1, 16);
    const std::string first ("si\0g", 4);
    set_request_signature (*request, first);
    ASSERT_NE (request->signature, nullptr);
    EXPECT_EQ (bytes_of (request->signature), first);
    EXPECT_NE (reinterpret_cast<const char*> (request->signature->data), first.data());

    set_request_signature (*request, "");
    ASSERT_NE (request->signature, nullptr);
    EXPECT_EQ (request->signature->length, 0u);
}

// The self-test's table: each row's expected password for one animal, confirmed by a separate
// implementation. Complexity 3 is left to the console's self-test: it runs for minutes.
TEST (GenerationRequest, GeneratesTheSelfTestVectors)
{
    int checked = 0;

    for (const auto& row : generation_test_vectors)
    {
        if (row.complexity > 2)
            continue;

        const generation_request_ptr request = make_generation_request (row.host, row.account, row.master_key,
                                                                        row.renewal_date, row.complexity, 16);
        const generation_results rows = generate_passwords (*request);
        ASSERT_NE (rows, nullptr);

        bool found = false;

        for (int i = 0; i < animal_count; ++i)
        {
            EXPECT_STREQ (rows[i].animal, animal_names[i]);

            if (std::string (rows[i].animal) == row.animal)
            {
                found = true;
                EXPECT_EQ (hex_of_text (rows[i].password), row.expected) << row.host << " / " << row.account;
            }
        }

        EXPECT_TRUE (found) << row.animal;
        ++checked;
    }

    EXPECT_EQ (checked, 6);
}

//==============================================================================
// A complexity-2 run tells how far it has come: from 0, rising, to the whole, with the same rows.
TEST (GenerationProgress, RisesToOneInAComplexityTwoRunWithoutChangingAPassword)
{
    struct recorder
    {
        std::vector<double> fractions;
        uint64_t total = 0;

        static void report (void* context, uint64_t done, uint64_t total)
        {
            auto* self = static_cast<recorder*> (context);
            self->fractions.push_back ((double) done / (double) total);
            self->total = total;
        }
    };

    auto plain = make_generation_request ("progress.example", "someone", "master key text", "2024-06-07", 2, 16);
    auto watched = make_generation_request ("progress.example", "someone", "master key text", "2024-06-07", 2, 16);
    recorder r;
    watched->progress = &recorder::report;
    watched->progress_context = &r;

    const auto expected = generate_passwords (*plain);
    const auto rows = generate_passwords (*watched);

    for (int i = 0; i < animal_count; ++i)
        EXPECT_STREQ (rows[i].password, expected[i].password) << animal_names[i];

    // The stretching's ten million iterations and the animals' twenty times ten thousand.
    EXPECT_EQ (r.total, 10000000u + 20u * 10000u);
    ASSERT_GT (r.fractions.size(), 100u);
    EXPECT_EQ (r.fractions.front(), 0.0);
    EXPECT_EQ (r.fractions.back(), 1.0);

    for (size_t i = 1; i < r.fractions.size(); ++i)
        ASSERT_LE (r.fractions[i - 1], r.fractions[i]) << "report " << i;

    // Nearly all of it is the stretching, reported in small steps: no jump over a twentieth.
    for (size_t i = 1; i < r.fractions.size(); ++i)
        EXPECT_LT (r.fractions[i] - r.fractions[i - 1], 0.05);
}
