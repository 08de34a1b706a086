// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/Database.h"
#include <functional>

/** The export file: one zlib stream (level 9, 15-bit window) of UTF-8 XML with root
    "quorvel-xml", groups in GID order, their credentials in CID order and each
    credential's renewal dates in the order they were recorded. Ids are left out
    so that a file imports into any database.
*/

/** The chosen path with ".quorvel_export" appended unless it already ends with
    exactly that (case-sensitive).
*/
juce::File exportFileFor (const juce::File& chosen);

/** Adds one "group" element with its credentials and renewal dates to the parent;
    adds nothing when no group has that id.
*/
void appendGroupElement (qobj_db& store, juce::int64 gid, juce::XmlElement& parent);

/** shouldCancel is asked between the steps of an export; once it says yes, the
    export ends without touching the target (false, and no temporary file is left).
*/
bool exportGroupToFile (qobj_db& store, juce::int64 gid, const juce::File& chosen,
                        const std::function<bool()>& shouldCancel = {});
bool exportAllToFile (qobj_db& store, const juce::File& chosen, const std::function<bool()>& shouldCancel = {});

/** Writes the declaration and the root's text, CR LF line ends and 60-column
    attribute wrapping, compressed. The target is replaced only once the whole file
    is written, so a failed or cancelled export never destroys an earlier one.
    True when the file was written completely.
*/
bool writeExportFile (const juce::File& chosen, const juce::XmlElement& root,
                      const std::function<bool()>& shouldCancel = {});

/** The uncompressed bytes writeExportFile() compresses. */
juce::MemoryBlock exportText (const juce::XmlElement& root);
