// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the straightforward derivation, kept as the yardstick of the production path.
#include "core/reference_pipeline.h"

#include <cstring>
#include <initializer_list>
#include <mutex>

#include <openssl/evp.h>

namespace
{
// Derives the twenty passwords step by step and keeps nothing from one encryption step to the
// next. Host, account, date and master digest are each hashed twice, then encrypted into one
// another; the outcome is the salt of a PBKDF2 chain that gives one key per animal. Intermediate
// buffers are wiped on release, and each result belongs to the caller. The fetched digests are the
// only shared state, filled once for all threads.
const char* const unit = "Source/quorvel";

const uint8_t encrypt_salt[7] = { 't', 'a', 'm', 'b', 'l', 'o', 'r' };

// Indexed by mode, so entry 0 stays null. A fetch that fails leaves its entry null too, which is
// caught when that mode is first used.
EVP_MD* pbkdf2_digests[4] = {};
std::once_flag fetch_once;

void fetch_pbkdf2_digests()
{
    quorvel_crypto_init();
    pbkdf2_digests[1] = EVP_MD_fetch (nullptr, "sha1", nullptr);
    pbkdf2_digests[2] = EVP_MD_fetch (nullptr, "sha256", nullptr);
    pbkdf2_digests[3] = EVP_MD_fetch (nullptr, "sha512", nullptr);
}

const uint8_t* nonnull (const uint8_t* bytes)
{
    static const uint8_t empty = 0;
    return bytes != nullptr ? bytes : &empty;
}

byte_buffer* iterative_hash_twice (const byte_buffer* value)
{
    byte_buffer* once = quorvel_iterative_hash (value);
    byte_buffer* twice = quorvel_iterative_hash (once);
    byte_buffer_free_secure (once);
    return twice;
}

// A view without ownership: it must not be freed or outlive the text, and the text must not be
// null.
byte_buffer text_view (const char* text)
{
    return byte_buffer { reinterpret_cast<uint8_t*> (const_cast<char*> (text)), (uint32_t) std::strlen (text) };
}
} // namespace

//==============================================================================
byte_buffer* reference_PKCS5_PBKDF2_HMAC_SHA (const byte_buffer* password, const byte_buffer* salt, int mode)
{
    std::call_once (fetch_once, fetch_pbkdf2_digests);
    static const int iterations[4] = { 0, pbkdf2_mode1_iterations, pbkdf2_mode2_iterations, pbkdf2_mode3_iterations };

    if (mode < 1 || mode > 3 || pbkdf2_digests[mode] == nullptr)
        report_fatal ("quorvel_PKCS5_PBKDF2_HMAC_SHA", unit, "Cannot generate key");

    byte_buffer* key = byte_buffer_new (pbkdf2_key_size);

    if (PKCS5_PBKDF2_HMAC (reinterpret_cast<const char*> (nonnull (password->data)), (int) password->length,
                           nonnull (salt->data), (int) salt->length, iterations[mode],
                           pbkdf2_digests[mode], (int) key->length, key->data)
        != 1)
        report_fatal ("quorvel_PKCS5_PBKDF2_HMAC_SHA", unit, "Cannot generate key");

    return key;
}

byte_buffer* reference_encrypt (const char* cipher_name, const uint8_t* data, uint32_t data_count,
                                const uint8_t* key_material, uint32_t key_count)
{
    byte_buffer password { const_cast<uint8_t*> (key_material), key_count };
    byte_buffer salt { const_cast<uint8_t*> (encrypt_salt), sizeof (encrypt_salt) };
    byte_buffer plain { const_cast<uint8_t*> (data), data_count };

    // Key and IV source depend on the key material alone, so calls with the same material repeat
    // 10,000 iterations for equal values.
    byte_buffer* key = reference_PKCS5_PBKDF2_HMAC_SHA (&password, &salt, 1);
    byte_buffer* iv_source = quorvel_hash ("sha512", key_material, key_count);
    byte_buffer* result = quorvel_encrypt_ext (cipher_name, &plain, key, iv_source);

    byte_buffer_free_secure (key);
    byte_buffer_free_secure (iv_source);
    return result;
}

//==============================================================================
byte_buffer* reference_iterative_encrypt (const byte_buffer* x, const byte_buffer* k)
{
    // A copy, so x stays intact while its bytes pick the cipher of each round: a byte 0x20 is 32,
    // and 32 % 9 = 5 takes cipher_names[5]. An x of 32 bytes means 32 rounds; an empty x gives
    // back just the copy.
    byte_buffer* r = byte_buffer_copy (x);

    for (uint32_t i = 0; i < x->length; ++i)
    {
        byte_buffer* next = reference_encrypt (cipher_names[x->data[i] % cipher_count],
                                               r->data, r->length, k->data, k->length);
        byte_buffer_free_secure (r);
        r = next;
    }

    return r;
}

byte_buffer* reference_encrypt_inputs (const generation_request* request)
{
    byte_buffer* m = iterative_hash_twice (request->hashed_master_key);

    const byte_buffer h = text_view (request->host);
    const byte_buffer a = text_view (request->account);

    byte_buffer* hh = iterative_hash_twice (&h);
    byte_buffer* ha = iterative_hash_twice (&a);

    // The arguments cannot be swapped: the first gives the data and the choice of ciphers, the
    // second only the key.
    byte_buffer* e0 = reference_iterative_encrypt (hh, ha);
    byte_buffer* e1 = reference_iterative_encrypt (e0, m);

    byte_buffer* g = iterative_hash_twice (request->renewal_date);
    byte_buffer* e2 = reference_iterative_encrypt (g, m);

    byte_buffer* r = reference_iterative_encrypt (e1, e2);

    if (request->signature != nullptr)
    {
        byte_buffer* signed_r = reference_iterative_encrypt (r, request->signature);
        byte_buffer_free_secure (r);
        r = signed_r;
    }

    for (byte_buffer* b : { m, hh, ha, e0, e1, g, e2 })
        byte_buffer_free_secure (b);

    return r;
}

animal_password* reference_generate (const generation_request* request)
{
    auto* rows = static_cast<animal_password*> (q_malloc ((int32_t) (sizeof (animal_password) * animal_count)));

    byte_buffer* s = reference_encrypt_inputs (request);
    byte_buffer* k = byte_buffer_copy (request->hashed_master_key);

    // Here the complexity doubles as the PBKDF2 mode: 2 puts 10 million iterations in front of the
    // chain, 3 puts 100 million. Other values go straight to the chain.
    if (request->complexity == 2 || request->complexity == 3)
    {
        byte_buffer* stretched = reference_PKCS5_PBKDF2_HMAC_SHA (k, s, request->complexity);
        byte_buffer_free_secure (k);
        k = stretched;
    }

    // Each key is made from the one before with the same salt, so the order of the animals fixes
    // their passwords and a later one needs all the earlier rounds: 20 x 10,000 = 200,000
    // iterations.
    for (int i = 0; i < animal_count; ++i)
    {
        byte_buffer* next = reference_PKCS5_PBKDF2_HMAC_SHA (k, s, 1);
        byte_buffer_free_secure (k);
        k = next;
        rows[i].animal = animal_names[i];
        rows[i].password = quorvel_hash_to_password (k, request->length, request->complexity);
    }

    byte_buffer_free_secure (s);
    byte_buffer_free_secure (k);
    return rows;
}
