// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — PBKDF2-HMAC-SHA-1 iterations on the CPU's SHA extensions (x86-64 SHA-NI).
//
// Every block an iteration compresses is 20 bytes of digest plus fixed padding, so the message
// is built from the previous digest in registers: no bytes are stored and reloaded, and the
// two independent chains of a 32-byte result are scheduled side by side.
#include "core/sha_ni.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <cpuid.h>
#include <immintrin.h>

namespace
{
// A SHA-1 chaining value in the lane order of the SHA instructions: A..D in lanes 3..0 of abcd,
// E in lane 3 of e with the lower lanes zero (they become padding words when e is a message).
struct sha1_vec
{
    __m128i abcd;
    __m128i e;
};

#define QV_TARGET __attribute__ ((target ("sha,sse4.1"), always_inline)) inline

QV_TARGET sha1_vec from_words (const uint32_t w[5])
{
    return { _mm_set_epi32 ((int) w[0], (int) w[1], (int) w[2], (int) w[3]),
             _mm_set_epi32 ((int) w[4], 0, 0, 0) };
}

QV_TARGET void to_words (const sha1_vec& v, uint32_t w[5])
{
    w[0] = (uint32_t) _mm_extract_epi32 (v.abcd, 3);
    w[1] = (uint32_t) _mm_extract_epi32 (v.abcd, 2);
    w[2] = (uint32_t) _mm_extract_epi32 (v.abcd, 1);
    w[3] = (uint32_t) _mm_extract_epi32 (v.abcd, 0);
    w[4] = (uint32_t) _mm_extract_epi32 (v.e, 3);
}

// The four rounds of group r (0..19); the function constant changes every five groups.
#define QV_ROUNDS(s, r, e) s.abcd = _mm_sha1rnds4_epu32 (s.abcd, e, (r) / 5)

// Compresses, for each of N chains, the block "digest m[i] || 0x80 || zeros || 672 (bits)"
// (a digest after one 64-byte key block) into the chaining value h[i].
template <int N>
QV_TARGET void compress_short (const sha1_vec h[N], const sha1_vec m[N], sha1_vec out[N])
{
    const __m128i pad1 = _mm_set_epi32 (0, (int) 0x80000000u, 0, 0);
    const __m128i pad3 = _mm_set_epi32 (0, 0, 0, (64 + 20) * 8);

    sha1_vec s[N];
    __m128i w0[N], w1[N], w2[N], w3[N], prev[N], e[N];

    for (int i = 0; i < N; ++i)
    {
        // Message words 0-3 are the digest's A-D, word 4 its E, then the padding.
        w0[i] = m[i].abcd;
        w1[i] = _mm_or_si128 (m[i].e, pad1);
        w2[i] = _mm_setzero_si128();
        w3[i] = pad3;
        s[i] = h[i];
        prev[i] = s[i].abcd;
        QV_ROUNDS (s[i], 0, _mm_add_epi32 (h[i].e, w0[i]));
    }

    // Groups 1-19: E for the next group comes from the A of four rounds earlier; the schedule
    // extends the message four words at a time, w[r] from w[r-4] .. w[r-1].
#define QV_GROUP(r, wr, wa, wb, wc)                                                       \
    for (int i = 0; i < N; ++i)                                                           \
    {                                                                                     \
        if ((r) >= 4)                                                                     \
            wr[i] = _mm_sha1msg2_epu32 (_mm_xor_si128 (_mm_sha1msg1_epu32 (wr[i], wa[i]), \
                                                       wb[i]),                            \
                                        wc[i]);                                           \
        e[i] = _mm_sha1nexte_epu32 (prev[i], wr[i]);                                      \
        prev[i] = s[i].abcd;                                                              \
        QV_ROUNDS (s[i], r, e[i]);                                                        \
    }

    QV_GROUP (1, w1, w2, w3, w0)
    QV_GROUP (2, w2, w3, w0, w1)
    QV_GROUP (3, w3, w0, w1, w2)
    QV_GROUP (4, w0, w1, w2, w3)
    QV_GROUP (5, w1, w2, w3, w0)
    QV_GROUP (6, w2, w3, w0, w1)
    QV_GROUP (7, w3, w0, w1, w2)
    QV_GROUP (8, w0, w1, w2, w3)
    QV_GROUP (9, w1, w2, w3, w0)
    QV_GROUP (10, w2, w3, w0, w1)
    QV_GROUP (11, w3, w0, w1, w2)
    QV_GROUP (12, w0, w1, w2, w3)
    QV_GROUP (13, w1, w2, w3, w0)
    QV_GROUP (14, w2, w3, w0, w1)
    QV_GROUP (15, w3, w0, w1, w2)
    QV_GROUP (16, w0, w1, w2, w3)
    QV_GROUP (17, w1, w2, w3, w0)
    QV_GROUP (18, w2, w3, w0, w1)
    QV_GROUP (19, w3, w0, w1, w2)
#undef QV_GROUP

    // Feed-forward: add the chaining value; E's lower lanes keep h's zeros.
    for (int i = 0; i < N; ++i)
    {
        out[i].e = _mm_sha1nexte_epu32 (prev[i], h[i].e);
        out[i].abcd = _mm_add_epi32 (s[i].abcd, h[i].abcd);
    }
}

template <int N>
__attribute__ ((target ("sha,sse4.1"))) void pbkdf2_loop (const uint32_t inner_words[5],
                                                          const uint32_t outer_words[5],
                                                          uint32_t* const t_words[N], uint32_t rounds)
{
    sha1_vec inner[N], outer[N], u[N], t[N], mid[N];

    for (int i = 0; i < N; ++i)
    {
        inner[i] = from_words (inner_words);
        outer[i] = from_words (outer_words);
        u[i] = from_words (t_words[i]);
        t[i] = u[i];
    }

    // U_j = HMAC (P, U_j-1): inner block then outer block; T is the XOR of all U_j.
    for (uint32_t j = 0; j < rounds; ++j)
    {
        compress_short<N> (inner, u, mid);
        compress_short<N> (outer, mid, u);

        for (int i = 0; i < N; ++i)
        {
            t[i].abcd = _mm_xor_si128 (t[i].abcd, u[i].abcd);
            t[i].e = _mm_xor_si128 (t[i].e, u[i].e);
        }
    }

    for (int i = 0; i < N; ++i)
        to_words (t[i], t_words[i]);
}
} // namespace

bool sha_ni_available()
{
    unsigned a = 0, b = 0, c = 0, d = 0;

    if (! __get_cpuid (1, &a, &b, &c, &d) || (c & bit_SSE4_1) == 0)
        return false;

    return __get_cpuid_count (7, 0, &a, &b, &c, &d) && (b & bit_SHA) != 0;
}

void sha1_ni_pbkdf2_x1 (const uint32_t inner[5], const uint32_t outer[5], uint32_t t[5], uint32_t rounds)
{
    uint32_t* const ts[1] = { t };
    pbkdf2_loop<1> (inner, outer, ts, rounds);
}

void sha1_ni_pbkdf2_x2 (const uint32_t inner[5], const uint32_t outer[5],
                        uint32_t t_a[5], uint32_t t_b[5], uint32_t rounds)
{
    uint32_t* const ts[2] = { t_a, t_b };
    pbkdf2_loop<2> (inner, outer, ts, rounds);
}

#else

bool sha_ni_available()
{
    return false;
}

void sha1_ni_pbkdf2_x1 (const uint32_t*, const uint32_t*, uint32_t*, uint32_t) {}
void sha1_ni_pbkdf2_x2 (const uint32_t*, const uint32_t*, uint32_t*, uint32_t*, uint32_t) {}

#endif
