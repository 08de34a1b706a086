// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — self-test of the primitives and of whole generations against fixed vectors.
#include "core/self_test.h"
#include "core/generation.h"

#include <chrono>
#include <cstring>

namespace
{
// Checks the derivation at run time, first single digests and ciphers against a table of known
// outputs, then whole generations against expected passwords. run_self_test sends both groups
// through benchmark, which times a routine and reports its verdict. The groups treat a mismatch
// differently: a wrong primitive is reported as fatal on the spot, a wrong password as a warning
// first, with the verdict left until the remaining rows have run. From the caller's request the
// routines read only the test level and the password length.
const char* const unit = "Source/test";

// Generation vectors hold for 16-character passwords.
constexpr int vector_password_length = 16;
} // namespace

// Cipher rows come from published vectors where a row's shape allows it: the first
// Camellia-128 block is RFC 3713's, the first CAST-128 block RFC 2144's, the Blowfish row is
// the classic CBC vector with a 16-byte key, and the first two AES-128 blocks are
// SP 800-38A F.2.1. The other blocks and the rows with zero-completed keys were computed
// once with the openssl command-line tool.
const simple_test_vector simple_test_vectors[simple_test_vector_count] = {
    { 1, "camellia-128-cbc",
      "0123456789abcdeffedcba98765432100123456789abcdeffedcba9876543210",
      "0123456789abcdeffedcba9876543210", "00000000000000000000000000000000",
      "67673138549669730857065648eabe43707e72042c113e95786fba7d975668cc" },
    { 1, "camellia-192-cbc",
      "0123456789abcdeffedcba98765432100123456789abcdeffedcba9876543210",
      "0123456789abcdeffedcba9876543210", "000102030405060708090a0b0c0d0e0f",
      "391db24c9e42b382f7eda27e8297477188abb6a4c95a1e6f66fec36aaa53d7c7" },
    { 1, "camellia-256-cbc",
      "0123456789abcdeffedcba98765432100123456789abcdeffedcba9876543210",
      "0123456789abcdeffedcba9876543210", "000102030405060708090a0b0c0d0e0f",
      "b25611dee5531a15a6b8313c33e4209aa33dfc855627e5049977d385fb9c6129" },
    { 1, "cast5-cbc",
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      "0123456712345678234567893456789a", "00000000000000000000000000000000",
      "238b4fe5847e44b2e6032700f6952990ada736e8a55e816b65c76b526c450c5f" },
    { 1, "bf-cbc",
      "37363534333231204e6f77206973207468652074696d6520666f722000000000",
      "0123456789abcdeff0e1d2c3b4a59687", "fedcba98765432100000000000000000",
      "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc" },
    { 1, "aes-128-cbc",
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130",
      "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b23bdcc95ab108da144e7f2e5d2eee1325" },
    { 1, "aes-192-cbc",
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
      "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
      "40bc861c62720a487b35ff2a9bdcb3f666ce9d3ad51f356d8fd3d63e3e8f02f9" },
    { 1, "aes-256-cbc",
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
      "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
      "c669a168280653e4ca20d24eccace121f05498283a205f5f34ef656d2ea90b66" },
    { 0, "sha512", "695904cb6bf6b74ab18852f70750139d78dbf7d46dda70ce67afac1de89fd2dd", "", "",
      "390e9d9c2a5483695a3707b509cd5a5948dea7221e5c3293b0a4eb4dc3c068811b27eef66adf569e268b2779cb77e35ee030918b7f3364e1882b2d524a96846c" },
    { 0, "sha384", "de9beb10c8d4208fc23eaeeda614fa6ecf8811e36d61fca957546c7649e561c1", "", "",
      "dbab1b89b069043585eeb67fdae2683ec1f5a2d4e721400a3b2335228f49444fb4a0e0509a55d28ffdc608db0bf8866e" },
    { 0, "sha256", "46142ed7236f2420f4bdac45192ba954da0ea56235c03886e4a2b528d60044da", "", "",
      "dccec513ea5995846df778bed02468e80ffcac06bd07d20eedbed3d367634492" },
    { 0, "sha224", "72f159ef70dee2db9e4ce0df16e19231bbacf4127ec97f430b546f838d82d173", "", "",
      "0673d0dd51f915d37baf9767dc24325ab9c2317a73a9ef022aa7911c561efd65" },
    { 0, "sha1", "5bb6f36326d34827a14df430bf809a14da00c27583bd33aee91edfe58b24708a", "", "",
      "f0ceb2b738be458cc0519e7a8b02c6c5cdc1c773687e1f6fb36642e2b87bfeca" },
    { 0, "sha", "a8f11175865f3f4dc543f558c282ec9b7b439bf818a77000adc9dee2199d43f5", "", "",
      "47e73858d52f91a9f5a3c798d8903a759834fb955544d01deaf55e1fc380e861" },
    { 0, "md5", "1b6bc2af8a57ccf15339f023863d35e5f35d13127622e2d03e008eb78188f772", "", "",
      "38806990d2b77c96d5776e3ec43cf2082d05d1de3285443444a67f984d3c2288" },
    { 0, "md4", "a64d8b2bbee2a8c820c16a14cfaea65d417decc309b3621e1bd5dc4769bb7c61", "", "",
      "354fde36aeadd1816b506956985eb7b05a5f9490ae96d88c7a1b3100a8a8d2bc" },
    { 0, "ripemd160", "7c2d9f56b35109f7cfdf554f70fdbf2bbff97a2244c0677820be6b38983c90ea", "", "",
      "aec3c24f17677cbeffdf1081af591aaa20e51d04e69da384bb65f1eefebbb1f5" },
};

