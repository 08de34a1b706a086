// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ImportFile.h"
#include "store/DbScope.h"
#include <zlib.h>
#include <algorithm>
#include <cstring>

juce::Result readZlibFile (const juce::File& file, juce::MemoryBlock& text, size_t maxBytes, bool* tooLarge)
{
    if (tooLarge != nullptr)
        *tooLarge = false;

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return juce::Result::fail ("the file cannot be opened");

    z_stream stream {};

    if (inflateInit2 (&stream, 15) != Z_OK)
        return juce::Result::fail ("the decompressor cannot start");

    juce::HeapBlock<Bytef> input (32768), output (65536);
    juce::MemoryOutputStream out (text, false);
    text.reset();
    int rc = Z_OK;

    while (rc != Z_STREAM_END)
    {
        if (stream.avail_in == 0)
        {
            const auto got = in.read (input.get(), 32768);

            if (got <= 0)
                break;

            stream.next_in = input.get();
            stream.avail_in = (uInt) got;
        }

        stream.next_out = output.get();
        stream.avail_out = 65536;
        rc = inflate (&stream, Z_NO_FLUSH);

        if (rc != Z_OK && rc != Z_STREAM_END)
            break;

        const auto produced = (size_t) (65536 - stream.avail_out);

        if (out.getDataSize() + produced > maxBytes)
        {
            inflateEnd (&stream);

            if (tooLarge != nullptr)
                *tooLarge = true;

            return juce::Result::fail ("the file decompresses to more than "
                                       + juce::String ((juce::int64) (maxBytes / (1024 * 1024))) + " MiB");
        }

        out.write (output.get(), produced);
    }

    const bool trailingBytes = stream.avail_in > 0 || ! in.isExhausted();
    inflateEnd (&stream);
    out.flush();

    if (rc != Z_STREAM_END)
        return juce::Result::fail ("the file is not a complete zlib stream");

    if (trailingBytes)
        return juce::Result::fail ("the file holds data after its zlib stream");

    return juce::Result::ok();
}

namespace
{
    constexpr int maxNestingDepth = 32;

    /** Children named exactly so: JUCE's own tag lookup ignores letter case. */
    juce::Array<juce::XmlElement*> childrenNamed (const juce::XmlElement& parent, const char* name)
    {
        juce::Array<juce::XmlElement*> children;

        for (auto* child : parent.getChildIterator())
            if (child->getTagName() == name)
                children.add (child);

        return children;
    }

