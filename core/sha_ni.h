// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — PBKDF2-HMAC iterations on the CPU's SHA extensions (x86-64 SHA-NI).
#pragma once

#include <cstdint>

// True when this CPU has the SHA extensions and the kernels below may run.
bool sha_ni_available();

// Iterations 2 .. rounds + 1 of PBKDF2-HMAC-SHA-1 and -SHA-256. inner and outer are the chaining
// values after the HMAC key blocks; t holds U1 on entry and the block's result T on return, as
// big-endian-decoded words. The x2 form runs two independent output blocks at once so that
// their latencies overlap.
void sha1_ni_pbkdf2_x1 (const uint32_t inner[5], const uint32_t outer[5], uint32_t t[5], uint32_t rounds);
void sha1_ni_pbkdf2_x2 (const uint32_t inner[5], const uint32_t outer[5],
                        uint32_t t_a[5], uint32_t t_b[5], uint32_t rounds);
// The SHA-256 form can resume: u holds the latest U_j (U1 at the start) and is left at the last
// one computed, t the XOR so far, so a long run may be done in several calls.
void sha256_ni_pbkdf2 (const uint32_t inner[8], const uint32_t outer[8], uint32_t u[8], uint32_t t[8], uint32_t rounds);
