// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

//==============================================================================
/** Bytes of a secret (a generated password) that are wiped when released.
    Move-only, so no stray copy outlives the wipe. */
class secret_text
{
public:
    secret_text() = default;
    secret_text (const char* utf8, size_t size);
    explicit secret_text (const char* nulTerminatedUtf8);
    ~secret_text();

    secret_text (secret_text&&) noexcept;
    secret_text& operator= (secret_text&&) noexcept;

    size_t size() const noexcept { return bytes.size(); }
    bool isEmpty() const noexcept { return bytes.empty(); }
    const char* data() const noexcept { return bytes.data(); }

    /** A JUCE string of the text, for the clipboard. */
    juce::String toString() const;

    void wipe();

private:
    std::vector<char> bytes;

    JUCE_DECLARE_NON_COPYABLE (secret_text)
};

//==============================================================================
/** Wipes a string this code made itself (from a text field) and empties it.
    Only for strings that were never copied: JUCE strings share their buffer. */
void wipeOwnString (juce::String& text);

//==============================================================================
/**
    Animal name -> password, as the generation run hands them to the picker.

    Iteration follows a hash map of 101 slots keyed by the name's string hash
    (h = h * 31 + code point, 32-bit), with a new entry at the front of its
    slot's chain. Filled in the order of animal_names this gives the picker's
    unscrambled order, so that order is kept whatever is stored underneath.
*/
class qobj_password_map
{
public:
    static constexpr int slotCount = 101;

    struct entry
    {
        juce::String name;
        secret_text password;
    };

    qobj_password_map() = default;
    ~qobj_password_map() { clear(); }

    /** Adds an entry, or replaces the password of a name already present. */
    void set (const juce::String& name, secret_text password);

    int size() const noexcept { return (int) entries.size(); }
    bool isEmpty() const noexcept { return entries.empty(); }

    /** Entries in iteration order. */
    std::vector<const entry*> inOrder() const;

    /** Wipes every password and removes all entries. */
    void clear();

    static int slotOf (const juce::String& name);

private:
    // Insertion order; the iteration order is derived from it.
    std::vector<std::unique_ptr<entry>> entries;

    JUCE_DECLARE_NON_COPYABLE (qobj_password_map)
};
