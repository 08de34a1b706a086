// Quorvel — text that is overwritten before its memory goes back, for whatever an import file holds.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/common.h"
#include <cstddef>
#include <new>
#include <string>

/** An allocator whose blocks are wiped before they are released. The files other
    programs export hold passwords (and notes that may hold secrets) beside what we
    keep; every buffer such text passes through uses it, so growing or dropping a
    buffer leaves no copy behind in freed memory.
*/
template <typename T>
struct wiping_allocator
{
    using value_type = T;

    wiping_allocator() noexcept = default;

    template <typename U>
    wiping_allocator (const wiping_allocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t count) { return static_cast<T*> (::operator new (count * sizeof (T))); }

    void deallocate (T* block, std::size_t count) noexcept
    {
        secure_wipe (block, count * sizeof (T));
        ::operator delete (block);
    }

    template <typename U>
    bool operator== (const wiping_allocator<U>&) const noexcept
    {
        return true;
    }

    template <typename U>
    bool operator!= (const wiping_allocator<U>&) const noexcept
    {
        return false;
    }
};

/** UTF-8 text in wiped memory. Short texts live inside the object itself (no heap):
    wipeText clears those too.
*/
using wiped_string = std::basic_string<char, std::char_traits<char>, wiping_allocator<char>>;

/** Overwrites the text's characters and empties it; its capacity stays for reuse. */
inline void wipeText (wiped_string& text) noexcept
{
    // The whole capacity: a longer text held before may have left its tail there.
    text.resize (text.capacity());
    secure_wipe (text.data(), text.size());
    text.clear();
}

/** Overwrites the characters of a text that belongs to a library (its parser's token). */
inline void wipeText (std::string& text) noexcept
{
    text.resize (text.capacity());
    secure_wipe (text.data(), text.size());
    text.clear();
}
