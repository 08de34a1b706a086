// Quorvel — reads export files strictly: the zlib stream parsed by expat as it is decompressed.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ExportFileReader.h"
#include "core/quorvel.h"
#include "store/StrictUtf8.h"
#include <expat.h>
#include <zlib.h>
#include <climits>
#include <cstring>

namespace
{
    // An export nests four levels; anything far deeper is no export, and the bound
    // keeps the parser's element stack small.
    constexpr int maxNestingDepth = 32;

    /** The value of the leading decimal digits after blanks and an optional minus sign,
        as the format has always been read ("20px" is 20, "" and "long" are 0); false
        when that value does not fit an int.
    */
    bool leadingInteger (const char* text, int& value) noexcept
    {
        while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
            ++text;

        // A plus sign is not skipped, so "+5" stops at its first character and reads as 0.
        const bool negative = *text == '-';

        if (negative)
            ++text;

        // The negative side reaches one further, to 2147483648. INT_MIN is widened before its sign
        // is turned, because the negation would not fit an int.
        const long long limit = negative ? -(long long) INT_MIN : (long long) INT_MAX;
        long long magnitude = 0;

        for (; *text >= '0' && *text <= '9'; ++text)
        {
            magnitude = magnitude * 10 + (*text - '0');

            // Checked after each digit, so the magnitude cannot outgrow a long long however many
            // digits follow. "2147483648" is refused at its last digit, while "-2147483648"
            // passes. On refusal the caller's value stays as it was.
            if (magnitude > limit)
                return false;
        }

        value = (int) (negative ? -magnitude : magnitude);
        return true;
    }
}

//==============================================================================
struct ExportTextReader::Parser
{
    explicit Parser (size_t piece)
        : minimumPiece (juce::jmax ((size_t) 1, piece)),
          expat (XML_ParserCreate ("UTF-8"))   // the format is UTF-8, whatever the text declares
    {
        // The failure is only recorded here. feed() and finish() test the error before anything
        // else, so neither hands text to a null parser.
        if (expat == nullptr)
        {
            error = "the XML parser cannot start";
            return;
        }

        // Expat calls plain functions, so the static handlers get their object back through this
        // pointer. The Parser must therefore stay at one address while expat lives.
        XML_SetUserData (expat, this);
        XML_SetElementHandler (expat, startElement, endElement);
        XML_SetStartDoctypeDeclHandler (expat, startDoctype);
        XML_SetEntityDeclHandler (expat, entityDeclaration);
    }

    ~Parser()
    {
        if (expat != nullptr)
            XML_ParserFree (expat);
    }

    // A true result means only that nothing has been refused so far: the piece may still sit in
    // pending, and its faults then show in a later feed() or in finish().
    bool feed (const char* data, size_t size)
    {
        if (error.isNotEmpty())
            return false;

        if (! utf8.accept (reinterpret_cast<const unsigned char*> (data), size))
            return refuse ("the file is not UTF-8 text");

        textSize += size;
        pending.insert (pending.end(), data, data + size);

        // A token that does not end in what the parser holds is scanned again from its
        // start on every call; waiting until the new text is as long as that token keeps
        // the scanning linear however long the token is.
        if (pending.size() >= juce::jmax (minimumPiece, heldByParser))
            return parsePending (false);

        return true;
    }

    bool finish()
    {
        if (error.isNotEmpty())
            return false;

        if (textSize == 0)
            return refuse ("the file is empty");

        if (! utf8.complete())
            return refuse ("the file is not UTF-8 text");

        // Needed even when pending is empty: the final call is what lets expat report elements
        // that were never closed.
        return parsePending (true);
    }

