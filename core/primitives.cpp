// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — named digests (with the chunked form for long inputs), CBC ciphers and PBKDF2.
#include "core/encrypt_keys.h"
#include "core/pbkdf2_engine.h"
#include "core/quorvel.h"
#include "core/sha0.h"

#include <cstring>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/provider.h>

#if defined(_WIN32)
// The Windows C runtime has the case-insensitive compare under another name; find_name relies on
// it returning 0 for equal strings.
#define strcasecmp _stricmp
#else
#include <strings.h>
#endif

// The order is part of the output: quorvel_iterative_hash picks an entry by input byte modulo
// digest_count, so with these nine names a byte of 65 gives 65 % 9 = 2, "sha256". Moving, adding
// or removing a name changes the generated passwords.
const char* const digest_names[digest_count] = {
    "sha512", "sha384", "sha256", "sha224", "sha1", "sha", "md5", "md4", "ripemd160"
};

// Chosen by byte modulo cipher_count in the encryption chain, so this order must stay as it is
// too: a byte of 20 gives 20 % 9 = 2, "camellia-192-cbc".
const char* const cipher_names[cipher_count] = {
    "des-ede3-cbc", "camellia-128-cbc", "camellia-192-cbc", "camellia-256-cbc",
    "cast5-cbc", "bf-cbc", "aes-128-cbc", "aes-192-cbc", "aes-256-cbc"
};

namespace
{
const char* const unit = "Source/quorvel";
// Position of "sha" in digest_names; the two must move together, since this index routes a digest
// to sha0_digest instead of OpenSSL.
constexpr int sha0_index = 5;

// Filled once by fetch_all and only read afterwards. A null entry means OpenSSL could not supply
// that algorithm, except at sha0_index, where null is normal.
EVP_MD* fetched_digests[digest_count] = {};
EVP_CIPHER* fetched_ciphers[cipher_count] = {};
std::once_flag crypto_once;

void fetch_all()
{
    // MD4, CAST5 and Blowfish live in the legacy provider; loading it disables the implicit
    // default provider, so both are loaded explicitly.
    OSSL_PROVIDER_load (nullptr, "legacy");
    // Load results are not checked here: if a provider is absent, its fetches below give null,
    // which quorvel_missing_algorithms counts and the primitives treat as fatal.
    OSSL_PROVIDER_load (nullptr, "default");

    for (int i = 0; i < digest_count; ++i)
        if (i != sha0_index)
            fetched_digests[i] = EVP_MD_fetch (nullptr, digest_names[i], nullptr);

    for (int i = 0; i < cipher_count; ++i)
        fetched_ciphers[i] = EVP_CIPHER_fetch (nullptr, cipher_names[i], nullptr);
}

int find_name (const char* const* names, int count, const char* name)
{
    // Compares whole names without regard to case, so "SHA256" finds "sha256", while "sha" does
    // not match "sha1".
    for (int i = 0; i < count; ++i)
        if (strcasecmp (names[i], name) == 0)
            return i;

    return -1;
}

// A pointer that is valid even for an empty input, so the library never sees null data.
const uint8_t* nonnull (const uint8_t* bytes)
{
    // Static, so the address stays valid after the return. It stands for zero bytes of input and
    // must be passed with a count of 0.
    static const uint8_t empty = 0;
    return bytes != nullptr ? bytes : &empty;
}

// One plain digest of count bytes into out (which holds at least the output size).
void digest_once (int index, const uint8_t* bytes, size_t count, uint8_t* out)
{
    if (index == sha0_index)
    {
        sha0_digest (nonnull (bytes), count, out);
        return;
    }

    unsigned int size = 0;

    // The null test comes first so that a digest that was not fetched ends in the fatal report
    // rather than in a call to EVP_Digest.
    if (fetched_digests[index] == nullptr
        || EVP_Digest (nonnull (bytes), count, out, &size, fetched_digests[index], nullptr) != 1)
        report_fatal ("quorvel_hash", unit, "Unknown message digest %s\n", digest_names[index]);
}

int digest_size (int index)
{
    // The caller must already have ruled out a null entry, as quorvel_hash does, because the size
    // is read from the fetched object.
    return index == sha0_index ? (int) sha0_digest_size : EVP_MD_get_size (fetched_digests[index]);
}
} // namespace

void quorvel_crypto_init()
{
    // Threads that arrive during the first call wait until fetch_all has finished, so each caller
    // sees complete tables and can read them without a lock.
    std::call_once (crypto_once, fetch_all);
}

