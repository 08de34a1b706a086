// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — PBKDF2 (RFC 8018) over the raw compression functions of SHA-1, SHA-256 and SHA-512.
//
// An iteration U_j = HMAC (P, U_j-1) needs exactly two compressions once the HMAC key blocks are
// absorbed: the inner one over "U_j-1 || padding" and the outer one over "inner digest ||
// padding". Both blocks have a fixed layout, so they are padded once and only the digest bytes
// change; the chaining values after the key blocks are computed once per password.

// The block functions are deprecated in OpenSSL 3 but remain the fastest way to the library's
// SHA-NI / AVX2 / BMI2 code without the EVP layer around every block.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/pbkdf2_engine.h"
#include "core/sha_ni.h"

#include <cstring>
#include <type_traits>

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace
{
uint32_t load_be32 (const uint8_t* p)
{
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}

void store_be32 (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) (v >> 24);
    p[1] = (uint8_t) (v >> 16);
    p[2] = (uint8_t) (v >> 8);
    p[3] = (uint8_t) v;
}

uint64_t load_be64 (const uint8_t* p)
{
    return (uint64_t) load_be32 (p) << 32 | load_be32 (p + 4);
}

void store_be64 (uint8_t* p, uint64_t v)
{
    store_be32 (p, (uint32_t) (v >> 32));
    store_be32 (p + 4, (uint32_t) v);
}

//==============================================================================
// What the engine needs of a hash: its context, block and digest sizes, its chaining words.
struct sha1_hash
{
    using context = SHA_CTX;
    using word = uint32_t;
    static constexpr size_t block_size = 64, digest_size = 20, words = 5, length_bytes = 8;

    static void init (context* c) { SHA1_Init (c); }
    static void update (context* c, const void* p, size_t n) { SHA1_Update (c, p, n); }
    static void final (context* c, uint8_t* out) { SHA1_Final (out, c); }
    static void transform (context* c, const uint8_t* block) { SHA1_Transform (c, block); }
    static void one_shot (const uint8_t* p, size_t n, uint8_t* out) { SHA1 (p, n, out); }

    static void get (const context& c, word* w)
    {
        w[0] = c.h0;
        w[1] = c.h1;
        w[2] = c.h2;
        w[3] = c.h3;
        w[4] = c.h4;
    }
    static word word_at (const context& c, size_t i)
    {
        const word h[5] = { c.h0, c.h1, c.h2, c.h3, c.h4 };
        return h[i];
    }
    static void set (context& c, const word* w)
    {
        c.h0 = w[0];
        c.h1 = w[1];
        c.h2 = w[2];
        c.h3 = w[3];
        c.h4 = w[4];
    }
    static word load (const uint8_t* p) { return load_be32 (p); }
    static void store (uint8_t* p, word v) { store_be32 (p, v); }
};

struct sha256_hash
{
    using context = SHA256_CTX;
    using word = uint32_t;
    static constexpr size_t block_size = 64, digest_size = 32, words = 8, length_bytes = 8;

    static void init (context* c) { SHA256_Init (c); }
    static void update (context* c, const void* p, size_t n) { SHA256_Update (c, p, n); }
    static void final (context* c, uint8_t* out) { SHA256_Final (out, c); }
    static void transform (context* c, const uint8_t* block) { SHA256_Transform (c, block); }
    static void one_shot (const uint8_t* p, size_t n, uint8_t* out) { SHA256 (p, n, out); }

    static void get (const context& c, word* w)
    {
        for (size_t i = 0; i < words; ++i) w[i] = c.h[i];
    }
    static void set (context& c, const word* w)
    {
        for (size_t i = 0; i < words; ++i) c.h[i] = w[i];
    }
    static word word_at (const context& c, size_t i) { return c.h[i]; }
    static word load (const uint8_t* p) { return load_be32 (p); }
    static void store (uint8_t* p, word v) { store_be32 (p, v); }
};

struct sha512_hash
{
    using context = SHA512_CTX;
    using word = uint64_t;
    static constexpr size_t block_size = 128, digest_size = 64, words = 8, length_bytes = 16;

    static void init (context* c) { SHA512_Init (c); }
    static void update (context* c, const void* p, size_t n) { SHA512_Update (c, p, n); }
    static void final (context* c, uint8_t* out) { SHA512_Final (out, c); }
    static void transform (context* c, const uint8_t* block) { SHA512_Transform (c, block); }
    static void one_shot (const uint8_t* p, size_t n, uint8_t* out) { SHA512 (p, n, out); }

    static void get (const context& c, word* w)
    {
        for (size_t i = 0; i < words; ++i) w[i] = c.h[i];
    }
    static void set (context& c, const word* w)
    {
        for (size_t i = 0; i < words; ++i) c.h[i] = w[i];
    }
    static word word_at (const context& c, size_t i) { return c.h[i]; }
    static word load (const uint8_t* p) { return load_be64 (p); }
    static void store (uint8_t* p, word v) { store_be64 (p, v); }
};