// Expected passwords were produced once by a reference run and confirmed by an
// independent implementation of the derivation (tests/reference).
const generation_test_vector generation_test_vectors[generation_test_vector_count] = {
    { "wikipedia.org", "alice@example.com", "1970-01-01", "correct horse battery staple 2026!", 1, "Ape", "334e4c6f7375496a793735702f4d7578" },
    { "wikipedia.org", "alice", "1970-01-01", "correct horse battery staple 2026!", 2, "Bat", "344d7a782f693962407371544c706632" },
    { "wikipedia.org", "bob", "1970-01-01", "correct horse battery staple 2026!", 3, "Bear", "7c6c6e7b617b37746d46c2a72a7d405372" },
    { "wikipedia.org", "carol", "1970-01-01", "correct horse battery staple 2026!", 1, "Whale", "665a552f6d664275542c666972745247" },
    { "debian.org", "dave", "1970-01-01", "correct horse battery staple 2026!", 2, "Crow", "2a2d5f35405f4636735a6c776d4a4b66" },
    { "192.168.1.10", "alice", "1970-01-01", "correct horse battery staple 2026!", 3, "Dog", "25c2b46d796f4a3121633873c2b43b464236" },
    { "10.0.0.2:8080", "alice", "1970-01-01", "correct horse battery staple 2026!", 1, "Duck", "4e654f49654b4b754f715a707357576a" },
    { "10.0.0.2:8080", "bob", "1970-01-01", "correct horse battery staple 2026!", 2, "Cat", "7765617a344c3762764b4d685f5f6641" },
    { "10.0.0.2:8080", "dave", "1970-01-01", "correct horse battery staple 2026!", 3, "Wasp", "446a244273452b505263462b66327973" },
};