int quorvel_missing_algorithms (const char** names, int capacity)
{
    quorvel_crypto_init();
    int missing = 0;

    // Counts past capacity but stores only what fits: with capacity 2 and three missing
    // algorithms, two names are written and 3 is returned. A capacity of 0 therefore just counts.
    const auto note = [&] (const char* name) {
        if (missing < capacity)
            names[missing] = name;
        ++missing;
    };

    // The very objects the primitives will use, fetched once: SHA-0 is our own code.
    for (int i = 0; i < digest_count; ++i)
        if (i != sha0_index && fetched_digests[i] == nullptr)
            note (digest_names[i]);

    for (int i = 0; i < cipher_count; ++i)
        if (fetched_ciphers[i] == nullptr)
            note (cipher_names[i]);

    return missing;
}

//==============================================================================
byte_buffer* quorvel_hash (const char* digest_name, const uint8_t* bytes, uint32_t count)
{
    quorvel_crypto_init();
    const int index = find_name (digest_names, digest_count, digest_name);

    // Must precede digest_size, which uses the index and the fetched object unchecked. The code
    // after it relies on report_fatal not returning.
    if (index < 0 || (index != sha0_index && fetched_digests[index] == nullptr))
        report_fatal ("quorvel_hash", unit, "Unknown message digest %s\n", digest_name);

    const uint32_t size = (uint32_t) digest_size (index);
    core_log (3, "CORE", nonnull (bytes), count, log_data_form::count_only,
              "quorvel_hash in name: %s ds: %d ", digest_name, (int) size);

    byte_buffer* result;

    // An input no longer than the digest, the empty one included, is hashed whole and yields the
    // full digest size, so the result can be longer than the input.
    if (size >= count)
    {
        result = byte_buffer_new (size);
        digest_once (index, bytes, count, result->data);
    }
    else
    {
        // Longer inputs: digest each output-sized piece by itself and keep as many bytes
        // of its digest as the piece is long, so the result is as long as the input.
        result = byte_buffer_new (count);
        uint8_t block[EVP_MAX_MD_SIZE];

        for (uint32_t offset = 0; offset < count; offset += size)
        {
            // For 70 bytes under sha256 the pieces are 32, 32 and 6 bytes; the last contributes
            // the first 6 bytes of its own digest, giving 70 bytes in all. Subtracting offset from
            // count cannot wrap, because the loop keeps offset below count.
            const uint32_t piece = count - offset < size ? count - offset : size;
            digest_once (index, bytes + offset, piece, block);
            std::memcpy (result->data + offset, block, piece);

            core_log (3, "CORE", bytes + offset, piece, log_data_form::count_only, "INBLOCK: ");
            core_log (3, "CORE", block, size, log_data_form::count_only, "OUTBLOCK: ");
            core_log (3, "CORE", result->data, offset + piece, log_data_form::count_only, "NRET: ");
        }

        // The block still holds the last piece's digest, which may stem from key material.
        secure_wipe (block, sizeof (block));
    }

    core_log (3, "CORE", nonnull (result->data), result->length, log_data_form::count_only,
              "quorvel_hash out name: %s", digest_name);
    return result;
}

//==============================================================================
byte_buffer* quorvel_PKCS5_PBKDF2_HMAC_SHA (const byte_buffer* password, const byte_buffer* salt, int mode)
{
    return quorvel_PKCS5_PBKDF2_HMAC_SHA_progress (password, salt, mode, nullptr);
}

byte_buffer* quorvel_PKCS5_PBKDF2_HMAC_SHA_progress (const byte_buffer* password, const byte_buffer* salt, int mode,
                                                     const pbkdf2_progress* progress)
{
    // Indexed by mode; slot 0 is a filler that the range check below keeps from being used.
    static const uint32_t iterations[4] = { 0, pbkdf2_mode1_iterations, pbkdf2_mode2_iterations, pbkdf2_mode3_iterations };

    if (mode < 1 || mode > 3)
        report_fatal ("quorvel_PKCS5_PBKDF2_HMAC_SHA", unit, "Cannot generate key");

    // The key has the same length in each mode; only the hash and the iteration count differ.
    byte_buffer* key = byte_buffer_new (pbkdf2_key_size);

    if (! pbkdf2_engine_derive (mode, password->data, password->length, salt->data, salt->length,
                                iterations[mode], key->data, key->length, pbkdf2_kernel::automatic, progress))
        report_fatal ("quorvel_PKCS5_PBKDF2_HMAC_SHA", unit, "Cannot generate key");

    return key;
}