    bool startsWith (const char* p, const char* end, const char* prefix)
    {
        const auto length = std::strlen (prefix);
        return (size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
    }

    const char* skipPast (const char* p, const char* end, const char* terminator)
    {
        const auto length = std::strlen (terminator);

        for (; (size_t) (end - p) >= length; ++p)
            if (std::memcmp (p, terminator, length) == 0)
                return p + length;

        return end;
    }

    /** The deepest element nesting in the text; JUCE's reader recurses once per level,
        so this has to be known before the text is handed to it.
    */
    int nestingDepth (const char* p, const char* end)
    {
        int depth = 0, deepest = 0;

        while (p < end)
        {
            if (*p != '<')                          { ++p; continue; }

            if (startsWith (p, end, "<!--"))        { p = skipPast (p, end, "-->"); continue; }
            if (startsWith (p, end, "<![CDATA["))   { p = skipPast (p, end, "]]>"); continue; }
            if (startsWith (p, end, "<?"))          { p = skipPast (p, end, "?>"); continue; }
            if (startsWith (p, end, "<!"))          { p = skipPast (p, end, ">"); continue; }
            if (startsWith (p, end, "</"))          { --depth; p = skipPast (p, end, ">"); continue; }

            // An opening tag: find its end outside quoted attribute values.
            char quote = 0, previous = 0;
            ++p;

            for (; p < end; ++p)
            {
                if (quote != 0)             { if (*p == quote) quote = 0; }
                else if (*p == '"' || *p == '\'') quote = *p;
                else if (*p == '>')         break;

                previous = *p;
            }

            ++p;

            if (previous != '/')
                deepest = juce::jmax (deepest, ++depth);
        }

        return deepest;
    }
}

std::unique_ptr<juce::XmlElement> parseExportText (const juce::MemoryBlock& text, juce::String& error)
{
    const auto* data = static_cast<const char*> (text.getData());
    const auto size = text.getSize();

    if (size == 0)
    {
        error = "the file is empty";
        return {};
    }

    if (std::memchr (data, 0, size) != nullptr
         || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
    {
        error = "the file is not UTF-8 text";
        return {};
    }

    const char doctype[] = "<!DOCTYPE";

    if (std::search (data, data + size, doctype, doctype + sizeof (doctype) - 1) != data + size)
    {
        error = "the file declares a document type";
        return {};
    }

    if (nestingDepth (data, data + size) > maxNestingDepth)
    {
        error = "the file's elements are nested too deeply";
        return {};
    }

    juce::XmlDocument document (juce::String::fromUTF8 (data, (int) size));
    auto root = document.getDocumentElement();

    if (root == nullptr)
        error = "the file is not XML (" + document.getLastParseError() + ")";

    return root;
}

const char* const importCancelledMessage = "Import cancelled: nothing was added.";

ImportResult importFile (qobj_db& store, const juce::File& file, const std::function<bool()>& shouldCancel)
{
    using Kind = ImportResult::Kind;
    const auto failure = [] (Kind kind, const juce::String& reason)
    {
        return ImportResult { kind, "Nothing was imported: " + reason + "." };
    };
    const auto cancelled = [&shouldCancel] { return shouldCancel != nullptr && shouldCancel(); };

    juce::MemoryBlock text;
    bool tooLarge = false;
    const auto read = readZlibFile (file, text, maxImportTextSize, &tooLarge);

    if (read.failed())
        return failure (tooLarge ? Kind::tooLarge : Kind::badFile, read.getErrorMessage());

    juce::String parseError;
    const auto root = parseExportText (text, parseError);
    text.reset();

    if (root == nullptr)
        return failure (Kind::badFile, parseError);

    if (cancelled())
        return ImportResult { Kind::cancelled, importCancelledMessage };

    if (! store.isOpen() || ! store.beginTransaction())
        return failure (Kind::databaseFailed, "the database is not available");

    const auto rollBackCancelled = [&store]
    {
        // ROLLBACK fails only when SQLite has already ended the transaction itself.
        juce::ignoreUnused (store.rollbackTransaction());
        return ImportResult { Kind::cancelled, importCancelledMessage };
    };

    // Inside a transaction a failed insert undoes only itself, unless SQLite had to
    // abandon the whole transaction; then nothing of the file may stay half in.
    const auto transactionLost = [&store] { return ! store.isInTransaction(); };

    const auto groupElements = childrenNamed (*root, "group");
    int groupsStored = 0;

    for (auto* groupElement : groupElements)
    {
        if (cancelled())
            return rollBackCancelled();

        group_record group;
        group.ICON_ID = groupElement->getStringAttribute ("ICON_ID");
        group.TITLE   = groupElement->getStringAttribute ("TITLE");
        group.NOTES   = groupElement->getStringAttribute ("NOTES");

        if (! store.insertGroup (group))
        {
            if (transactionLost())
                return failure (Kind::databaseFailed, "the database failed during the import");

            continue;
        }

        ++groupsStored;
        const db_scope groupScope (&store, store.lastInsertedRowId());

        for (auto* credentialElement : childrenNamed (*groupElement, "credential"))
        {
            if (cancelled())
                return rollBackCancelled();

            credential_record credential;
            credential.HOST       = credentialElement->getStringAttribute ("HOST");
            credential.ACCOUNT    = credentialElement->getStringAttribute ("ACCOUNT");
            credential.COMPLEXITY = credentialElement->getStringAttribute ("COMPLEXITY").getIntValue();
            credential.PLENGTH    = credentialElement->getStringAttribute ("PLENGTH").getIntValue();

            const auto cid = groupScope.insertCredential (credential);

            if (cid == -1)
            {
                if (transactionLost())
                    return failure (Kind::databaseFailed, "the database failed during the import");

                continue;
            }

            const db_scope credentialScope (&store, cid);

            for (auto* renewalElement : childrenNamed (*credentialElement, "renewal"))
                if (! credentialScope.insertRenewal (renewalElement->getStringAttribute ("DATE")) && transactionLost())
                    return failure (Kind::databaseFailed, "the database failed during the import");
        }
    }

    if (cancelled())
        return rollBackCancelled();

    // Every insert failing (tables missing, a read-only file) is no success, even though
    // the transaction itself survived.
    if (groupsStored == 0 && ! groupElements.isEmpty())
    {
        store.rollbackTransaction();
        return failure (Kind::databaseFailed, "the database could not store any of the file's groups");
    }

    if (! store.commitTransaction())
    {
        store.rollbackTransaction();
        return failure (Kind::databaseFailed, "the database could not store the import");
    }

    return {};
}
