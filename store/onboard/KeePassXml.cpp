// Quorvel — KeePass 2's XML export: groups within groups of entries, each entry a list of key and value strings.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignReaders.h"
#include "store/onboard/ForeignText.h"
#include "store/onboard/HostFromUrl.h"
#include "store/onboard/WipedText.h"
#include "store/onboard/WipingHeap.h"
#include <expat.h>
#include <climits>
#include <cstring>

namespace
{
    // Groups nest as deep as a person makes them; a file nested far deeper is no export.
    constexpr int maxNestingDepth = 256;

    /** What the element being read is, by its path. */
    enum class Place
    {
        other,
        recycleBinUuid,   // KeePassFile/Meta/RecycleBinUUID
        groupUuid,        // .../Group/UUID
        groupName,        // .../Group/Name
        entry,            // .../Group/Entry (not inside History)
        stringKey,        // .../Entry/String/Key
        stringValue       // .../Entry/String/Value
    };

    struct Group
    {
        juce::String name;
        bool deleted = false;
    };

    struct Reader
    {
        XML_Parser expat = nullptr;
        juce::String error;
        std::vector<juce::String> path;   // element names from the root
        std::vector<Place> places;        // what each of them is
        std::vector<Group> groups;        // the groups the reader is in, root first
        int historyDepth = 0;             // inside an entry's History: old versions, not entries

        wiped_string text, key, value;   // the element's text; a String's key and value
        wiped_string recycleBin;
        bool inEntry = false;
        ForeignEntry entry;
        std::vector<ForeignEntry> entries;

        Place place() const
        {
            const auto n = path.size();
            const auto at = [this, n] (size_t fromEnd) -> const juce::String& { return path[n - 1 - fromEnd]; };

            if (n == 3 && at (0) == "RecycleBinUUID" && at (1) == "Meta")
                return Place::recycleBinUuid;

            if (n >= 2 && at (1) == "Group" && ! groups.empty())
            {
                if (at (0) == "UUID")
                    return Place::groupUuid;

                if (at (0) == "Name")
                    return Place::groupName;

                if (at (0) == "Entry" && historyDepth == 0)
                    return Place::entry;
            }

            if (inEntry && historyDepth == 0 && n >= 3 && at (1) == "String" && at (2) == "Entry")
            {
                if (at (0) == "Key")
                    return Place::stringKey;

                if (at (0) == "Value")
                    return Place::stringValue;
            }

            return Place::other;
        }

        void refuse (const juce::String& reason)
        {
            if (error.isEmpty())
                error = reason;

            XML_StopParser (expat, XML_FALSE);
        }

        void open (const char* name)
        {
            if (error.isNotEmpty())
                return;

            if (path.empty() && std::strcmp (name, "KeePassFile") != 0)
            {
                refuse ("the file is not a KeePass XML export: its root element is <" + juce::String::fromUTF8 (name)
                        + ">, not <KeePassFile>");
                return;
            }

            if ((int) path.size() >= maxNestingDepth)
            {
                refuse ("the file's elements are nested too deeply (line "
                        + juce::String ((juce::int64) XML_GetCurrentLineNumber (expat)) + ")");
                return;
            }

            path.push_back (juce::String::fromUTF8 (name));
            places.push_back (Place::other);
            wipeText (text);

            const auto& leaf = path.back();

            if (leaf == "Group" && path.size() >= 3 && (path[path.size() - 2] == "Group" || path[path.size() - 2] == "Root"))
                groups.push_back ({ {}, ! groups.empty() && groups.back().deleted });
            else if (leaf == "History")
                ++historyDepth;

            places.back() = place();

            if (places.back() == Place::entry)
                startEntry();
        }

        void startEntry()
        {
            inEntry = true;
            entry = {};
            entry.line = (int) XML_GetCurrentLineNumber (expat);
            entry.kind = groups.back().deleted ? ForeignKind::deleted : ForeignKind::login;

            juce::StringArray levels;

            // The first group is the database's root: its name is no folder.
            for (size_t i = 1; i < groups.size(); ++i)
                levels.add (groups[i].name);

            entry.folder = levels.joinIntoString ("/");
        }

