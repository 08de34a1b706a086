// SPDX-License-Identifier: GPL-3.0-or-later
// The generation pipeline: checked against an independent implementation's vectors and for
// the properties every caller relies on.
#include "tests/core/core_test_support.h"
#include "core/generation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace
{
// The signature is a borrowed pointer, and null means that none is set, which is not the same as
// pointing to an empty string. The string must live until generate() returns. Members are filled
// by position in the tests, so their order matters.
struct request_values
{
    std::string host, account, date, master_key;
    int complexity = 1, length = 16;
    const std::string* signature = nullptr;
};

// Runs the whole path from request to passwords and returns them in the order of animal_names.
// They are copied into strings because the result rows are freed when this function ends.
std::vector<std::string> generate (const request_values& v)
{
    const generation_request_ptr request = make_generation_request (v.host, v.account, v.master_key, v.date,
                                                                    v.complexity, v.length);
    if (v.signature != nullptr)
        set_request_signature (*request, *v.signature);

    const generation_results rows = generate_passwords (*request);
    std::vector<std::string> passwords;
    for (int i = 0; i < animal_count; ++i)
    {
        EXPECT_STREQ (rows[i].animal, animal_names[i]);
        // Building a std::string from a null pointer is undefined, so a missing password becomes
        // an empty one and fails in the caller's comparison instead.
        passwords.push_back (rows[i].password != nullptr ? rows[i].password : "");
    }

    return passwords;
}

// Taking the length from the buffer keeps NUL bytes in the text, which a conversion from a C
// string would cut off.
std::string text_from_hex (const std::string& hex)
{
    buffer_ptr bytes = from_hex (hex);
    return std::string (reinterpret_cast<const char*> (bytes->data), bytes->length);
}

std::vector<std::string> split_tabs (const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in (line);
    for (std::string field; std::getline (in, field, '\t');)
        fields.push_back (field);
    // std::getline gives no field after a final tab: "a\t" would yield just "a". Adding the empty
    // one keeps the column count right when the last column is blank.
    if (! line.empty() && line.back() == '\t')
        fields.push_back ("");
    return fields;
}

const request_values base { "example.com", "me@example.com", "2024-05-01", "master key of mine", 1, 16 };
} // namespace

TEST (Pipeline, AnimalNamesInOrder)
{
    const char* expected[] = { "Ape", "Bat", "Bear", "Whale", "Crow", "Dog", "Duck", "Cat", "Wasp", "Fox",
                               "Gull", "Hyena", "Lion", "Panda", "Rat", "Shark", "Spider", "Turtle", "Wolf", "Zebra" };
    for (int i = 0; i < animal_count; ++i)
        EXPECT_STREQ (animal_names[i], expected[i]);
}

// Vectors from tests/reference, produced by a separate implementation of the derivation.
TEST (Pipeline, MatchesIndependentImplementation)
{
    std::ifstream in (std::string (QUORVEL_REFERENCE_DIR) + "/generation_vectors.tsv");
    ASSERT_TRUE (in.good()) << "reference vectors missing";
    int rows = 0;

    for (std::string line; std::getline (in, line);)
    {
        // The column header is recognised by its first word. A data row cannot be mistaken for it,
        // because its host is in hex and "h" is no hex digit.
        if (line.empty() || line[0] == '#' || line.rfind ("host", 0) == 0)
            continue;

        const auto f = split_tabs (line);
        // Four texts in hex, the complexity, the length and twenty passwords: 4 + 2 + 20 = 26. The
        // assertion also keeps f[6 + i] in range, up to f[25].
        ASSERT_EQ (f.size(), 26u) << line;
        request_values v { text_from_hex (f[0]), text_from_hex (f[1]), text_from_hex (f[2]), text_from_hex (f[3]),
                           std::stoi (f[4]), std::stoi (f[5]) };
        const auto passwords = generate (v);

        for (int i = 0; i < animal_count; ++i)
            EXPECT_EQ (hex_of_text (passwords[i]), f[6 + i])
                << "row " << rows << " host '" << v.host << "' complexity " << v.complexity << " length " << v.length
                << " animal " << animal_names[i];
        ++rows;
    }

    // A lower bound, so that a file cut short or holding only comments fails instead of passing
    // with nothing compared.
    EXPECT_GE (rows, 20);
}

