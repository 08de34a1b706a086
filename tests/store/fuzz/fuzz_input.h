// Quorvel — how a fuzz input becomes an export file, shared by the fuzz target and the regression test.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <zlib.h>
#include <cstdint>

/** An input that opens like a zlib stream with a 32 KiB window (0x78) is the file as it
    stands, so the decompressor meets broken streams too; any other input is export text,
    compressed here so that the parser gets to see it.
*/
inline juce::MemoryBlock exportFileFromFuzzInput (const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0x78)
        return juce::MemoryBlock (data, size);

    uLongf length = compressBound ((uLong) size);
    juce::MemoryBlock file (length);
    compress2 (static_cast<Bytef*> (file.getData()), &length, data, (uLong) size, 9);
    file.setSize (length);
    return file;
}