//==============================================================================
// The HMAC key absorbed once: contexts for the first iteration (which hashes the salt, of any
// length) and bare chaining values for all later ones.
template <typename H>
struct hmac_key
{
    typename H::context inner_context, outer_context;
    typename H::word inner[H::words], outer[H::words];

    hmac_key (const uint8_t* password, size_t count)
    {
        uint8_t key[H::block_size] = {};

        // Keys longer than a block are replaced by their digest.
        if (count > H::block_size)
            H::one_shot (password, count, key);
        else if (count > 0)
            std::memcpy (key, password, count);

        uint8_t pad[H::block_size];

        // Inner key: padded key XOR 0x36; outer key: padded key XOR 0x5c.
        for (size_t i = 0; i < H::block_size; ++i)
            pad[i] = key[i] ^ 0x36;
        H::init (&inner_context);
        H::update (&inner_context, pad, H::block_size);

        for (size_t i = 0; i < H::block_size; ++i)
            pad[i] = key[i] ^ 0x5c;
        H::init (&outer_context);
        H::update (&outer_context, pad, H::block_size);

        H::get (inner_context, inner);
        H::get (outer_context, outer);
        OPENSSL_cleanse (key, sizeof (key));
        OPENSSL_cleanse (pad, sizeof (pad));
    }

    ~hmac_key()
    {
        OPENSSL_cleanse (this, sizeof (*this));
    }

    // U1 = HMAC (P, S || INT (index)), through the contexts since the salt has any length.
    void first (const uint8_t* salt, size_t salt_count, uint32_t index, uint8_t* u) const
    {
        uint8_t be_index[4];
        store_be32 (be_index, index);

        typename H::context c = inner_context;
        H::update (&c, salt, salt_count);
        H::update (&c, be_index, 4);
        H::final (&c, u);

        c = outer_context;
        H::update (&c, u, H::digest_size);
        H::final (&c, u);
        OPENSSL_cleanse (&c, sizeof (c));
    }
};

// "digest || 0x80 || zeros || bit length of key block plus digest", the block both
// compressions of an iteration see.
template <typename H>
void pad_block (uint8_t* block)
{
    std::memset (block, 0, H::block_size);
    block[H::digest_size] = 0x80;
    const uint64_t bits = (H::block_size + H::digest_size) * 8;
    store_be64 (block + H::block_size - 8, bits);
}

// The next rounds iterations on OpenSSL's block function; u holds the latest U_j on entry and the
// last one computed on return, t the XOR of all U_j so far (U1 and U1 at the start).
// The chaining words are moved one word at a time: the block functions store them as words, and
// a wider load of several such stores would stall instead of forwarding from them.
template <typename H>
#if defined(__GNUC__) && ! defined(__clang__)
__attribute__ ((optimize ("no-tree-vectorize")))
#endif
void
portable_loop (const hmac_key<H>& key, typename H::word* u, typename H::word* t, uint32_t rounds)
{
    constexpr size_t word_size = sizeof (typename H::word);
    uint8_t inner_block[H::block_size], outer_block[H::block_size];
    pad_block<H> (inner_block);
    pad_block<H> (outer_block);

    for (size_t w = 0; w < H::words; ++w)
        H::store (inner_block + w * word_size, u[w]);

    typename H::context c;

    for (uint32_t j = 0; j < rounds; ++j)
    {
        H::set (c, key.inner);
        H::transform (&c, inner_block);
        for (size_t w = 0; w < H::words; ++w)
            H::store (outer_block + w * word_size, H::word_at (c, w));

        H::set (c, key.outer);
        H::transform (&c, outer_block);
        for (size_t w = 0; w < H::words; ++w)
        {
            const typename H::word v = H::word_at (c, w);
            H::store (inner_block + w * word_size, v);
            t[w] ^= v;
        }
    }

    for (size_t w = 0; w < H::words; ++w)
        u[w] = H::load (inner_block + w * word_size);

    OPENSSL_cleanse (inner_block, sizeof (inner_block));
    OPENSSL_cleanse (outer_block, sizeof (outer_block));
    OPENSSL_cleanse (&c, sizeof (c));
}

// Iterations between two progress reports: a few milliseconds of work, so reports cost nothing
// measurable and a progress bar still moves smoothly.
constexpr uint32_t progress_step = 65536;

