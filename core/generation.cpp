// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — owning handles at the core's edge: one way to build a request, one owner for its results.
#include "core/generation.h"

#include <cstring>

namespace
{
// Builds password generation requests out of caller-supplied views and hands them to the core.
// make_generation_request fills a fresh request with its own heap copies, set_request_signature
// can then add or replace a signature, and generate_passwords takes ownership of the rows the core
// returns. The request's deleter wipes each piece before releasing it, so letting the handle go is
// all the cleanup a caller needs.
char* text_copy (std::string_view text)
{
    // Cut at the first NUL: "ab\0cd" gives size 2 and a three-byte copy.
    const size_t size = text.find ('\0') == std::string_view::npos ? text.size() : text.find ('\0');
    auto* copy = static_cast<char*> (q_malloc ((int32_t) (size + 1)));

    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0)
        std::memcpy (copy, text.data(), size);

    copy[size] = '\0';
    return copy;
}

byte_buffer* bytes_copy (std::string_view bytes)
{
    return byte_buffer_from_bytes (reinterpret_cast<const uint8_t*> (bytes.data()), (uint32_t) bytes.size());
}

void free_text_secure (char* text)
{
    if (text == nullptr)
        return;

    // strlen covers the whole text because text_copy never stores anything after the terminator.
    secure_wipe (text, std::strlen (text));
    q_free (text);
}
} // namespace

//==============================================================================
void generation_request_deleter::operator() (generation_request* request) const noexcept
{
    if (request == nullptr)
        return;

    free_text_secure (request->host);
    free_text_secure (request->account);
    byte_buffer_free_secure (request->hashed_master_key);
    byte_buffer_free_secure (request->renewal_date);
    byte_buffer_free_secure (request->signature);
    delete request;
}

generation_request_ptr make_generation_request (std::string_view host, std::string_view account,
                                                std::string_view master_key, std::string_view renewal_date,
                                                int32_t complexity, int32_t length)
{
    // Braces give each member a defined starting value, so the deleter can also handle the
    // signature, which is not set here.
    generation_request_ptr request (new generation_request {});

    request->host = text_copy (host);
    request->account = text_copy (account);
    request->length = length;
    request->complexity = complexity;

    // Hashed straight from the caller's bytes: no copy of the key is made here.
    request->hashed_master_key = quorvel_hash ("sha512", reinterpret_cast<const uint8_t*> (master_key.data()),
                                               (uint32_t) master_key.size());
    request->renewal_date = bytes_copy (renewal_date);
    return request;
}

void set_request_signature (generation_request& request, std::string_view signature)
{
    // The old signature goes first, so the view passed in must not point into it.
    byte_buffer_free_secure (request.signature);
    request.signature = bytes_copy (signature);
}

//==============================================================================
generation_results generate_passwords (const generation_request& request)
{
    return generation_results (quorvel_generate (&request));
}
