// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — SHA-0, the hash of the first FIPS 180 (1993). No current library offers it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t sha0_digest_size = 20;

// One-shot SHA-0 of count bytes into out (20 bytes).
void sha0_digest (const uint8_t* bytes, size_t count, uint8_t out[sha0_digest_size]);
