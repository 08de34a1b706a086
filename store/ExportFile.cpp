// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ExportFile.h"
#include "store/ExportQueries.h"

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

    auto* groupElement = parent.createNewChildElement ("group");
    groupElement->setAttribute ("ICON_ID", group.ICON_ID);
    groupElement->setAttribute ("TITLE", group.TITLE);
    groupElement->setAttribute ("NOTES", group.NOTES);

    // Two ordered queries instead of a count, a row and a date query per credential:
    // without an index on CID every per-credential query scans the whole history.
    const auto credentials = credentialsOfGroup (store, gid);
    const auto renewals = renewalsOfGroup (store, gid);

    for (const auto& credential : credentials)
    {
        auto* credentialElement = groupElement->createNewChildElement ("credential");
        credentialElement->setAttribute ("HOST", credential.HOST);
        credentialElement->setAttribute ("ACCOUNT", credential.ACCOUNT);
        credentialElement->setAttribute ("PLENGTH", credential.PLENGTH);
        credentialElement->setAttribute ("COMPLEXITY", credential.COMPLEXITY);

        const auto dates = renewals.find (credential.CID);

        if (dates != renewals.end())
            for (const auto& date : dates->second)
                credentialElement->createNewChildElement ("renewal")->setAttribute ("DATE", date);
    }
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

bool writeExportFile (const juce::File& chosen, const juce::XmlElement& root, const std::function<bool()>& shouldCancel)
{
    const auto target = exportFileFor (chosen);
    const auto text = exportText (root);

    if (cancelRequested (shouldCancel))
        return false;

    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream file (temporary.getFile(), 16384);

        if (file.failedToOpen())
            return false;

        {
            juce::GZIPCompressorOutputStream zlib (file, 9, 15);

            if (! zlib.write (text.getData(), text.getSize()))
                return false;

            zlib.flush();
        }

        file.flush();

        if (file.getStatus().failed())
            return false;
    }

    // The last moment a cancel can still count: the temporary file goes with it.
    if (cancelRequested (shouldCancel))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
