// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — an owning handle for a byte buffer that holds a secret: wiped when released.
#pragma once

#include "core/common.h"

#include <memory>

struct secure_buffer_deleter
{
    void operator() (byte_buffer* buffer) const noexcept { byte_buffer_free_secure (buffer); }
};

// Move-only; the bytes are overwritten before the memory goes back, whichever way the
// handle ends (reset, reassignment, scope exit, an exception).
using secure_buffer = std::unique_ptr<byte_buffer, secure_buffer_deleter>;
