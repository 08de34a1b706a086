// SPDX-License-Identifier: GPL-3.0-or-later
// Global operator new and delete of the desktop program: every block is wiped before it goes back to the heap.
//
// The toolkit keeps text in strings it allocates with new and frees with delete, and copies
// them freely (a text field rebuilds its string on every keystroke, the clipboard shares the
// copied one). Wiping every freed block is the one place that reaches all those copies, so the
// master key and the passwords do not linger in freed memory. Linked into the program only,
// not into the libraries: tests and benchmarks measure the code without it.
//
// Over-aligned types keep the library's own operators: none of them holds text.
#include "core/common.h"
#include "core/process_hardening.h"

#include <cstdlib>
#include <new>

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

void* operator new (std::size_t size)                                      { return allocate (size); }
void* operator new[] (std::size_t size)                                    { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept      { return allocateNoThrow (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept    { return allocateNoThrow (size); }

void operator delete (void* block) noexcept                                { release (block); }
void operator delete[] (void* block) noexcept                              { release (block); }
void operator delete (void* block, std::size_t size) noexcept              { release (block, size); }
void operator delete[] (void* block, std::size_t size) noexcept            { release (block, size); }
void operator delete (void* block, const std::nothrow_t&) noexcept         { release (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept       { release (block); }