TEST (Pipeline, DeterministicAndEveryInputMatters)
{
    const auto reference = generate (base);
    EXPECT_EQ (generate (base), reference);

    // Each edit starts from a new copy of base, so exactly one input differs. All twenty passwords
    // have to change, which shows that the input reaches every animal and not just some.
    auto changed = [&] (auto edit) {
        request_values v = base;
        edit (v);
        const auto other = generate (v);
        for (int i = 0; i < animal_count; ++i)
            EXPECT_NE (other[i], reference[i]) << animal_names[i];
    };

    changed ([] (request_values& v) { v.host = "Example.com"; }); // letter case matters
    changed ([] (request_values& v) { v.account = "me@example.org"; });
    changed ([] (request_values& v) { v.date = "2024-05-02"; });
    changed ([] (request_values& v) { v.master_key = "master key of minE"; });
    // Static, so the lambda can name it without a capture and the pointer stays valid while
    // generate() reads it.
    static const std::string signature = "extra";
    changed ([] (request_values& v) { v.signature = &signature; });

    // The twenty animals give twenty different passwords.
    for (int i = 0; i < animal_count; ++i)
        for (int j = i + 1; j < animal_count; ++j)
            EXPECT_NE (reference[i], reference[j]);
}

// Length is not part of the derivation: 1, 16 and 20 characters are prefixes of one another.
TEST (Pipeline, LengthOnlyCutsTheSamePassword)
{
    request_values v = base;
    const auto sixteen = generate (v);
    v.length = 20;
    const auto twenty = generate (v);
    v.length = 1;
    const auto one = generate (v);

    for (int i = 0; i < animal_count; ++i)
    {
        EXPECT_EQ (twenty[i].size(), 20u);
        EXPECT_EQ (twenty[i].substr (0, 16), sixteen[i]);
        EXPECT_EQ (one[i], sixteen[i].substr (0, 1));
    }
}

// With no host, the account, date and signature drop out: the two requests differ in all three and
// still agree. The master key must go on counting, as the second comparison shows.
TEST (Pipeline, EmptyHostLeavesOnlyKeyComplexityAndLength)
{
    request_values a { "", "alice", "2020-01-01", "key", 1, 16 };
    request_values b { "", "bob", "1999-12-31", "key", 1, 16 };
    static const std::string signature = "sig";
    b.signature = &signature;
    EXPECT_EQ (generate (a), generate (b));

    b.master_key = "other key";
    EXPECT_NE (generate (a), generate (b));
}

TEST (Pipeline, EmptySignatureDiffersFromNone)
{
    request_values v = base;
    const auto none = generate (v);
    static const std::string empty;
    // The pointer is not null, so generate() does call set_request_signature(), with zero bytes.
    v.signature = &empty;
    EXPECT_NE (generate (v), none);
}

TEST (Pipeline, EmptyFieldsAreOrdinaryValues)
{
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one initializer list.
    for (auto edit : { +[] (request_values& v) { v.account = ""; }, +[] (request_values& v) { v.date = ""; },
                       +[] (request_values& v) { v.master_key = ""; } })
    {
        request_values v = base;
        edit (v);
        const auto passwords = generate (v);
        for (const auto& p : passwords)
            EXPECT_EQ (p.size(), 16u);
        EXPECT_NE (passwords, generate (base));
    }
}

TEST (Pipeline, OutOfRangeComplexityBehavesAsOne)
{
    request_values v = base;
    const auto one = generate (v);
    // The values next to the valid range, and a negative one, fall back to complexity 1 rather
    // than failing.
    for (int complexity : { 0, 4, -1 })
    {
        v.complexity = complexity;
        EXPECT_EQ (generate (v), one) << complexity;
    }
}

TEST (Pipeline, LongMasterKeyEntersWhole)
{
    // Keys longer than 64 bytes give a digest as long as the key: bytes past 64 still matter.
    request_values v = base;
    v.master_key = std::string (100, 'k');
    const auto a = generate (v);
    // Index 99 is the last byte of the key, well past the first 64, so a derivation that cut the
    // key there would give equal passwords.
    v.master_key[99] = 'K';
    EXPECT_NE (generate (v), a);
}

TEST (Pipeline, IterativeHashPicksDigestByInputByte)
{
    // One byte 0x00 selects sha512 (0 mod 9); 0x05 selects SHA-0; 0x09 selects sha512 again.
    for (int byte : { 0, 5, 9 })
    {
        const uint8_t input = (uint8_t) byte;
        // The buffer only borrows a local byte, so it is a plain struct and not a buffer_ptr,
        // which would try to free it.
        byte_buffer x { const_cast<uint8_t*> (&input), 1 };
        buffer_ptr r (quorvel_iterative_hash (&x));
        EXPECT_EQ (to_hex (r.get()), hash_hex (digest_names[byte % 9], std::string (1, (char) byte)));
    }

    // With no input there is no byte to choose a digest by, and the result is an empty buffer
    // rather than a null one.
    buffer_ptr empty (byte_buffer_new (0));
    buffer_ptr r (quorvel_iterative_hash (empty.get()));
    EXPECT_EQ (r->length, 0u);
}
