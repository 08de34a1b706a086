// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — quorvel_encrypt's key and IV source, derived once per key material.
#pragma once

#include "core/common.h"

#include <vector>

// What quorvel_encrypt derives from its key material: the 32-byte PBKDF2 key and the SHA-512
// IV source. Both depend on nothing but the key material, so a chain of encryptions under the
// same material can share them.
struct encrypt_keys
{
    byte_buffer* key;
    byte_buffer* iv_source;
};

encrypt_keys encrypt_keys_derive (const uint8_t* key_material, uint32_t key_count);
void encrypt_keys_wipe (encrypt_keys& keys);

// Keys already derived, looked up by the exact bytes of their key material. Everything it holds
// (the materials included) is wiped when it goes out of scope, so its lifetime bounds how long
// key material outlives the derivation that needed it.
class encrypt_key_cache
{
public:
    encrypt_key_cache() = default;
    encrypt_key_cache (const encrypt_key_cache&) = delete;
    encrypt_key_cache& operator= (const encrypt_key_cache&) = delete;
    ~encrypt_key_cache();

    // The keys stay owned by the cache.
    encrypt_keys lookup (const byte_buffer* key_material);

    // Derivations done so far (one per distinct key material).
    size_t size() const { return entries.size(); }

private:
    struct entry
    {
        byte_buffer* material;
        encrypt_keys keys;
    };

    std::vector<entry> entries;
};