// Iterations 2 .. iterations of one output block through a resumable kernel, in steps when
// progress is wanted; t holds U1 on entry and T on return.
template <typename H, typename Kernel>
void stretch_block (Kernel kernel, typename H::word* t, uint32_t iterations, const pbkdf2_progress* progress,
                    uint64_t done_before, uint64_t total)
{
    typename H::word u[H::words];
    for (size_t w = 0; w < H::words; ++w)
        u[w] = t[w];

    uint32_t left = iterations - 1;
    const uint32_t step = progress != nullptr ? progress_step : left;
    uint64_t done = done_before + 1;

    while (left > 0)
    {
        const uint32_t n = left < step ? left : step;
        kernel (u, t, n);
        left -= n;
        done += n;

        if (progress != nullptr)
            progress->report (progress->context, done, total);
    }

    OPENSSL_cleanse (u, sizeof (u));
}

template <typename H>
void derive (const uint8_t* password, size_t password_count, const uint8_t* salt, size_t salt_count,
             uint32_t iterations, uint8_t* out, size_t out_count, bool use_sha_ni,
             const pbkdf2_progress* progress)
{
    const hmac_key<H> key (password, password_count);
    const size_t blocks = (out_count + H::digest_size - 1) / H::digest_size;
    uint8_t u[H::digest_size];
    typename H::word t[2][H::words];

    // Output blocks two at a time: the SHA-NI kernel overlaps their independent chains.
    for (size_t b = 0, here = 1; b < blocks; b += here)
    {
        here = std::is_same_v<H, sha1_hash> && use_sha_ni && blocks - b >= 2 ? 2 : 1;

        for (size_t k = 0; k < here; ++k)
        {
            key.first (salt, salt_count, (uint32_t) (b + k + 1), u);
            for (size_t w = 0; w < H::words; ++w)
                t[k][w] = H::load (u + w * sizeof (typename H::word));
        }

        if constexpr (std::is_same_v<H, sha1_hash>)
        {
            if (use_sha_ni && here == 2)
                sha1_ni_pbkdf2_x2 (key.inner, key.outer, t[0], t[1], iterations - 1);
            else if (use_sha_ni)
                sha1_ni_pbkdf2_x1 (key.inner, key.outer, t[0], iterations - 1);
            else
                stretch_block<H> ([&key] (typename H::word* uw, typename H::word* tw, uint32_t n) { portable_loop<H> (key, uw, tw, n); },
                                  t[0], iterations, nullptr, 0, 0);
        }
        else
        {
            const uint64_t total = (uint64_t) blocks * iterations;
            const uint64_t before = (uint64_t) b * iterations;
            using word = typename H::word;

            if constexpr (std::is_same_v<H, sha256_hash>)
            {
                if (use_sha_ni)
                    stretch_block<H> ([&key] (word* uw, word* tw, uint32_t n) { sha256_ni_pbkdf2 (key.inner, key.outer, uw, tw, n); },
                                      t[0], iterations, progress, before, total);
                else
                    stretch_block<H> ([&key] (word* uw, word* tw, uint32_t n) { portable_loop<H> (key, uw, tw, n); },
                                      t[0], iterations, progress, before, total);
            }
            else
            {
                stretch_block<H> ([&key] (word* uw, word* tw, uint32_t n) { portable_loop<H> (key, uw, tw, n); },
                                  t[0], iterations, progress, before, total);
            }
        }

        for (size_t k = 0; k < here; ++k)
        {
            for (size_t w = 0; w < H::words; ++w)
                H::store (u + w * sizeof (typename H::word), t[k][w]);

            const size_t offset = (b + k) * H::digest_size;
            const size_t take = out_count - offset < H::digest_size ? out_count - offset : H::digest_size;
            std::memcpy (out + offset, u, take);
        }
    }

    OPENSSL_cleanse (u, sizeof (u));
    OPENSSL_cleanse (t, sizeof (t));
}
} // namespace

bool pbkdf2_engine_has_sha_extensions()
{
    static const bool available = sha_ni_available();
    return available;
}

bool pbkdf2_engine_derive (int mode, const uint8_t* password, size_t password_count,
                           const uint8_t* salt, size_t salt_count, uint32_t iterations,
                           uint8_t* out, size_t out_count, pbkdf2_kernel kernel,
                           const pbkdf2_progress* progress)
{
    if (iterations == 0)
        return false;

    static const uint8_t empty = 0;
    password = password != nullptr ? password : &empty;
    salt = salt != nullptr ? salt : &empty;

    const bool sha_ni = kernel == pbkdf2_kernel::automatic && pbkdf2_engine_has_sha_extensions();

    switch (mode)
    {
        case 1: derive<sha1_hash> (password, password_count, salt, salt_count, iterations, out, out_count, sha_ni, nullptr); return true;
        case 2: derive<sha256_hash> (password, password_count, salt, salt_count, iterations, out, out_count, sha_ni, progress); return true;
        case 3: derive<sha512_hash> (password, password_count, salt, salt_count, iterations, out, out_count, false, progress); return true;
        default: return false;
    }
}
