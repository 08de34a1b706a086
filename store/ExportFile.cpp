// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ExportFile.h"
#include "core/private_file.h"
#include "store/ExportQueries.h"
#include <cerrno>
#include <cstdio>
#include <memory>

namespace
{
    const char* const exportExtension = ".quorvel_export";
}

juce::File exportFileFor (const juce::File& chosen)
{
    const auto path = chosen.getFullPathName();
    return path.endsWith (exportExtension) ? chosen : juce::File (path + exportExtension);
}

void appendGroupElement (qobj_db& store, juce::int64 gid, juce::XmlElement& parent)
{
    group_record group;

    if (! store.groupById (gid, group))
        return;

    auto groupElement = std::make_unique<juce::XmlElement> ("group");
    groupElement->setAttribute ("ICON_ID", group.ICON_ID);
    groupElement->setAttribute ("TITLE", group.TITLE);
    groupElement->setAttribute ("NOTES", group.NOTES);

    // Two ordered queries instead of a count, a row and a date query per credential:
    // without an index on CID every per-credential query scans the whole history.
    const auto credentials = credentialsOfGroup (store, gid);
    const auto renewals = renewalsOfGroup (store, gid);

    // JUCE appends a child by walking the whole child list, which made a group of
    // 100,000 credentials take a minute; prepending is immediate, so the children are
    // made last to first.
    for (int i = credentials.size(); --i >= 0;)
    {
        const auto& credential = credentials.getReference (i);
        auto credentialElement = std::make_unique<juce::XmlElement> ("credential");
        credentialElement->setAttribute ("HOST", credential.HOST);
        credentialElement->setAttribute ("ACCOUNT", credential.ACCOUNT);
        credentialElement->setAttribute ("PLENGTH", credential.PLENGTH);
        credentialElement->setAttribute ("COMPLEXITY", credential.COMPLEXITY);

        const auto dates = renewals.find (credential.CID);

        if (dates != renewals.end())
        {
            for (int d = dates->second.size(); --d >= 0;)
            {
                auto* renewal = new juce::XmlElement ("renewal");
                renewal->setAttribute ("DATE", dates->second[d]);
                credentialElement->prependChildElement (renewal);
            }
        }

        groupElement->prependChildElement (credentialElement.release());
    }

    parent.addChildElement (groupElement.release());
}

namespace
{
    bool cancelRequested (const std::function<bool()>& shouldCancel)
    {
        return shouldCancel != nullptr && shouldCancel();
    }
}

bool exportGroupToFile (qobj_db& store, juce::int64 gid, const juce::File& chosen, const std::function<bool()>& shouldCancel)
{
    juce::XmlElement root ("quorvel-xml");
    appendGroupElement (store, gid, root);
    return writeExportFile (chosen, root, shouldCancel);
}

bool exportAllToFile (qobj_db& store, const juce::File& chosen, const std::function<bool()>& shouldCancel)
{
    juce::XmlElement root ("quorvel-xml");

    for (int i = 0; i < store.countGroups(); ++i)
    {
        if (cancelRequested (shouldCancel))
            return false;

        group_record group;

        if (store.groupAt (i, group))
            appendGroupElement (store, group.GID, root);
    }

    return writeExportFile (chosen, root, shouldCancel);
}

juce::MemoryBlock exportText (const juce::XmlElement& root)
{
    juce::XmlElement::TextFormat format;
    format.addDefaultHeader = true;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";

    // The wrapping counts characters through the stream's position, which a
    // compressing stream reports in compressed bytes: lay the text out in memory.
    juce::MemoryOutputStream text;
    root.writeTo (text, format);
    return text.getMemoryBlock();
}

namespace
{
    /** A new file beside the target, for the user alone, under a name nobody can have
        planted: a random one, created exclusively and never through a link.
    */
    FILE* createTemporaryBeside (const juce::File& target, juce::File& temporary)
    {
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            temporary = target.getSiblingFile (target.getFileName() + ".tmp-"
                                               + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

            if (auto* file = create_private_file (temporary.getFullPathName().toRawUTF8()))
                return file;

            if (errno != EEXIST)
                break;
        }

        return nullptr;
    }
}

bool writeExportFile (const juce::File& chosen, const juce::XmlElement& root, const std::function<bool()>& shouldCancel)
{
    const auto target = exportFileFor (chosen);
    const auto text = exportText (root);

    if (cancelRequested (shouldCancel))
        return false;

    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9, 15);

        if (! zlib.write (text.getData(), text.getSize()))
            return false;

        zlib.flush();
    }

    juce::File temporary;
    auto* file = createTemporaryBeside (target, temporary);

    if (file == nullptr)
        return false;

    const auto size = compressed.getDataSize();
    const bool written = std::fwrite (compressed.getData(), 1, size, file) == size;

    // Through to the disk before it replaces the earlier export, so a crash leaves one or
    // the other whole. The last moment a cancel can still count.
    if (finish_private_file (file) != 0 || ! written || cancelRequested (shouldCancel)
        || ! temporary.replaceFileIn (target))
    {
        temporary.deleteFile();
        return false;
    }

    return true;
}
