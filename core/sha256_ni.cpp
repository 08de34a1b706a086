// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — PBKDF2-HMAC-SHA-256 iterations on the CPU's SHA extensions (x86-64 SHA-NI).
//
// As for SHA-1: both blocks of an iteration are "32-byte digest || fixed padding", so each
// message is built in registers from the previous digest and no byte ever goes through memory.
#include "core/sha_ni.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

namespace
{
#define QV_TARGET __attribute__ ((target ("sha,sse4.1"), always_inline)) inline

alignas (16) const uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
};

// A chaining value in the lane order of the SHA instructions: abef holds A, B, E, F in lanes
// 3..0 and cdgh holds C, D, G, H.
struct sha256_state
{
    __m128i abef;
    __m128i cdgh;
};

// A 32-byte digest as message words: lo holds words 0-3 in lanes 0-3, hi words 4-7.
struct sha256_digest
{
    __m128i lo;
    __m128i hi;
};

QV_TARGET sha256_state state_from_words (const uint32_t h[8])
{
    return { _mm_set_epi32 ((int) h[0], (int) h[1], (int) h[4], (int) h[5]),
             _mm_set_epi32 ((int) h[2], (int) h[3], (int) h[6], (int) h[7]) };
}

QV_TARGET sha256_digest digest_from_words (const uint32_t h[8])
{
    return { _mm_set_epi32 ((int) h[3], (int) h[2], (int) h[1], (int) h[0]),
             _mm_set_epi32 ((int) h[7], (int) h[6], (int) h[5], (int) h[4]) };
}

// ABEF / CDGH lanes back to A..D and E..H in word order.
QV_TARGET sha256_digest digest_from_state (const sha256_state& s)
{
    constexpr int order = _MM_SHUFFLE (1, 3, 0, 2);
    return { _mm_shuffle_epi32 (_mm_unpackhi_epi32 (s.abef, s.cdgh), order),
             _mm_shuffle_epi32 (_mm_unpacklo_epi32 (s.abef, s.cdgh), order) };
}

// Compresses the block "digest m || 0x80 || zeros || 768 (bits)" (a digest after one 64-byte
// key block) into the chaining value h.
QV_TARGET sha256_state compress_short (const sha256_state& h, const sha256_digest& m)
{
    __m128i w0 = m.lo;
    __m128i w1 = m.hi;
    __m128i w2 = _mm_set_epi32 (0, 0, 0, (int) 0x80000000u);
    __m128i w3 = _mm_set_epi32 ((64 + 32) * 8, 0, 0, 0);
    __m128i abef = h.abef;
    __m128i cdgh = h.cdgh;

    // Four rounds of group r: two rounds per instruction, the upper two words of W+K second.
#define QV_ROUNDS(r, w)                                                                                      \
    {                                                                                                        \
        const __m128i wk = _mm_add_epi32 (w, _mm_load_si128 ((const __m128i*) (round_constants + 4 * (r)))); \
        cdgh = _mm_sha256rnds2_epu32 (cdgh, abef, wk);                                                       \
        abef = _mm_sha256rnds2_epu32 (abef, cdgh, _mm_shuffle_epi32 (wk, 0x0E));                             \
    }
    // Message schedule: w[r] from w[r-4] (wr), w[r-3], w[r-2] and w[r-1].
#define QV_NEXT(wr, wa, wb, wc) \
    wr = _mm_sha256msg2_epu32 (_mm_add_epi32 (_mm_sha256msg1_epu32 (wr, wa), _mm_alignr_epi8 (wc, wb, 4)), wc);

    QV_ROUNDS (0, w0)
    QV_ROUNDS (1, w1)
    QV_ROUNDS (2, w2)
    QV_ROUNDS (3, w3)
    QV_NEXT (w0, w1, w2, w3)
    QV_ROUNDS (4, w0)
    QV_NEXT (w1, w2, w3, w0)
    QV_ROUNDS (5, w1)
    QV_NEXT (w2, w3, w0, w1)
    QV_ROUNDS (6, w2)
    QV_NEXT (w3, w0, w1, w2)
    QV_ROUNDS (7, w3)
    QV_NEXT (w0, w1, w2, w3)
    QV_ROUNDS (8, w0)
    QV_NEXT (w1, w2, w3, w0)
    QV_ROUNDS (9, w1)
    QV_NEXT (w2, w3, w0, w1)
    QV_ROUNDS (10, w2)
    QV_NEXT (w3, w0, w1, w2)
    QV_ROUNDS (11, w3)
    QV_NEXT (w0, w1, w2, w3)
    QV_ROUNDS (12, w0)
    QV_NEXT (w1, w2, w3, w0)
    QV_ROUNDS (13, w1)
    QV_NEXT (w2, w3, w0, w1)
    QV_ROUNDS (14, w2)
    QV_NEXT (w3, w0, w1, w2)
    QV_ROUNDS (15, w3)
#undef QV_NEXT
#undef QV_ROUNDS

    // Feed-forward.
    return { _mm_add_epi32 (abef, h.abef), _mm_add_epi32 (cdgh, h.cdgh) };
}
} // namespace

__attribute__ ((target ("sha,sse4.1"))) void sha256_ni_pbkdf2 (const uint32_t inner_words[8],
                                                               const uint32_t outer_words[8],
                                                               uint32_t u_words[8], uint32_t t[8], uint32_t rounds)
{
    const sha256_state inner = state_from_words (inner_words);
    const sha256_state outer = state_from_words (outer_words);
    sha256_digest u = digest_from_words (u_words);
    sha256_digest sum = digest_from_words (t);

    // U_j = HMAC (P, U_j-1): inner block then outer block; T is the XOR of all U_j.
    for (uint32_t j = 0; j < rounds; ++j)
    {
        const sha256_digest mid = digest_from_state (compress_short (inner, u));
        u = digest_from_state (compress_short (outer, mid));
        sum.lo = _mm_xor_si128 (sum.lo, u.lo);
        sum.hi = _mm_xor_si128 (sum.hi, u.hi);
    }

    _mm_storeu_si128 (reinterpret_cast<__m128i*> (t), sum.lo);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (t + 4), sum.hi);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (u_words), u.lo);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (u_words + 4), u.hi);
}

#else

void sha256_ni_pbkdf2 (const uint32_t*, const uint32_t*, uint32_t*, uint32_t*, uint32_t) {}

#endif
