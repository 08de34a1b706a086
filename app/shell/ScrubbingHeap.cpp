// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's heap wipes every block before it goes back, so freed copies of secrets do not linger.
//
// The toolkit keeps text in strings it allocates and frees freely: a text field rebuilds its
// strings on every keystroke, the clipboard shares the copied one, and serving a paste to
// another program copies it into a temporary block. Those copies are out of the program's
// reach; wiping every freed block is the one place that catches them all, so neither the
// master key nor a password stays behind in freed memory.
//
// With glibc, free and realloc are wrapped: that covers operator delete (which frees through
// free) and the toolkit's blocks from malloc alike. Elsewhere, and under AddressSanitizer
// (which owns free itself), the global operator new and delete are replaced instead, which
// reaches the toolkit's strings. Linked into the program only: tests and benchmarks measure
// the libraries without it.
#include "core/common.h"
#include "core/process_hardening.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__)

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string.h>

namespace
{
    // glibc keeps a freed block in a per-thread cache and marks it there with a random
    // process-wide key in the block's second word; freeing a block that carries the key
    // makes glibc look for it in the cache and abort on a double free. The key is read
    // once, before any other thread runs, from a block freed for that purpose; 0 means
    // it is not known (no cache), and then every byte is wiped as before.
    constexpr size_t cacheKeyOffset = sizeof (void*);
    uintptr_t cacheKey = 0;

    uintptr_t wordAt (const void* block, size_t offset)
    {
        uintptr_t word = 0;
        std::memcpy (&word, static_cast<const char*> (block) + offset, sizeof (word));
        return word;
    }
}

extern "C"
{
    // glibc's own allocator under its exported internal names.
    void* __libc_malloc (size_t);
    void __libc_free (void*);

    void free (void* block)
    {
        if (block == nullptr)
            return;

        const auto size = heap_block_size (block);

        // A block in glibc's cache holds only glibc's list pointer and key in its first two
        // words, and the rest was wiped when it was first freed: leaving those two words
        // lets glibc see a second free of it. Any other block is wiped whole; glibc then
        // writes its own list pointers over the first words.
        // libc's own wipe: free runs from the dynamic loader on, before other libraries are ready.
        if (cacheKey != 0 && size >= cacheKeyOffset + sizeof (uintptr_t) && wordAt (block, cacheKeyOffset) == cacheKey)
            explicit_bzero (static_cast<char*> (block) + cacheKeyOffset + sizeof (uintptr_t),
                            size - cacheKeyOffset - sizeof (uintptr_t));
        else
            explicit_bzero (block, size);

        __libc_free (block);
    }

    // Always moves, so the old block is wiped whole; glibc's own realloc would free it
    // (or its cut-off tail) unwiped.
    void* realloc (void* block, size_t size)
    {
        if (block == nullptr)
            return __libc_malloc (size);

        if (size == 0)
        {
            free (block);
            return nullptr;
        }

        auto* moved = __libc_malloc (size);

        if (moved == nullptr)
            return nullptr;

        const auto old = heap_block_size (block);
        std::memcpy (moved, block, old < size ? old : size);
        free (block);
        return moved;
    }

    void* reallocarray (void* block, size_t count, size_t size)
    {
        size_t total = 0;

        if (__builtin_mul_overflow (count, size, &total))
        {
            errno = ENOMEM;
            return nullptr;
        }

        return realloc (block, total);
    }
}

namespace
{
    // Runs while the program is still one thread: a block freed into the cache carries the
    // key, and no other thread can take the block back before it is read. The sizes are small
    // enough that a block the cache has no room for goes to a list that leaves the second word
    // alone (still 0): a full cache of one size means trying the next.
    [[maybe_unused]] const bool cacheKeyLearned = [] {
        for (size_t size : { 24u, 40u, 56u, 72u, 88u, 104u })
        {
            auto* probe = __libc_malloc (size);

            if (probe == nullptr)
                return false;

            std::memset (probe, 0, size);
            __libc_free (probe);
            cacheKey = wordAt (probe, cacheKeyOffset);

            if (cacheKey != 0)
                return true;
        }

        return false;
    }();
}

#else

namespace
{
    void* allocate (std::size_t size)
    {
        if (size == 0)
            size = 1;

        for (;;)
        {
            if (auto* block = std::malloc (size))
                return block;

            auto* handler = std::get_new_handler();

            if (handler == nullptr)
                throw std::bad_alloc();

            handler();
        }
    }

    void* allocateNoThrow (std::size_t size) noexcept
    {
        try
        {
            return allocate (size);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    // The heap may have handed out more than was asked for; all of it is wiped. Where the
    // platform cannot tell, the size the caller gives (sized delete) is what is known.
    void release (void* block, std::size_t knownSize = 0) noexcept
    {
        if (block == nullptr)
            return;

        const auto usable = heap_block_size (block);
        secure_wipe (block, usable > knownSize ? usable : knownSize);
        std::free (block);
    }
}

// Over-aligned types keep the library's own operators: none of them holds text.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }

void operator delete (void* block) noexcept { release (block); }
void operator delete[] (void* block) noexcept { release (block); }
void operator delete (void* block, std::size_t size) noexcept { release (block, size); }
void operator delete[] (void* block, std::size_t size) noexcept { release (block, size); }
void operator delete (void* block, const std::nothrow_t&) noexcept { release (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept { release (block); }

#endif
