// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — quorvel_encrypt's key and IV source, derived once per key material.
#include "core/encrypt_keys.h"
#include "core/quorvel.h"

#include <cstring>

namespace
{
// quorvel_encrypt's fixed salt: the seven bytes "tamblor", no terminator.
const uint8_t encrypt_salt[7] = { 't', 'a', 'm', 'b', 'l', 'o', 'r' };

bool same_bytes (const byte_buffer* a, const byte_buffer* b)
{
    return a->length == b->length && (a->length == 0 || std::memcmp (a->data, b->data, a->length) == 0);
}
} // namespace

encrypt_keys encrypt_keys_derive (const uint8_t* key_material, uint32_t key_count)
{
    const byte_buffer password { const_cast<uint8_t*> (key_material), key_count };
    const byte_buffer salt { const_cast<uint8_t*> (encrypt_salt), sizeof (encrypt_salt) };

    // Key: PBKDF2-HMAC-SHA-1 of the material; IV source: SHA-512 of it (longer for long material).
    return { quorvel_PKCS5_PBKDF2_HMAC_SHA (&password, &salt, 1),
             quorvel_hash ("sha512", key_material, key_count) };
}

void encrypt_keys_wipe (encrypt_keys& keys)
{
    byte_buffer_free_secure (keys.key);
    byte_buffer_free_secure (keys.iv_source);
    keys = { nullptr, nullptr };
}

//==============================================================================
encrypt_key_cache::~encrypt_key_cache()
{
    for (entry& e : entries)
    {
        byte_buffer_free_secure (e.material);
        encrypt_keys_wipe (e.keys);
    }
}

encrypt_keys encrypt_key_cache::lookup (const byte_buffer* key_material)
{
    for (const entry& e : entries)
        if (same_bytes (e.material, key_material))
            return e.keys;

    entries.push_back ({ byte_buffer_copy (key_material),
                         encrypt_keys_derive (key_material->data, key_material->length) });
    return entries.back().keys;
}
