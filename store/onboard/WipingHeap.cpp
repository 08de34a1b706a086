// Quorvel — malloc, realloc and free for C parsers that hold an import file's text: every block is wiped before it goes.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/WipingHeap.h"
#include "core/common.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
    constexpr size_t blockHeader = alignof (std::max_align_t);

    size_t blockSize (void* block) noexcept
    {
        size_t size = 0;
        std::memcpy (&size, static_cast<unsigned char*> (block) - blockHeader, sizeof size);
        return size;
    }
}

void* wipingMalloc (size_t size)
{
    if (size > SIZE_MAX - blockHeader)
        return nullptr;

    auto* start = static_cast<unsigned char*> (std::malloc (size + blockHeader));

    if (start == nullptr)
        return nullptr;

    std::memcpy (start, &size, sizeof size);
    return start + blockHeader;
}

void wipingFree (void* block)
{
    if (block == nullptr)
        return;

    auto* start = static_cast<unsigned char*> (block) - blockHeader;
    secure_wipe (start, blockSize (block) + blockHeader);
    std::free (start);
}

void* wipingRealloc (void* block, size_t size)
{
    // Always moves, so that the old block is wiped whole.
    auto* moved = wipingMalloc (size);

    if (moved == nullptr || block == nullptr)
        return moved;

    const auto old = blockSize (block);
    std::memcpy (moved, block, old < size ? old : size);
    wipingFree (block);
    return moved;
}
