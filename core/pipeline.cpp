// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the generation pipeline: iterative hash and encryption chains, stretching and
// the chain of animal keys.
#include "core/encrypt_keys.h"
#include "core/pbkdf2_engine.h"
#include "core/quorvel.h"

#include <cstring>
#include <initializer_list>

const char* const animal_names[animal_count] = {
    "Ape", "Bat", "Bear", "Whale", "Crow", "Dog", "Duck", "Cat", "Wasp", "Fox",
    "Gull", "Hyena", "Lion", "Panda", "Rat", "Shark", "Spider", "Turtle", "Wolf", "Zebra"
};

namespace
{
// Applies quorvel_iterative_hash twice; the first result is wiped since it may stem from the key.
byte_buffer* iterative_hash_twice (const byte_buffer* value)
{
    byte_buffer* once = quorvel_iterative_hash (value);
    byte_buffer* twice = quorvel_iterative_hash (once);
    byte_buffer_free_secure (once);
    return twice;
}

// The chain of quorvel_encrypt steps with the key and IV that K gives, looked up in (or added to)
// keys: within a chain K never changes, so they are derived at most once.
byte_buffer* iterative_encrypt (const byte_buffer* x, const byte_buffer* k, encrypt_key_cache& keys)
{
    byte_buffer* r = byte_buffer_copy (x);

    if (x->length == 0)
        return r;

    const encrypt_keys derived = keys.lookup (k);

    for (uint32_t i = 0; i < x->length; ++i)
    {
        byte_buffer* next = quorvel_encrypt_ext (cipher_names[x->data[i] % cipher_count], r,
                                                 derived.key, derived.iv_source);
        byte_buffer_free_secure (r);
        r = next;
    }

    return r;
}

// The request's progress callback over the whole generation: the stretching's iterations first,
// then those of the animals' chain.
struct generation_progress_state
{
    const generation_request* request;
    uint64_t total;

    void report (uint64_t done) const
    {
        if (request->progress != nullptr)
            request->progress (request->progress_context, done, total);
    }

    static void stretched (void* context, uint64_t done, uint64_t)
    {
        static_cast<const generation_progress_state*> (context)->report (done);
    }
};

byte_buffer text_view (const char* text)
{
    return byte_buffer { reinterpret_cast<uint8_t*> (const_cast<char*> (text)), (uint32_t) std::strlen (text) };
}
} // namespace

//==============================================================================
byte_buffer* quorvel_iterative_hash (const byte_buffer* x)
{
    core_trace (3, "quorvel_iterative_hash in ", x, log_data_form::count_only);
    byte_buffer* r = byte_buffer_copy (x);

    // Each step's digest is picked by the byte of the input X, not of the changing R.
    for (uint32_t i = 0; i < x->length; ++i)
    {
        byte_buffer* next = quorvel_hash (digest_names[x->data[i] % digest_count], r->data, r->length);
        core_log (3, "CORE", nullptr, 0, log_data_form::count_only, "%p %p ", (void*) r, (void*) next);
        byte_buffer_free_secure (r);
        r = next;
    }

    core_trace (3, "quorvel_iterative_hash out ", r, log_data_form::count_only);
    return r;
}

byte_buffer* quorvel_iterative_encrypt (const byte_buffer* x, const byte_buffer* k)
{
    encrypt_key_cache keys;
    return iterative_encrypt (x, k, keys);
}