//==============================================================================
byte_buffer* quorvel_encrypt_ext (const char* cipher_name, const byte_buffer* data,
                                  const byte_buffer* key, const byte_buffer* iv_source)
{
    quorvel_crypto_init();
    const int index = find_name (cipher_names, cipher_count, cipher_name);

    if (index < 0 || fetched_ciphers[index] == nullptr)
        report_fatal ("quorvel_encrypt_ext", unit, "Unsupported cipher algorithm %s", cipher_name);

    const EVP_CIPHER* cipher = fetched_ciphers[index];
    const uint32_t key_size = (uint32_t) EVP_CIPHER_get_key_length (cipher);
    const uint32_t iv_size = (uint32_t) EVP_CIPHER_get_iv_length (cipher);
    const uint32_t block_size = (uint32_t) EVP_CIPHER_get_block_size (cipher);

    // Key and IV blocks: zero bytes with the start of the given buffers copied over them.
    uint8_t key_block[EVP_MAX_KEY_LENGTH] = {};
    uint8_t iv_block[EVP_MAX_IV_LENGTH] = {};
    // Only the first key_size bytes count: aes-128-cbc takes 16 bytes of a 64-byte key, while a
    // 10-byte key leaves the last 6 bytes zero. The IV is cut or filled in the same way.
    std::memcpy (key_block, nonnull (key->data), key->length < key_size ? key->length : key_size);
    std::memcpy (iv_block, nonnull (iv_source->data), iv_source->length < iv_size ? iv_source->length : iv_size);

    core_log (2, "CORE", nonnull (data->data), data->length, log_data_form::count_only,
              "Q_Encrypt in val Q_Encrypt Algorithm: %s key size: %d iv size: %d block size: %d",
              cipher_name, (int) key_size, (int) iv_size, (int) block_size);
    core_log (2, "CORE", key_block, key_size, log_data_form::count_only, "Q_Encrypt enc key");
    core_log (2, "CORE", iv_block, iv_size, log_data_form::count_only, "Q_Encrypt iv key");

    // Zero-extend to a whole number of blocks; no padding block is ever added.
    const uint32_t extended = (data->length + block_size - 1) / block_size * block_size;
    // With 16-byte blocks, 20 bytes of data become 32, and 32 stay 32. Only data->length bytes are
    // copied in, so the zero tail has to come from byte_buffer_new.
    byte_buffer* plain = byte_buffer_new (extended);
    if (data->length > 0)
        std::memcpy (plain->data, data->data, data->length);

    byte_buffer* result = byte_buffer_new (extended);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;

    // Padding is switched off after the init call has set up the context. As the input is whole
    // blocks, EVP_EncryptUpdate delivers all the ciphertext and no final call is needed. Empty
    // data skips the update, leaving written at 0, which equals extended.
    const bool ok = context != nullptr
                 && EVP_EncryptInit_ex2 (context, cipher, key_block, iv_block, nullptr) == 1
                 && EVP_CIPHER_CTX_set_padding (context, 0) == 1
                 && (extended == 0
                     || EVP_EncryptUpdate (context, result->data, &written, plain->data, (int) extended) == 1);

    // Cleanup comes before the result is checked, so the key, IV and plaintext copies are wiped on
    // the failing path as well. Freeing a null context is allowed.
    EVP_CIPHER_CTX_free (context);
    secure_wipe (key_block, sizeof (key_block));
    secure_wipe (iv_block, sizeof (iv_block));
    byte_buffer_free_secure (plain);

    if (! ok || (uint32_t) written != extended)
        report_fatal ("quorvel_encrypt_ext", unit, "Failed to encrypt %s", cipher_name);

    core_log (2, "CORE", nonnull (result->data), result->length, log_data_form::count_only,
              "Q_Encrypt OUT inl: %d len: %d tmplen %d bs: %d\n",
              (int) data->length, (int) result->length, 0, (int) block_size);
    return result;
}

byte_buffer* quorvel_encrypt (const char* cipher_name, const uint8_t* data, uint32_t data_count,
                              const uint8_t* key_material, uint32_t key_count)
{
    // A borrowed view of the caller's bytes, which must not be freed here. The cast only satisfies
    // the field's type, as quorvel_encrypt_ext takes the buffer as const.
    byte_buffer plain { const_cast<uint8_t*> (data), data_count };

    encrypt_keys keys = encrypt_keys_derive (key_material, key_count);
    byte_buffer* result = quorvel_encrypt_ext (cipher_name, &plain, keys.key, keys.iv_source);

    // Wiped only after the encryption, which reads both derived buffers; the ciphertext is a
    // separate buffer that passes to the caller.
    encrypt_keys_wipe (keys);
    return result;
}
