// Quorvel — the bytes of another program's export file, held in memory that is wiped, and positions in them.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignText.h"

juce::Result loadForeignFile (const juce::File& file, size_t maxBytes, secure_buffer& bytes)
{
    bytes.reset();

    if (! file.existsAsFile())
        return juce::Result::fail ("there is no file \"" + file.getFullPathName() + "\"");

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return juce::Result::fail ("the file cannot be opened");

    const auto size = in.getTotalLength();

    if (size < 0 || (juce::uint64) size > (juce::uint64) maxBytes)
        return juce::Result::fail ("the file is larger than " + juce::String ((juce::int64) (maxBytes / (1024 * 1024)))
                                   + " MiB");

    if (size == 0)
        return juce::Result::fail ("the file is empty");

    secure_buffer loaded (byte_buffer_new ((uint32_t) size));

    if (in.read (loaded->data, (int) size) != (int) size || ! in.isExhausted())
        return juce::Result::fail ("the file cannot be read whole");

    bytes = std::move (loaded);
    return juce::Result::ok();
}

size_t firstNonUtf8 (const char* text, size_t size) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    size_t i = 0;

    while (i < size)
    {
        const auto c = bytes[i];

        if (c >= 0x01 && c <= 0x7f)
        {
            ++i;
            continue;
        }

        // Lead bytes C2-DF, E0-EF, F0-F4; the second byte's range is narrower after E0
        // (overlong), ED (surrogates), F0 (overlong) and F4 (beyond U+10FFFF).
        if (c < 0xc2 || c > 0xf4)
            return i;

        const int needed = c >= 0xf0 ? 3 : (c >= 0xe0 ? 2 : 1);
        const unsigned char low = c == 0xe0 ? 0xa0 : (c == 0xf0 ? 0x90 : 0x80);
        const unsigned char high = c == 0xed ? 0x9f : (c == 0xf4 ? 0x8f : 0xbf);

        // A character cut off by the end of the text.
        if (i + (size_t) needed >= size)
            return i;

        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return i;

        for (int k = 2; k <= needed; ++k)
            if (bytes[i + (size_t) k] < 0x80 || bytes[i + (size_t) k] > 0xbf)
                return i;

        i += (size_t) needed + 1;
    }

    return size;
}

size_t byteOrderMarkSize (const char* text, size_t size) noexcept
{
    return size >= 3 && (unsigned char) text[0] == 0xef && (unsigned char) text[1] == 0xbb
                && (unsigned char) text[2] == 0xbf
             ? 3
             : 0;
}

int lineAt (const char* text, size_t size, size_t offset) noexcept
{
    int line = 1;

    for (size_t i = 0; i < offset && i < size; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= size || text[i + 1] != '\n')))
            ++line;

    return line;
}

juce::String positionAt (const char* text, size_t size, size_t offset)
{
    offset = juce::jmin (offset, size);
    size_t lineStart = 0;

    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= size || text[i + 1] != '\n')))
            lineStart = i + 1;

    int column = 1;

    for (size_t i = lineStart; i < offset; ++i)
        if (((unsigned char) text[i] & 0xc0) != 0x80)
            ++column;

    return "line " + juce::String (lineAt (text, size, offset)) + ", column " + juce::String (column);
}

juce::Result checkUtf8 (const char* text, size_t size)
{
    const auto bad = firstNonUtf8 (text, size);

    if (bad == size)
        return juce::Result::ok();

    return juce::Result::fail ("the file is not UTF-8 text (" + juce::String (text[bad] == 0 ? "a NUL byte" : "a byte")
                               + " at " + positionAt (text, size, bad) + ")");
}
