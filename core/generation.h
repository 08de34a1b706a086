// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — owning handles at the core's edge: one way to build a request, one owner for its results.
#pragma once

#include "core/quorvel.h"
#include "core/secure_buffer.h"

#include <memory>
#include <string_view>

//==============================================================================
// Wipes and releases every piece of a request: host, account, hashed key, date, signature.
struct generation_request_deleter
{
    void operator() (generation_request* request) const noexcept;
};

using generation_request_ptr = std::unique_ptr<generation_request, generation_request_deleter>;

// A request for one generation. Host and account are texts (a NUL inside ends them, as it
// would for the C string the core reads); the master key and the renewal date are taken as
// raw bytes. The master key enters only as its SHA-512 digest: nothing here keeps the key
// itself. Every piece is a copy owned by the result.
generation_request_ptr make_generation_request (std::string_view host, std::string_view account,
                                                std::string_view master_key, std::string_view renewal_date,
                                                int32_t complexity, int32_t length);

// Gives the request a signature (a copy, owned and wiped with the request), replacing any earlier one.
void set_request_signature (generation_request& request, std::string_view signature);

//==============================================================================
struct generation_results_deleter
{
    void operator() (animal_password* rows) const noexcept { animal_passwords_free (rows); }
};

// The twenty rows of one generation, in animal_names order; the passwords are wiped on release.
using generation_results = std::unique_ptr<animal_password[], generation_results_deleter>;

generation_results generate_passwords (const generation_request& request);
