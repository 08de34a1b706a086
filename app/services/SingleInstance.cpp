// SPDX-License-Identifier: GPL-3.0-or-later
// What every platform's single instance shares (SingleInstance_<platform>.cpp claims it).
#include "app/services/SingleInstance.h"

// An unset variable gives an empty string, which the constructor takes as no runtime folder.
juce::String qobj_single_instance::runtimeFolderFromEnvironment()
{
    return juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
}

void qobj_single_instance::received (const juce::String& message)
{
    // With no handler set, the message is dropped.
    if (onHandOver != nullptr)
        onHandOver (message);
}

std::string qobj_single_instance::messageBytes (const juce::String& commandLine)
{
    std::string bytes (commandLine.toRawUTF8());

    if (bytes.size() > (size_t) maxMessageBytes)
    {
        auto end = (size_t) maxMessageBytes;

        // The byte at end is the first one cut off; while it continues a character, the cut moves
        // back. A three-byte character at 4094 to 4096 leaves 4094 bytes.
        while (end > 0 && (bytes[end] & 0xc0) == 0x80)
            --end;

        bytes.resize (end);
    }

    return bytes;
}
