// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — digest and cipher primitives, the generation pipeline and hash-to-password.
#pragma once

#include "core/common.h"

//==============================================================================
// The order of both tables is part of the derivation: a data byte mod 9 picks the entry.
constexpr int digest_count = 9;
constexpr int cipher_count = 9;
extern const char* const digest_names[digest_count];
extern const char* const cipher_names[cipher_count];

constexpr int animal_count = 20;
extern const char* const animal_names[animal_count];

// Work factors of the three PBKDF2 modes. They fix every password: never change them.
constexpr int pbkdf2_mode1_iterations = 10000;     // HMAC-SHA-1
constexpr int pbkdf2_mode2_iterations = 10000000;  // HMAC-SHA-256
constexpr int pbkdf2_mode3_iterations = 100000000; // HMAC-SHA-512
constexpr uint32_t pbkdf2_key_size = 32;

//==============================================================================
// Told how far a generation has come, on the generating thread: iterations of the key stretching
// and of the animals' key chain done so far, and in all. It cannot stop the generation.
using generation_progress = void (*) (void* context, uint64_t done, uint64_t total);

struct pbkdf2_progress;

struct generation_request
{
    char* host = nullptr;
    char* account = nullptr;
    int32_t length = 16;
    int32_t complexity = 1;
    int32_t debug_level = 0;
    byte_buffer* hashed_master_key = nullptr;
    byte_buffer* renewal_date = nullptr;
    int32_t test_level = 2;
    byte_buffer* signature = nullptr;
    generation_progress progress = nullptr; // optional; with its context
    void* progress_context = nullptr;
};

// The longest host or account text, in bytes, that is accepted wherever one enters (console,
// editors, import): the derivation's work grows with the square of their length. A macro so
// that texts such as the console's help can spell it.
#define QUORVEL_MAX_HOST_ACCOUNT_BYTES 1024
constexpr int32_t max_host_account_bytes = QUORVEL_MAX_HOST_ACCOUNT_BYTES;

// The longest master key, in bytes, that is accepted wherever one is typed or read (console,
// command line, desktop): its digest is as long as the key, and the derivation's work grows
// with the square of that length.
#define QUORVEL_MAX_MASTER_KEY_BYTES 1024
constexpr int32_t max_master_key_bytes = QUORVEL_MAX_MASTER_KEY_BYTES;

struct animal_password
{
    const char* animal; // static, from animal_names
    char* password;     // owned by the caller; null when length <= 0
};

//==============================================================================
// Loads OpenSSL's "legacy" (MD4, CAST5, Blowfish) and "default" providers. Safe to call often;
// the primitives call it themselves.
void quorvel_crypto_init();

// Which digests and ciphers of the derivation OpenSSL cannot supply (its legacy provider
// missing, for one). Writes up to capacity names from digest_names and cipher_names into
// names and returns how many are missing; 0 means every generation can run.
int quorvel_missing_algorithms (const char** names, int capacity);

byte_buffer* quorvel_hash (const char* digest_name, const uint8_t* bytes, uint32_t count);
byte_buffer* quorvel_PKCS5_PBKDF2_HMAC_SHA (const byte_buffer* password, const byte_buffer* salt, int mode);
// The same, reporting its iterations to progress (which may be null).
byte_buffer* quorvel_PKCS5_PBKDF2_HMAC_SHA_progress (const byte_buffer* password, const byte_buffer* salt, int mode,
                                                     const pbkdf2_progress* progress);
byte_buffer* quorvel_encrypt_ext (const char* cipher_name, const byte_buffer* data,
                                  const byte_buffer* key, const byte_buffer* iv_source);
byte_buffer* quorvel_encrypt (const char* cipher_name, const uint8_t* data, uint32_t data_count,
                              const uint8_t* key_material, uint32_t key_count);

//==============================================================================
byte_buffer* quorvel_iterative_hash (const byte_buffer* x);
byte_buffer* quorvel_iterative_encrypt (const byte_buffer* x, const byte_buffer* k);
byte_buffer* quorvel_encrypt_inputs (const generation_request* request);
animal_password* quorvel_generate (const generation_request* request);

// Wipes and releases the twenty rows that quorvel_generate returned.
void animal_passwords_free (animal_password* rows);

//==============================================================================
char* quorvel_hash_to_password (const byte_buffer* key, int32_t length, int32_t complexity);

// Size of the character table a complexity selects (72, 83 or 93).
int charset_size (int32_t complexity);
