// Quorvel — Bitwarden's unencrypted JSON export: folders (or an organisation's collections) and items.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignReaders.h"
#include "store/onboard/ForeignText.h"
#include "store/onboard/HostFromUrl.h"
#include "store/onboard/WipedText.h"
#include <nlohmann/json.hpp>
#include <map>

namespace
{
    // Every text the parser builds (names, keys, passwords alike) lives in wiped memory.
    using wiped_json = nlohmann::basic_json<std::map, std::vector, wiped_string>;

    // Bounds the stack of frames: with 512 containers open, open() refuses the next one, so a file
    // of nothing but opening brackets cannot grow it without end.
    constexpr size_t maxNestingDepth = 512;
    constexpr int loginType = 1;

    /** What a JSON value is in the export, by where it stands. */
    enum class Role
    {
        root,
        folders,
        folder,
        collections,
        collection,
        items,
        item,
        login,
        uris,
        uri,
        collectionIds,
        // Whatever the reader has no use for. No rule in open() starts from this role, so
        // everything nested inside such a value is "other" too.
        other
    };

    // One open object or array. The key stays until the next one replaces it, so a value's
    // callback can still see which key it belongs to; in an array it stays empty.
    struct Frame
    {
        Role role;
        wiped_string key;   // the current key, in an object
    };

    // An item while it is being read. The two ids are resolved to names only after the parse,
    // because the folders may stand after the items in the file.
    struct Item
    {
        ForeignEntry entry;
        juce::String folderId, collectionId;
        bool hasType = false, hasLogin = false;
        juce::int64 type = 0;
    };

    // The parser calls this for each token in file order. open() pushes a frame whose role follows
    // from the enclosing frame and its key, close() pops it, and strings and numbers are sorted by
    // the frame on top. A callback that returns false stops the parse.
    class Reader final : public nlohmann::json_sax<wiped_json>
    {
    public:
        using number_integer_t = wiped_json::number_integer_t;
        using number_unsigned_t = wiped_json::number_unsigned_t;
        using number_float_t = wiped_json::number_float_t;
        using string_t = wiped_json::string_t;
        using binary_t = wiped_json::binary_t;

        juce::String error;
        size_t errorPosition = 0;
        bool syntaxError = false;
        bool sawItems = false;
        // The last element is the item being read. Roles that use items.back() occur only inside
        // an item, so the list is not empty there.
        std::vector<Item> items;
        std::map<juce::String, juce::String> folderNames, collectionNames;

        bool null() override { return scalar(); }
        bool boolean (bool value) override
        {
            // One open frame means the key stands directly in the root object; an "encrypted" key
            // further down, or one that is false, does not count.
            if (frames.size() == 1 && frames.back().key == "encrypted" && value)
                return refuse ("the file is an encrypted Bitwarden export: export the vault again as unencrypted JSON");

            return scalar();
        }
        bool number_integer (number_integer_t value) override { return number ((juce::int64) value); }
        // Capped before the cast, so that a huge number cannot turn negative: 18446744073709551615
        // becomes INT64_MAX.
        bool number_unsigned (number_unsigned_t value) override { return number ((juce::int64) juce::jmin (value, (number_unsigned_t) INT64_MAX)); }
        bool number_float (number_float_t, const string_t&) override { return scalar(); }

        // The library's binary formats hand over a number's text as a plain string (they
        // are compiled in, though only JSON is parsed here).
        template <typename Text>
        bool number_float (number_float_t, const Text&)
        {
            return scalar();
        }
        bool binary (binary_t&) override { return scalar(); }

        bool string (string_t& value) override
        {
            // The value has to be taken before the next line wipes the parser's buffer.
            takeString (value);
            wipeText (value);
            return scalar();
        }

        bool start_object (std::size_t) override { return open (true); }
        bool start_array (std::size_t) override { return open (false); }

        bool key (string_t& value) override
        {
            // A key comes only inside an object, so there is a frame to hold it.
            frames.back().key.assign (value);
            wipeText (value);
            return true;
        }

