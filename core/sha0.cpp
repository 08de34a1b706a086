// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — SHA-0, the hash of the first FIPS 180 (1993).
#include "core/sha0.h"

#include <cstring>

#include <openssl/crypto.h>

namespace
{
// Computes a 20-byte SHA-0 digest in one call. sha0_digest holds the five-word chaining state and
// passes it to sha0_block for each 64-byte block in message order, since every call builds on the
// state left by the last. Full blocks are read straight from the caller's buffer; only the padded
// end is copied. rotl needs n from 1 to 31, as a 32-bit shift is undefined.
inline uint32_t rotl (uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void sha0_block (uint32_t state[5], const uint8_t block[64])
{
    uint32_t w[80];

    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t) block[4 * t] << 24 | (uint32_t) block[4 * t + 1] << 16
             | (uint32_t) block[4 * t + 2] << 8 | (uint32_t) block[4 * t + 3];

    // The one difference from SHA-1: the schedule is not rotated by one bit.
    for (int t = 16; t < 80; ++t)
        w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    for (int t = 0; t < 80; ++t)
    {
        uint32_t f, k;

        if (t < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        }
        else if (t < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        }
        else if (t < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }

        // Computed before the words move down, because the moves overwrite e and then a.
        const uint32_t temp = rotl (a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl (b, 30);
        b = a;
        a = temp;
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    OPENSSL_cleanse (w, sizeof (w));
}
} // namespace

void sha0_digest (const uint8_t* bytes, size_t count, uint8_t out[sha0_digest_size])
{
    uint32_t state[5] = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0 };
    size_t offset = 0;

    for (; count - offset >= 64; offset += 64)
        sha0_block (state, bytes + offset);

    // Final block(s): the rest, a one bit, zeros, and the bit length in 64 bits big-endian.
    uint8_t tail[128] = {};
    const size_t rest = count - offset;
    // Empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (rest > 0)
        std::memcpy (tail, bytes + offset, rest);
    tail[rest] = 0x80;
    // The 0x80 and the length take 9 bytes: a rest of 55 fills 64 exactly, while 56 needs 65 and
    // so a second block.
    const size_t tail_size = rest < 56 ? 64 : 128;
    const uint64_t bits = (uint64_t) count * 8;

    for (int i = 0; i < 8; ++i)
        tail[tail_size - 1 - i] = (uint8_t) (bits >> (8 * i));

    sha0_block (state, tail);
    if (tail_size == 128)
        sha0_block (state, tail + 64);

    for (int i = 0; i < 5; ++i)
    {
        out[4 * i] = (uint8_t) (state[i] >> 24);
        out[4 * i + 1] = (uint8_t) (state[i] >> 16);
        out[4 * i + 2] = (uint8_t) (state[i] >> 8);
        out[4 * i + 3] = (uint8_t) state[i];
    }

    // The tail holds raw input bytes; a plain memset here could be optimised away.
    OPENSSL_cleanse (tail, sizeof (tail));
    OPENSSL_cleanse (state, sizeof (state));
}