//==============================================================================
std::string format_elapsed (uint64_t milliseconds)
{
    // Room for the widest text: two numbers of up to ten digits, five more digits, three
    // separators, the suffix and the terminator come to 31 characters.
    char text[64];
    const auto hours = (unsigned) (milliseconds / 3600000);
    const auto minutes = (unsigned) (milliseconds / 60000);
    const auto seconds = (unsigned) (milliseconds / 1000 % 60);
    const auto millis = (unsigned) (milliseconds % 1000);

    // The thousandths are padded to three digits in both forms; without that, 1,050 and 1,500
    // would be hard to tell from 1,005 and 1,050 after the point.
    if (milliseconds >= 60000)
        std::snprintf (text, sizeof (text), "%u:%u:%u.%03ums", hours, minutes, seconds, millis);
    else
        std::snprintf (text, sizeof (text), "%u.%03ums", seconds, millis);

    return text;
}

// Cuts after count characters rather than bytes, so a multi-byte character is kept whole. With the
// bytes 25 c2 b4 6d and a count of 2, the first pass moves end to 1; the second takes c2 and then
// skips over b4, which leaves end at 3. A shorter text comes back whole, and a count of 0 or less
// gives an empty string.
std::string utf8_prefix (const std::string& text, int count)
{
    size_t end = 0;

    for (int characters = 0; characters < count && end < text.size(); ++characters)
    {
        ++end;
        // Skip continuation bytes of a multi-byte character.
        while (end < text.size() && ((unsigned char) text[end] & 0xc0) == 0x80)
            ++end;
    }

    return text.substr (0, end);
}

// The two results are taken before they are combined; calling both inside one && would skip the
// second group whenever the first returned false.
bool run_self_test (generation_request* request)
{
    const bool simple = benchmark ("Simple Hash & Encryption", test_simple_encryptions, request);
    const bool generation = benchmark ("Generation of passwords", test_password_generation, request);
    return simple && generation;
}

// A failed routine is handed to report_fatal, so true is the only value this function itself
// returns.
bool benchmark (const char* group_name, test_routine routine, generation_request* request)
{
    report_action ("Testing %s ... ", group_name);

    // A steady clock, so that setting the system time during a long run cannot distort the figure
    // or turn it negative.
    const auto start = std::chrono::steady_clock::now();
    const bool passed = routine (request);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto milliseconds = (uint64_t) std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count();
    // Formatted before the verdict is looked at, since the failure and the success message both
    // carry it.
    const std::string time_text = format_elapsed (milliseconds);

    if (! passed)
        report_fatal ("benchmark", unit, "%s --- FAILED --- (%s)", group_name, time_text.c_str());

    report_success ("%s --- SUCCESFULLY --- (%s)", group_name, time_text.c_str());
    return true;
}

// The rows also pin down how the wrappers fit sizes. The AES-128 input of 33 bytes must give 48,
// three whole blocks, while the 32-byte inputs give 32, with no extra padding block. The MD5 row
// expects 32 bytes for a 32-byte input, although a single MD5 digest has 16.
bool test_simple_encryptions (generation_request*)
{
    for (const auto& row : simple_test_vectors)
    {
        byte_buffer* input = byte_buffer_from_hex (row.input);
        byte_buffer* expected = byte_buffer_from_hex (row.expected);
        byte_buffer* result;

        // Kind 1 marks a cipher row. The others are digest rows, whose key and iv_source are empty
        // and are not read.
        if (row.kind == 1)
        {
            byte_buffer* key = byte_buffer_from_hex (row.key);
            byte_buffer* iv_source = byte_buffer_from_hex (row.iv_source);
            // Key and IV source need not have the cipher's own size: the AES-192 row gives 16
            // bytes of key where the cipher takes 24, and the Blowfish row gives 16 bytes of IV
            // source where the IV has 8.
            result = quorvel_encrypt_ext (row.algorithm, input, key, iv_source);
            byte_buffer_free (key);
            byte_buffer_free (iv_source);
        }
        else
        {
            result = quorvel_hash (row.algorithm, input->data, input->length);
        }

        if (! buffers_equal_nocase (expected, result))
        {
            // The hex text can be null; the empty string takes its place because a null pointer
            // must not reach %s.
            char* actual = byte_buffer_to_hex (result);
            const char* actual_text = actual != nullptr ? actual : "";

            if (row.kind == 1)
                report_fatal ("test_simple_encryptions", unit, "%s Not match. (Expected: %s) %s",
                              row.algorithm, row.expected, actual_text);

            report_fatal ("test_simple_encryptions", unit, "%s Not match %s %s",
                          row.algorithm, row.expected, actual_text);
        }

        if (row.kind == 1)
            report_success ("Tested %s encryption algorithm SUCCESFULLY", row.algorithm);
        else
            report_success ("Tested %s hash algorithm  SUCCESFULLY ", row.algorithm);

        byte_buffer_free (input);
        byte_buffer_free (expected);
        byte_buffer_free (result);
    }

    return true;
}