        bool end_object() override { return close(); }
        bool end_array() override { return close(); }

        bool parse_error (std::size_t position, const std::string& lastToken, const nlohmann::detail::exception&) override
        {
            // The token may be a piece of a password: it is never shown, and wiped here.
            wipeText (const_cast<std::string&> (lastToken));
            syntaxError = true;
            errorPosition = position;
            return false;
        }

    private:
        std::vector<Frame> frames;
        std::vector<bool> isObject;

        bool refuse (const juce::String& reason)
        {
            // The first reason is kept, and returning false ends the parse.
            if (error.isEmpty())
                error = reason;

            return false;
        }

        // A file that is just a number or a string reaches the callbacks with no frame open, hence
        // the check for empty.
        Role parentRole() const { return frames.empty() ? Role::other : frames.back().role; }

        bool keyIs (const char* name) const { return ! frames.empty() && frames.back().key == name; }

        bool open (bool object)
        {
            if (frames.size() >= maxNestingDepth)
                return refuse ("the file's values are nested too deeply");

            Role role = Role::other;

            if (frames.empty())
            {
                if (! object)
                    return refuse ("the file is not a Bitwarden JSON export: it holds a list, not an object");

                role = Role::root;
            }
            else
            {
                // A role needs the right parent, kind of container and key together. A web address
                // is reached through root, items, item, login, uris and uri; an "items" list
                // anywhere but in the root stays "other".
                const auto parent = parentRole();

                if (parent == Role::root && ! object && keyIs ("folders"))
                    role = Role::folders;
                else if (parent == Role::root && ! object && keyIs ("collections"))
                    role = Role::collections;
                else if (parent == Role::root && ! object && keyIs ("items"))
                    role = Role::items, sawItems = true;
                else if (parent == Role::folders && object)
                    role = Role::folder;
                else if (parent == Role::collections && object)
                    role = Role::collection;
                else if (parent == Role::items && object)
                    role = Role::item, items.emplace_back();
                else if (parent == Role::item && object && keyIs ("login"))
                    role = Role::login, items.back().hasLogin = true;
                else if (parent == Role::item && ! object && keyIs ("collectionIds"))
                    role = Role::collectionIds;
                else if (parent == Role::login && ! object && keyIs ("uris"))
                    role = Role::uris;
                else if (parent == Role::uris && object)
                    role = Role::uri;
            }

            // Pushed only now, because parentRole() and keyIs() above had to look at the enclosing
            // frame.
            frames.push_back ({ role, {} });
            // A folder or collection starts blank, so one without a name does not take over the
            // name of the one before it.
            pendingId.clear();
            pendingName.clear();
            return true;
        }

        bool close()
        {
            const auto role = frames.back().role;
            wipeText (frames.back().key);
            frames.pop_back();

            // A folder's or collection's id and name may come in either order.
            if (role == Role::folder && pendingId.isNotEmpty())
                folderNames[pendingId] = pendingName;
            else if (role == Role::collection && pendingId.isNotEmpty())
                collectionNames[pendingId] = pendingName;

            return true;
        }

        bool number (juce::int64 value)
        {
            // Only a "type" directly in an item counts; one inside its login or another nested
            // object is passed over.
            if (parentRole() == Role::item && keyIs ("type"))
            {
                items.back().hasType = true;
                items.back().type = value;
            }

            return scalar();
        }

        // Returning true tells the parser to go on; values nobody asked for are dropped this way.
        bool scalar() { return true; }

        juce::String copy (const string_t& value) const { return juce::String::fromUTF8 (value.data(), (int) value.size()); }

