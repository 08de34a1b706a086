// SPDX-License-Identifier: GPL-3.0-or-later
// Included first in JUCE's sources on Windows. With the system's jpeglib (not JUCE's
// bundled copy), jmorecfg.h leaves out its "boolean" once <rpcndr.h> has defined one, but
// JUCE's JPEG loader names jpeglibNamespace::boolean: declare it there, the same type.
#pragma once
#ifdef __cplusplus
namespace juce
{
    namespace jpeglibNamespace
    {
        typedef unsigned char boolean;
    }
}   // namespace juce
#endif