        void close()
        {
            if (error.isNotEmpty() || path.empty())
                return;

            switch (places.back())
            {
                case Place::recycleBinUuid:
                    recycleBin.assign (text);
                    break;

                case Place::groupUuid:
                    // A group in the recycle bin, or the bin itself: what is in there was deleted.
                    if (! recycleBin.empty() && text == recycleBin)
                        groups.back().deleted = true;
                    break;

                case Place::groupName:
                    groups.back().name = juce::String::fromUTF8 (text.data(), (int) text.size()).trim();
                    break;

                case Place::stringKey:
                    key.assign (text);
                    break;

                case Place::stringValue:
                    value.assign (text);
                    break;

                case Place::entry:
                    inEntry = false;
                    entries.push_back (std::move (entry));
                    entry = {};
                    break;

                case Place::other:
                    break;
            }

            const auto& leaf = path.back();

            if (leaf == "String" && inEntry && historyDepth == 0)
                takeString();
            else if (leaf == "History")
                --historyDepth;
            else if (leaf == "Group" && ! groups.empty() && path.size() >= 3
                     && (path[path.size() - 2] == "Group" || path[path.size() - 2] == "Root"))
                groups.pop_back();

            wipeText (text);
            path.pop_back();
            places.pop_back();
        }

        /** One key and value of an entry: only the address and the user name are copied. */
        void takeString()
        {
            if (key == "URL")
            {
                bool hadPassword = false;
                entry.urls.add (urlWithoutPassword (value.data(), value.size(), hadPassword));
                entry.hadPassword = entry.hadPassword || hadPassword;
            }
            else if (key == "UserName")
            {
                entry.user = juce::String::fromUTF8 (value.data(), (int) value.size());
            }
            else if (key == "Password")
            {
                entry.hadPassword = entry.hadPassword || ! value.empty();
            }

            wipeText (key);
            wipeText (value);
        }

        void characters (const char* data, int size)
        {
            if (error.isNotEmpty())
                return;

            const auto where = places.empty() ? Place::other : places.back();

            if (where != Place::other && where != Place::entry)
                text.append (data, (size_t) size);
        }

        static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char**)
        {
            static_cast<Reader*> (self)->open (name);
        }

        static void XMLCALL endElement (void* self, const XML_Char*) { static_cast<Reader*> (self)->close(); }

        static void XMLCALL characterData (void* self, const XML_Char* data, int size)
        {
            static_cast<Reader*> (self)->characters (data, size);
        }

        static void XMLCALL startDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            static_cast<Reader*> (self)->refuse ("the file declares a document type");
        }
    };
}

ForeignReadResult readKeePassXml (const char* text, size_t size)
{
    const auto utf8 = checkUtf8 (text, size);

    if (utf8.failed())
        return { {}, utf8.getErrorMessage() };

    // The parser holds the passwords' text as it goes: its blocks are wiped too.
    const XML_Memory_Handling_Suite memory { wipingMalloc, wipingRealloc, wipingFree };
    Reader reader;
    reader.expat = XML_ParserCreate_MM ("UTF-8", &memory, nullptr);

    if (reader.expat == nullptr)
        return { {}, "the XML parser cannot start" };

    XML_SetUserData (reader.expat, &reader);
    XML_SetElementHandler (reader.expat, Reader::startElement, Reader::endElement);
    XML_SetCharacterDataHandler (reader.expat, Reader::characterData);
    XML_SetStartDoctypeDeclHandler (reader.expat, Reader::startDoctype);

    const auto status = size > (size_t) INT_MAX ? XML_STATUS_ERROR : XML_Parse (reader.expat, text, (int) size, XML_TRUE);
    juce::String error = reader.error;

    if (status != XML_STATUS_OK && error.isEmpty())
        error = "the file is not XML (" + juce::String (XML_ErrorString (XML_GetErrorCode (reader.expat))) + " at line "
              + juce::String ((juce::int64) XML_GetCurrentLineNumber (reader.expat)) + ", column "
              + juce::String ((juce::int64) XML_GetCurrentColumnNumber (reader.expat) + 1) + ")";

    XML_ParserFree (reader.expat);
    wipeText (reader.text);
    wipeText (reader.key);
    wipeText (reader.value);

    if (error.isNotEmpty())
        return { {}, error };

    return { std::move (reader.entries), {} };
}