byte_buffer* quorvel_encrypt_inputs (const generation_request* request)
{
    // The master key's hash keys two chains; its key and IV are derived once for both. The
    // cache wipes every memoised key when this returns.
    encrypt_key_cache keys;
    byte_buffer* m = iterative_hash_twice (request->hashed_master_key);

    const byte_buffer h = text_view (request->host);
    const byte_buffer a = text_view (request->account);
    core_trace (3, "HOSTNAME", &h, log_data_form::hex);
    core_trace (3, "ACCOUNT", &a, log_data_form::hex);

    byte_buffer* hh = iterative_hash_twice (&h);
    byte_buffer* ha = iterative_hash_twice (&a);

    byte_buffer* e0 = iterative_encrypt (hh, ha, keys);
    core_trace (3, "HASHED HOSTNAME", hh, log_data_form::hex);
    core_trace (3, "HASHED ACCOUNT", ha, log_data_form::hex);

    byte_buffer* e1 = iterative_encrypt (e0, m, keys);
    core_trace (3, "ENCRYPT 01", e1, log_data_form::count_only);

    byte_buffer* g = iterative_hash_twice (request->renewal_date);
    byte_buffer* e2 = iterative_encrypt (g, m, keys);
    core_trace (3, "HASHED GENERATION", g, log_data_form::hex);
    core_trace (3, "HASHED M.PASSWORD", m, log_data_form::count_only);
    core_trace (3, "ENCRYPT 02", e2, log_data_form::count_only);

    byte_buffer* r = iterative_encrypt (e1, e2, keys);

    if (request->signature != nullptr)
    {
        core_trace (3, "SIGNATURE", request->signature, log_data_form::count_only);
        byte_buffer* signed_r = iterative_encrypt (r, request->signature, keys);
        byte_buffer_free_secure (r);
        r = signed_r;
    }

    core_trace (3, "ENCRYPTED INPUTS", r, log_data_form::count_only);

    for (byte_buffer* b : { m, hh, ha, e0, e1, g, e2 })
        byte_buffer_free_secure (b);

    return r;
}

animal_password* quorvel_generate (const generation_request* request)
{
    auto* rows = static_cast<animal_password*> (q_malloc ((int32_t) (sizeof (animal_password) * animal_count)));

    byte_buffer* s = quorvel_encrypt_inputs (request);
    core_trace (2, "Salt:", s, log_data_form::count_only);

    byte_buffer* k = byte_buffer_copy (request->hashed_master_key);
    core_trace (2, "Clear key:", k, log_data_form::count_only);

    const bool stretching = request->complexity == 2 || request->complexity == 3;
    const uint64_t stretch = request->complexity == 2 ? pbkdf2_mode2_iterations
                           : request->complexity == 3 ? pbkdf2_mode3_iterations
                                                      : 0;
    generation_progress_state progress { request, stretch + (uint64_t) animal_count * pbkdf2_mode1_iterations };
    const pbkdf2_progress stretch_progress { &generation_progress_state::stretched, &progress };
    progress.report (0);

    if (stretching)
    {
        // Without a callback the stretching runs in one go, exactly as it always did.
        byte_buffer* stretched = quorvel_PKCS5_PBKDF2_HMAC_SHA_progress (k, s, request->complexity,
                                                                         request->progress != nullptr ? &stretch_progress : nullptr);
        byte_buffer_free_secure (k);
        k = stretched;
    }

    core_trace (2, "Encryption key:", k, log_data_form::count_only);

    // One chain of keys: each animal's key is one more mode-1 step from the one before.
    for (int i = 0; i < animal_count; ++i)
    {
        byte_buffer* next = quorvel_PKCS5_PBKDF2_HMAC_SHA (k, s, 1);
        byte_buffer_free_secure (k);
        k = next;
        rows[i].animal = animal_names[i];
        rows[i].password = quorvel_hash_to_password (k, request->length, request->complexity);
        progress.report (stretch + (uint64_t) (i + 1) * pbkdf2_mode1_iterations);
    }

    byte_buffer_free_secure (s);
    byte_buffer_free_secure (k);
    return rows;
}

void animal_passwords_free (animal_password* rows)
{
    if (rows == nullptr)
        return;

    for (int i = 0; i < animal_count; ++i)
    {
        if (rows[i].password != nullptr)
        {
            secure_wipe (rows[i].password, std::strlen (rows[i].password));
            q_free (rows[i].password);
        }
    }

    q_free (rows);
}
