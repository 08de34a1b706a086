// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the straightforward derivation, kept as the yardstick of the production path.
#pragma once

#include "core/quorvel.h"

// Each routine gives the same bytes as its quorvel_ namesake but computes them the plain way:
// PBKDF2 through OpenSSL's PKCS5_PBKDF2_HMAC, and every encryption step deriving its key and IV
// anew. Tests compare the two paths byte for byte; the benchmark times them against each other.
byte_buffer* reference_PKCS5_PBKDF2_HMAC_SHA (const byte_buffer* password, const byte_buffer* salt, int mode);
byte_buffer* reference_encrypt (const char* cipher_name, const uint8_t* data, uint32_t data_count,
                                const uint8_t* key_material, uint32_t key_count);
byte_buffer* reference_iterative_encrypt (const byte_buffer* x, const byte_buffer* k);
byte_buffer* reference_encrypt_inputs (const generation_request* request);
animal_password* reference_generate (const generation_request* request);