// Each selected row runs a full generation of twenty passwords and checks the one of its animal.
// The result is also true when the test level is below 1, since then no row is selected.
bool test_password_generation (generation_request* request)
{
    bool all_matched = true;

    for (const auto& row : generation_test_vectors)
    {
        // Level 2 runs six of the nine rows, those of complexity 1 and 2. Each row of complexity 3
        // costs a stretching of 100 million iterations, so it has to be asked for with level 3.
        if (row.complexity > request->test_level)
            continue;

        // The row's own inputs; the length is the one asked for on the command line.
        const generation_request_ptr vector_request = make_generation_request (row.host, row.account, row.master_key,
                                                                               row.renewal_date, row.complexity,
                                                                               request->length);

        report_action ("Testing for  %s / %s / %s  on complexity level %d...",
                       row.host, row.account, row.renewal_date, row.complexity);

        const generation_results rows = generate_passwords (*vector_request);
        // Stays empty when the animal is not found or has no password, as with a length of 0, so
        // the code below still has a valid string and reports a mismatch. Otherwise it points into
        // rows, which must therefore live until the row has been reported.
        const char* password = "";

        for (int i = 0; i < animal_count; ++i)
            if (std::strcmp (rows[i].animal, row.animal) == 0 && rows[i].password != nullptr)
                password = rows[i].password;

        // Turned into hex so that a mismatch can be shown next to the expected column in the same
        // form, even where a password holds characters outside ASCII.
        byte_buffer* password_bytes = byte_buffer_from_text (password);
        char* actual_hex = byte_buffer_to_hex (password_bytes);
        const char* actual_text = actual_hex != nullptr ? actual_hex : "";

        // The vectors hold for 16 characters; a longer password begins with the 16-character one.
        byte_buffer* expected_bytes = byte_buffer_from_hex (row.expected);
        const std::string expected_password (reinterpret_cast<const char*> (expected_bytes->data), expected_bytes->length);
        // The smaller of the two lengths, in characters: a request for 8 compares 8, one for 24
        // compares the first 16. Bytes would not do: the "Dog" row has 16 characters in 18 bytes,
        // because two of them take two bytes each, and a cut at 16 bytes would leave its last two
        // characters unchecked.
        const int compared = request->length < vector_password_length ? request->length : vector_password_length;
        // Without the first two conditions a length of 0 or an empty expected value could compare
        // two empty prefixes, find them equal and pass a row that checked nothing.
        const bool matched = compared > 0 && expected_bytes->length > 0
                          && utf8_prefix (expected_password, compared) == utf8_prefix (password, compared);

        if (matched)
        {
            report_action ("OK %s ( %s )  (%s)", password, actual_text, row.animal);
        }
        else
        {
            // Only a warning, so that one run names all the failing rows; the false returned at
            // the end is what makes benchmark report the group as failed.
            report_warning ("%s Not match (Expected: %s) %s", row.host, row.expected, actual_text);
            all_matched = false;
        }

        // Only what this pass made itself is released here; the password text belongs to rows.
        q_free (actual_hex);
        byte_buffer_free (password_bytes);
        byte_buffer_free (expected_bytes);
    }

    return all_matched;
}
