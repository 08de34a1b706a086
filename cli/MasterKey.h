// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — the master key, asked at the terminal or read from a descriptor.
#pragma once

#include "cli/Arguments.h"
#include "cli/Platform.h"
#include "cli/Reporter.h"
#include <cstdint>

/** The bytes of a secret. Growing moves them without leaving a copy behind, and they
    are wiped when the object goes.
*/
class SecretBytes
{
public:
    SecretBytes() = default;
    ~SecretBytes();

    void append (uint8_t byte);
    void clear();

    const uint8_t* data() const noexcept { return bytes; }
    uint32_t size() const noexcept { return used; }

    bool sameAs (const SecretBytes& other) const;

private:
    uint8_t* bytes = nullptr;
    uint32_t used = 0, capacity = 0;

    JUCE_DECLARE_NON_COPYABLE (SecretBytes)
};

//==============================================================================
/** Where get and renew take the master key from: the line a script writes to the
    descriptor --key-fd names, or else the controlling terminal, with echo off and
    asked twice unless --once or the desktop's "ask for the master key once" is set.
*/
class MasterKeySource
{
public:
    MasterKeySource() = default;
    ~MasterKeySource();

    /** Checks, before anything is changed, that the key can be had at all.
        Returns exitSuccess, or the status after reporting why not.
    */
    int prepare (const Arguments& arguments, const Reporter& reporter);

    /** Reads the key; the prompt names the credential. Returns exitSuccess with the
        key's bytes, or the status after reporting the failure.
    */
    int read (const juce::String& credential, SecretBytes& key, const Reporter& reporter);

private:
    int readFromDescriptor (SecretBytes& key, const Reporter& reporter);
    int askAtTerminal (const juce::String& credential, SecretBytes& key, const Reporter& reporter);

    int keyFd = -1;
    bool askOnce = false;
    TerminalChannel terminal;

    JUCE_DECLARE_NON_COPYABLE (MasterKeySource)
};