        void takeString (const string_t& value)
        {
            switch (parentRole())
            {
                case Role::folder:
                case Role::collection:
                    if (keyIs ("id"))
                        pendingId = copy (value);
                    else if (keyIs ("name"))
                        pendingName = copy (value).trim();
                    break;

                case Role::item:
                    // A null folderId arrives through null() instead and leaves the id empty, so
                    // the collection is tried later.
                    if (keyIs ("folderId"))
                        items.back().folderId = copy (value);
                    break;

                case Role::collectionIds:
                    // An item can be in several collections but gets one folder, so the first id
                    // wins: of "a" and "b", "a" is kept.
                    if (items.back().collectionId.isEmpty())
                        items.back().collectionId = copy (value);
                    break;

                // The password itself is not copied into the entry; only whether there was a
                // non-empty one is noted.
                case Role::login:
                    if (keyIs ("username"))
                        items.back().entry.user = copy (value);
                    else if (keyIs ("password"))
                        items.back().entry.hadPassword = items.back().entry.hadPassword || ! value.empty();
                    break;

                case Role::uri:
                    if (keyIs ("uri"))
                    {
                        bool hadPassword = false;
                        items.back().entry.urls.add (urlWithoutPassword (value.data(), value.size(), hadPassword));
                        // Only ever adds to the flag: a URL without a password must not clear what
                        // the login or an earlier URL set.
                        items.back().entry.hadPassword = items.back().entry.hadPassword || hadPassword;
                    }
                    break;

                // Listed one by one instead of under a default, so that compilers can warn when a
                // new role is not handled here.
                case Role::root:
                case Role::folders:
                case Role::collections:
                case Role::items:
                case Role::uris:
                case Role::other:
                    break;
            }
        }

        juce::String pendingId, pendingName;
    };
}

ForeignReadResult readBitwardenJson (const char* text, size_t size)
{
    // The whole text is checked before parsing because copy() builds strings with fromUTF8(),
    // which expects valid UTF-8.
    const auto utf8 = checkUtf8 (text, size);

    if (utf8.failed())
        return { {}, utf8.getErrorMessage() };

    const auto start = byteOrderMarkSize (text, size);
    Reader reader;
    const bool parsed = wiped_json::sax_parse (text + start, text + size, &reader);

    if (! parsed || reader.error.isNotEmpty() || reader.syntaxError)
    {
        // The reader's own refusal goes first: it also makes sax_parse() return false, but has no
        // position to report.
        if (reader.error.isNotEmpty())
            return { {}, reader.error };

        // The parser counts characters from 1 and from after the byte order mark. With start 3 and
        // position 5 the offset is 3 + 4 = 7; position 0 is left at 0, since subtracting would
        // wrap around.
        const auto offset = start + (reader.errorPosition > 0 ? reader.errorPosition - 1 : 0);
        // An offset at or past the end means the text stopped too soon: with 10 bytes, position 11
        // gives offset 10. The jmin keeps the reported position within the text.
        return { {}, (offset >= size ? juce::String ("the file is not JSON: it ends too early at ") : juce::String ("the file is not JSON: unexpected text at ")) + positionAt (text, size, juce::jmin (offset, size)) };
    }

    // An empty list passes and gives no entries; only a missing one is refused.
    if (! reader.sawItems)
        return { {}, "the file is not a Bitwarden JSON export: it has no \"items\" list" };

    ForeignReadResult result;
    result.entries.reserve (reader.items.size());

    for (auto& item : reader.items)
    {
        auto& entry = item.entry;

        // A login needs its "login" object, but a missing type is accepted. Type 2, or type 1
        // without that object, is marked as other and still returned.
        if ((item.hasType && item.type != loginType) || ! item.hasLogin)
            entry.kind = ForeignKind::other;

        // A folder goes before a collection, and an id found in neither leaves the entry without
        // one. An empty id matches nothing, because close() files no name under an empty id.
        if (const auto folder = reader.folderNames.find (item.folderId); folder != reader.folderNames.end())
            entry.folder = folder->second;
        else if (const auto collection = reader.collectionNames.find (item.collectionId);
                 collection != reader.collectionNames.end())
            entry.folder = collection->second;

        result.entries.push_back (std::move (entry));
    }

    return result;
}
