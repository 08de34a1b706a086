// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/PasswordMap.h"
#include "core/common.h"

#include <cstring>

//==============================================================================
secret_text::secret_text (const char* utf8, size_t size)
    : bytes (utf8, utf8 + size)
{
}

// A null pointer gives an empty secret: the length is then taken as 0, so nothing is read through
// it.
secret_text::secret_text (const char* nulTerminatedUtf8)
    : secret_text (nulTerminatedUtf8, nulTerminatedUtf8 != nullptr ? std::strlen (nulTerminatedUtf8) : 0)
{
}

secret_text::~secret_text()
{
    wipe();
}

secret_text::secret_text (secret_text&& other) noexcept
    : bytes (std::move (other.bytes))
{
    other.bytes.clear();
}

secret_text& secret_text::operator= (secret_text&& other) noexcept
{
    // Moving onto itself must do nothing, as the wipe below would destroy the very bytes to be
    // kept. The wipe comes first because the vector's own move assignment would release the old
    // buffer with the password still in it.
    if (this != &other)
    {
        wipe();
        bytes = std::move (other.bytes);
        other.bytes.clear();
    }

    return *this;
}

juce::String secret_text::toString() const
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

void secret_text::wipe()
{
    // The whole capacity is overwritten, not just the size in use, and before shrink_to_fit, which
    // may give the buffer back to the heap.
    secure_wipe (bytes.data(), bytes.capacity());
    bytes.clear();
    bytes.shrink_to_fit();
}

//==============================================================================
void wipeOwnString (juce::String& text)
{
    auto size = text.getNumBytesAsUTF8();

    // The empty string lives in static storage and has nothing to wipe.
    if (size > 0)
        secure_wipe (const_cast<char*> (text.toRawUTF8()), size);

    text = {};
}

//==============================================================================
int qobj_password_map::slotOf (const juce::String& name)
{
    // Unsigned arithmetic wraps at 32 bits and keeps the remainder from going negative. For "ab":
    // 97 * 31 + 98 = 3105, and 3105 % 101 = 75.
    juce::uint32 h = 0;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        h = h * 31u + (juce::uint32) p.getAndAdvance();

    return (int) (h % (juce::uint32) slotCount);
}

void qobj_password_map::set (const juce::String& name, secret_text password)
{
    for (auto& e : entries)
    {
        if (e->name == name)
        {
            // The entry keeps its place, so a replaced password does not change the iteration
            // order.
            e->password = std::move (password);
            return;
        }
    }

    entries.push_back (std::make_unique<entry> (entry { name, std::move (password) }));
}

// The pointers stay owned by the map: they survive later calls of set(), since each entry has its
// own allocation, but not clear().
std::vector<const qobj_password_map::entry*> qobj_password_map::inOrder() const
{
    std::vector<const entry*> order;
    order.reserve (entries.size());

    for (int slot = 0; slot < slotCount; ++slot)
    {
        // Within a slot the newest entry comes first.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (slotOf ((*it)->name) == slot)
                order.push_back (it->get());
    }

    return order;
}

void qobj_password_map::clear()
{
    for (auto& e : entries)
        e->password.wipe();

    entries.clear();
}
