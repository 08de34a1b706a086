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
#include <string.h>

extern "C"
{
    // glibc's own allocator under its exported internal names.
    void* __libc_malloc (size_t);
    void __libc_free (void*);

    void free (void* block)
    {
        if (block == nullptr)
            return;

        // libc's own wipe: free runs from the dynamic loader on, before other libraries are ready.
        explicit_bzero (block, heap_block_size (block));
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
