// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the program's heap: a freed block keeps nothing of what it held.
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace
{
    constexpr unsigned char mark = 0xA5;

    // The allocator reuses the first 16 bytes of a freed block for its own lists; what
    // follows is what the block held.
    constexpr size_t bookkeeping = 16;

    /** Marked bytes left in [from, to) of a block that has gone back to the heap. Reading
        it is only safe because the heap keeps small blocks mapped; that is the point here. */
    size_t marksLeft (const void* block, size_t from, size_t to, unsigned char marked = mark)
    {
        auto* bytes = static_cast<const volatile unsigned char*> (block);
        size_t left = 0;

        for (auto i = from; i < to; ++i)
            left += bytes[i] == marked ? 1 : 0;

        return left;
    }

    struct Kind
    {
        const char* name;
        std::function<void*(size_t)> allocate;
        std::function<void (void*, size_t)> release;
    };

    std::vector<Kind> kinds()
    {
        std::vector<Kind> all {
            { "new[] / delete[]", [] (size_t n) { return ::operator new[] (n); }, [] (void* p, size_t) { ::operator delete[] (p); } },
            { "new / sized delete", [] (size_t n) { return ::operator new (n); }, [] (void* p, size_t n) { ::operator delete (p, n); } },
            { "new / delete", [] (size_t n) { return ::operator new (n); }, [] (void* p, size_t) { ::operator delete (p); } },
        };

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__)
        // The toolkit's own blocks (a paste served to another program) come from malloc.
        all.push_back ({ "malloc / free", [] (size_t n) { return std::malloc (n); }, [] (void* p, size_t) { std::free (p); } });
#endif

        return all;
    }
}

TEST (ScrubbingHeap, AFreedBlockKeepsNothingOfItsContent)
{
    for (auto& kind : kinds())
    {
        for (size_t size : { 24u, 40u, 100u, 1000u, 4000u })
        {
            auto* block = kind.allocate (size);
            ASSERT_NE (block, nullptr);
            std::memset (block, mark, size);

            kind.release (block, size);
            EXPECT_EQ (marksLeft (block, bookkeeping, size), 0u) << kind.name << ", " << size << " bytes";
        }
    }
}

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__)
TEST (ScrubbingHeap, BlocksBeyondTheAllocatorsCacheKeepNothingEitherInTheirFirstWords)
{
    // glibc caches seven freed blocks of a size; the next ones go to lists that use only
    // the first word of a block, so whatever the wipe spares stays readable there.
    for (size_t size : { 24u, 40u, 100u })
    {
        std::vector<void*> blocks;

        for (int i = 0; i < 12; ++i)
        {
            blocks.push_back (std::malloc (size));
            ASSERT_NE (blocks.back(), nullptr);
            std::memset (blocks.back(), mark, size);
        }

        for (auto* block : blocks)
            std::free (block);

        // The second word is glibc's random cache key or nothing; never what was written.
        for (auto* block : blocks)
        {
            EXPECT_LT (marksLeft (block, sizeof (void*), bookkeeping), bookkeeping - sizeof (void*)) << size << " bytes";
            EXPECT_EQ (marksLeft (block, bookkeeping, size), 0u) << size << " bytes";
        }
    }
}

namespace
{
    // Out of the compiler's sight, so that it neither warns about nor drops the second free.
    void (*volatile releaseBlock) (void*) = std::free;
}

TEST (ScrubbingHeapDeathTest, ASecondFreeOfABlockStillStopsTheProgram)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // Without the check, the block would later be handed out twice.
    for (size_t size : { 24u, 100u, 1000u })
    {
        EXPECT_DEATH (
            {
                void* block = std::malloc (size);
                std::memset (block, mark, size);
                releaseBlock (block);
                releaseBlock (block);
            },
            "double free")
            << size << " bytes";
    }
}

TEST (ScrubbingHeap, ReallocMovesTheContentAndWipesTheOldBlock)
{
    for (size_t to : { 5000u, 60u, 10u })
    {
        constexpr size_t from = 100;
        auto* block = static_cast<unsigned char*> (std::malloc (from));
        ASSERT_NE (block, nullptr);
        std::memset (block, mark, from);

        auto* moved = static_cast<unsigned char*> (std::realloc (block, to));
        ASSERT_NE (moved, nullptr);

        const auto kept = std::min (from, to);
        EXPECT_EQ (marksLeft (moved, 0, kept), kept) << "growing or shrinking to " << to << " keeps the content";

        // Every realloc moves, so that the old block is wiped whole (glibc's own would keep
        // it, or free its cut-off tail unwiped).
        ASSERT_NE (moved, block) << "realloc to " << to << " kept the block in place";
        EXPECT_EQ (marksLeft (block, bookkeeping, from), 0u) << "the old block of " << to;

        std::free (moved);
    }
}
#endif

TEST (ScrubbingHeap, AToolkitStringLeavesNoTextBehind)
{
    auto text = juce::String::repeatedString ("K", 120);
    ASSERT_EQ (text.getNumBytesAsUTF8(), 120u);

    // The text follows the string's own header, clear of the heap's bookkeeping.
    const auto* raw = text.toRawUTF8();
    EXPECT_EQ (marksLeft (raw, 0, 120, 'K'), 120u);

    text = {};
    EXPECT_EQ (marksLeft (raw, 0, 120, 'K'), 0u);
}
