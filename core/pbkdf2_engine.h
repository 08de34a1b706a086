// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — PBKDF2 (RFC 8018) over the raw compression functions of SHA-1, SHA-256 and SHA-512.
#pragma once

#include <cstddef>
#include <cstdint>

// Which code runs the iterations. automatic picks the fastest one this CPU supports; portable
// forces the plain loop over OpenSSL's block functions (so tests cover it on every machine).
enum class pbkdf2_kernel
{
    automatic,
    portable
};

// How far a long derivation has come: called on the deriving thread between runs of iterations
// (about every 65536) with the iterations done so far and in all, over every output block.
struct pbkdf2_progress
{
    void (*report) (void* context, uint64_t done, uint64_t total);
    void* context;
};

// out_count bytes of PBKDF2 with HMAC-SHA-1 (mode 1), HMAC-SHA-256 (mode 2) or HMAC-SHA-512
// (mode 3). The iteration count is a parameter so that published vectors can be checked; the
// production modes use the fixed counts of quorvel.h. Returns false for an unknown mode or a zero
// iteration count. Every secret it computes on the way is wiped before it returns. Progress is
// reported for HMAC-SHA-256 and -SHA-512 (the stretching); without it they run in one go.
bool pbkdf2_engine_derive (int mode, const uint8_t* password, size_t password_count,
                           const uint8_t* salt, size_t salt_count, uint32_t iterations,
                           uint8_t* out, size_t out_count,
                           pbkdf2_kernel kernel = pbkdf2_kernel::automatic,
                           const pbkdf2_progress* progress = nullptr);

// True when the automatic kernel for SHA-1 uses the CPU's SHA extensions.
bool pbkdf2_engine_has_sha_extensions();