    // Hands all of pending to expat and notes how much of it expat could not finish. The loop body
    // runs once even for no text, which finish() relies on.
    bool parsePending (bool isFinal)
    {
        const auto* data = pending.data();
        auto left = pending.size();

        do
        {
            // XML_Parse takes its length as an int, so longer text goes in several pieces, and
            // only the last of them may be marked final.
            const auto piece = (int) juce::jmin (left, (size_t) (INT_MAX / 2));
            left -= (size_t) piece;

            // Tells refuse() that it is being called from inside a handler, the only time there is
            // a running parse to stop.
            parsing = true;
            const auto status = XML_Parse (expat, data, piece, isFinal && left == 0 ? XML_TRUE : XML_FALSE);
            parsing = false;

            if (status != XML_STATUS_OK)
            {
                // A refusal of ours stopped the parser and already says why.
                if (error.isEmpty())
                    error = "the file is not XML (" + juce::String (XML_ErrorString (XML_GetErrorCode (expat)))
                          + " at line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (expat))
                          + ", column " + juce::String ((juce::int64) XML_GetCurrentColumnNumber (expat) + 1) + ")";

                // Groups read before the fault are dropped too, so a refused text never leaves a
                // partial result.
                groups.clear();
                return false;
            }

            data += piece;
            parsedSize += (size_t) piece;
        } while (left > 0);

        pending.clear();

        // Where the parser stands: the start of the token it could not finish yet.
        const auto position = XML_GetCurrentByteIndex (expat);
        // With 100,000 bytes parsed and an unfinished token starting at byte 30,000, 70,000 are
        // held, so feed() collects that many new bytes before parsing again. When expat gives no
        // usable position, only the minimum piece counts.
        heldByParser = position >= 0 && (size_t) position <= parsedSize ? parsedSize - (size_t) position : 0;
        return true;
    }

    // Keeps the first reason given and always returns false, so that callers can return its result
    // directly.
    bool refuse (const juce::String& reason)
    {
        if (error.isEmpty())
            error = reason;

        groups.clear();

        // Called from a handler: the parser goes no further.
        if (parsing)
            XML_StopParser (expat, XML_FALSE);

        return false;
    }

