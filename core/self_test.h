// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — self-test of the primitives and of whole generations against fixed vectors.
#pragma once

#include "core/quorvel.h"

#include <string>

struct simple_test_vector
{
    int kind; // 1 cipher, 0 digest
    const char* algorithm;
    const char* input;
    const char* key;
    const char* iv_source;
    const char* expected;
};

struct generation_test_vector
{
    const char* host;
    const char* account;
    const char* renewal_date;
    const char* master_key;
    int complexity;
    const char* animal;
    const char* expected; // hex of the password's UTF-8 bytes, 16 characters
};

constexpr int simple_test_vector_count = 17;
constexpr int generation_test_vector_count = 9;
extern const simple_test_vector simple_test_vectors[simple_test_vector_count];
extern const generation_test_vector generation_test_vectors[generation_test_vector_count];

using test_routine = bool (*) (generation_request*);

bool run_self_test (generation_request* request);
bool benchmark (const char* group_name, test_routine routine, generation_request* request);
bool test_simple_encryptions (generation_request* request);
bool test_password_generation (generation_request* request);
std::string format_elapsed (uint64_t milliseconds);

// The first count UTF-8 characters of text (all of it when shorter).
std::string utf8_prefix (const std::string& text, int count);