    //==============================================================================
    static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<Parser*> (self)->openElement (name, attributes);
    }

    static void XMLCALL endElement (void* self, const XML_Char*)
    {
        auto& parser = *static_cast<Parser*> (self);

        // The two depths are equal only when the closing element itself matched. Closing a
        // passed-over element leaves matchedDepth alone, so its later siblings can still match.
        if (parser.matchedDepth == parser.depth)
            --parser.matchedDepth;

        --parser.depth;
    }

    static void XMLCALL startDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        // Stopping at the declaration itself means no entity defined in it can expand into far
        // more text than the file holds.
        static_cast<Parser*> (self)->refuse ("the file declares a document type");
    }

    static void XMLCALL entityDeclaration (void* self, const XML_Char*, int, const XML_Char*, int,
                                           const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<Parser*> (self)->refuse ("the file declares entities");
    }

    void openElement (const char* name, const char** attributes)
    {
        // Expat may still deliver a few events after being stopped. The groups are already cleared
        // by then, so going on could reach back() on an empty vector.
        if (error.isNotEmpty())
            return;

        // Passed-over elements count as well: the 32nd level is accepted and the 33rd refused.
        if (++depth > maxNestingDepth)
        {
            refuse ("the file's elements are nested too deeply");
            return;
        }

        // Only an element whose ancestors all matched can match itself.
        if (matchedDepth != depth - 1)
            return;

        // For a "group" inside an unknown child of the root, depth is 3 while matchedDepth is
        // still 1, so the test above has passed it over. Here the parent is known to have matched.
        if (depth == 1)
        {
            matchedDepth = 1;
        }
        else if (depth == 2 && std::strcmp (name, "group") == 0)
        {
            ExportGroup group;

            if (readText (attributes, "ICON_ID", group.iconId)
                && readText (attributes, "TITLE", group.title)
                && readText (attributes, "NOTES", group.notes))
            {
                // Stored when the element opens, not when it closes, so that the credentials
                // inside it find their group at groups.back().
                groups.push_back (std::move (group));
                matchedDepth = 2;
            }
        }
        else if (depth == 3 && std::strcmp (name, "credential") == 0)
        {
            ExportCredential credential;

            if (readHostOrAccount (attributes, "HOST", "host", credential.host)
                && readHostOrAccount (attributes, "ACCOUNT", "account", credential.account)
                && readNumber (attributes, "PLENGTH", credential.length)
                && readNumber (attributes, "COMPLEXITY", credential.complexity))
            {
                groups.back().credentials.push_back (std::move (credential));
                matchedDepth = 3;
            }
        }
        else if (depth == 4 && std::strcmp (name, "renewal") == 0)
        {
            juce::String date;

            if (readText (attributes, "DATE", date))
            {
                // Both back() calls are valid because depth 4 is reached here only while a stored
                // credential, inside a stored group, is still open. A renewal without a DATE adds
                // an empty text.
                groups.back().credentials.back().renewalDates.add (date);
                matchedDepth = 4;
            }
        }
    }

    /** The attribute's value, or null when the element has none of that name. */
    static const char* attribute (const char** attributes, const char* name) noexcept
    {
        // Expat lists names and values alternately and ends the list with a null, hence the step
        // of two.
        for (; *attributes != nullptr; attributes += 2)
            if (std::strcmp (attributes[0], name) == 0)
                return attributes[1];

        return nullptr;
    }

    // A missing attribute is no fault: the text keeps its default and the result is true. False
    // comes only from refuse(), so openElement() need not report anything itself.
    bool readText (const char** attributes, const char* name, juce::String& text)
    {
        const auto* value = attribute (attributes, name);

        if (value == nullptr)
            return true;

        const auto size = std::strlen (value);

        // The parser only hands over UTF-8; the database must never hold anything else.
        if (size > (size_t) INT_MAX || ! isStrictUtf8 (value, size))
            return refuse ("the file's " + juce::String (name) + " attribute is not UTF-8 text");

        text = juce::String::fromUTF8 (value, (int) size);
        return true;
    }

    bool readHostOrAccount (const char** attributes, const char* name, const char* what, juce::String& text)
    {
        const auto* value = attribute (attributes, name);

        // The limit counts UTF-8 bytes, not characters, so a two-byte letter counts twice. A value
        // of exactly the limit passes.
        if (value != nullptr && std::strlen (value) > (size_t) max_host_account_bytes)
            return refuse ("a credential's " + juce::String (what) + " is longer than "
                           + juce::String (max_host_account_bytes) + " bytes");

        return readText (attributes, name, text);
    }

    // Without the attribute the number keeps the 0 it was initialised with.
    bool readNumber (const char** attributes, const char* name, int& number)
    {
        const auto* value = attribute (attributes, name);

        if (value != nullptr && ! leadingInteger (value, number))
            return refuse ("a credential's " + juce::String (name) + " is out of range");

        return true;
    }

    //==============================================================================
    const size_t minimumPiece;
    XML_Parser expat;
    Utf8Check utf8;
    std::vector<char> pending;   // text not yet handed to the parser
    bool parsing = false;
    // Bytes accepted by feed(), bytes expat has parsed, and the tail of those that belongs to an
    // unfinished token.
    size_t textSize = 0, parsedSize = 0, heldByParser = 0;
    // The number of open elements, and how many of them, counted from the root, matched the
    // export's structure; matchedDepth never exceeds depth.
    int depth = 0, matchedDepth = 0;
    std::vector<ExportGroup> groups;
    juce::String error;
};

//==============================================================================
ExportTextReader::ExportTextReader (size_t minimumPiece) : parser (std::make_unique<Parser> (minimumPiece)) {}
// Defined here because the unique_ptr can only delete a Parser whose full definition is known, and
// the header merely declares it.
ExportTextReader::~ExportTextReader() = default;

bool ExportTextReader::feed (const char* data, size_t size) { return parser->feed (data, size); }
bool ExportTextReader::finish() { return parser->finish(); }
const juce::String& ExportTextReader::getError() const noexcept { return parser->error; }
std::vector<ExportGroup>& ExportTextReader::getGroups() noexcept { return parser->groups; }

juce::Result readExportText (const char* data, size_t size, std::vector<ExportGroup>& groups)
{
    ExportTextReader reader;

    if (! reader.feed (data, size) || ! reader.finish())
    {
        groups.clear();
        return juce::Result::fail (reader.getError());
    }

    groups = std::move (reader.getGroups());
    return juce::Result::ok();
}

juce::Result readExportFile (const juce::File& file, size_t maxTextBytes, std::vector<ExportGroup>& groups,
                             bool* tooLarge, const std::function<bool()>& shouldStop)
{
    // Cleared first and filled only at the very end, so each failing return leaves the caller with
    // no groups.
    groups.clear();

    if (tooLarge != nullptr)
        *tooLarge = false;

    // Which file, and why: a typo in the name reads differently from a lack of permission.
    const auto cannotOpen = [&file] (const juce::String& reason) {
        return juce::Result::fail ("the file \"" + file.getFullPathName() + "\" cannot be opened (" + reason + ")");
    };

    if (file.isDirectory())
        return cannotOpen ("it is a folder");

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return cannotOpen (in.getStatus().getErrorMessage().isNotEmpty() ? in.getStatus().getErrorMessage()
                                                                         : juce::String ("reason unknown"));

    z_stream stream {};

    // The same 15-bit window the exporter writes with. This form expects a zlib header, so a gzip
    // file or bare deflate data fails.
    if (inflateInit2 (&stream, 15) != Z_OK)
        return juce::Result::fail ("the decompressor cannot start");

    constexpr int inputSize = 32768, outputSize = 65536;
    juce::HeapBlock<Bytef> input (inputSize), output (outputSize);
    ExportTextReader reader;
    size_t textSize = 0;
    int rc = Z_OK;

    // From here until the loop is over, a failing return must go through this, or the
    // decompressor's memory is leaked.
    const auto fail = [&stream] (const juce::String& reason) {
        inflateEnd (&stream);
        return juce::Result::fail (reason);
    };

    while (rc != Z_STREAM_END)
    {
        if (shouldStop != nullptr && shouldStop())
            return fail ("the reading was stopped");

        // Refilled only once used up: inflate also stops when the output is full, and reading then
        // would overwrite input it has not consumed.
        if (stream.avail_in == 0)
        {
            const auto got = in.read (input.get(), inputSize);

            // The file ended before the stream did. rc is still Z_OK, which the test after the
            // loop reports as an incomplete stream.
            if (got <= 0)
                break;

            stream.next_in = input.get();
            stream.avail_in = (uInt) got;
        }

        stream.next_out = output.get();
        stream.avail_out = outputSize;
        rc = inflate (&stream, Z_NO_FLUSH);

        if (rc != Z_OK && rc != Z_STREAM_END)
            break;

        const auto produced = (size_t) (outputSize - (int) stream.avail_out);

        // Tested before the piece is parsed, so text beyond the limit never reaches the parser.
        // Text of exactly maxTextBytes is accepted.
        if (textSize + produced > maxTextBytes)
        {
            if (tooLarge != nullptr)
                *tooLarge = true;

            return fail ("the file decompresses to more than "
                         + juce::String ((juce::int64) (maxTextBytes / (1024 * 1024))) + " MiB");
        }

        textSize += produced;

        if (! reader.feed (reinterpret_cast<const char*> (output.get()), produced))
            return fail (reader.getError());
    }

    // Extra data can sit in the input buffer, unread by inflate, or still in the file, so both are
    // looked at.
    const bool trailingBytes = stream.avail_in > 0 || ! in.isExhausted();
    inflateEnd (&stream);

    // Comes before the test for trailing data, because a damaged stream also leaves input unused
    // and would otherwise be reported as having data after it.
    if (rc != Z_STREAM_END)
        return juce::Result::fail ("the file is not a complete zlib stream");

    if (trailingBytes)
        return juce::Result::fail ("the file holds data after its zlib stream");

    // Reached only after zlib has compared its checksum at the end of the stream, so groups from a
    // damaged file are not handed over.
    if (! reader.finish())
        return juce::Result::fail (reader.getError());

    groups = std::move (reader.getGroups());
    return juce::Result::ok();
}
