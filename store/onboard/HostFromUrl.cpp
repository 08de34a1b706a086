// Quorvel — the host a credential is kept under, from the address another program stored with a login.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/HostFromUrl.h"
#include <idn2.h>
#include <cstdlib>
#include <string>

namespace
{
    bool isAsciiLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    /** Where the authority (user information, host and port) of an address lies. */
    struct Authority
    {
        bool web = false;
        bool hasScheme = false;
        size_t start = 0, end = 0;
    };

    Authority findAuthority (const char* text, size_t size) noexcept
    {
        Authority found;
        size_t i = 0;

        // A scheme: a letter, then letters, digits, "+", "-" or ".", then a colon.
        if (size > 0 && isAsciiLetter (text[0]))
        {
            size_t k = 1;

            while (k < size && (isAsciiLetter (text[k]) || isDigit (text[k]) || text[k] == '+' || text[k] == '-' || text[k] == '.'))
                ++k;

            if (k < size && text[k] == ':')
            {
                if (k + 2 < size && text[k + 1] == '/' && text[k + 2] == '/')
                {
                    const std::string scheme = juce::String (text, k).toLowerCase().toStdString();

                    if (scheme != "http" && scheme != "https")
                        return found;

                    found.hasScheme = true;
                    i = k + 3;
                }
                else
                {
                    // "example.com:8080/login" is a host and port, not a scheme; "mailto:me" is no web address.
                    size_t d = k + 1;

                    while (d < size && isDigit (text[d]))
                        ++d;

                    if (d == k + 1 || (d < size && text[d] != '/' && text[d] != '?' && text[d] != '#'))
                        return found;
                }
            }
        }
        else if (size >= 2 && text[0] == '/' && text[1] == '/')
        {
            i = 2;
        }

        size_t end = i;

        while (end < size && text[end] != '/' && text[end] != '?' && text[end] != '#' && text[end] != '\\')
            ++end;

        found.web = true;
        found.start = i;
        found.end = end;
        return found;
    }

    juce::String lowerAscii (const std::string& text)
    {
        std::string lower (text);

        for (auto& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');

        return juce::String::fromUTF8 (lower.data(), (int) lower.size());
    }

    /** Unicode names through IDNA (lower case and normalisation included) and back,
        punycode labels decoded; a name IDNA refuses keeps its letters, folded.
    */
    juce::String readableHost (const std::string& host)
    {
        bool plainAscii = true;

        for (auto c : host)
            if ((unsigned char) c >= 0x80)
                plainAscii = false;

        const auto lower = lowerAscii (host);

        if (plainAscii && ! lower.startsWith ("xn--") && ! lower.contains (".xn--"))
            return lower;

        char* ascii = nullptr;

        if (idn2_to_ascii_8z (host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK)
            return plainAscii ? lower : juce::String::fromUTF8 (host.c_str()).toLowerCase();

        char* unicode = nullptr;
        const auto decoded = idn2_to_unicode_8z8z (ascii, &unicode, 0);
        juce::String result = decoded == IDN2_OK ? juce::String::fromUTF8 (unicode) : lowerAscii (ascii);
        idn2_free (ascii);
        idn2_free (unicode);
        return result;
    }

    bool validHostCharacter (char c) noexcept
    {
        return isAsciiLetter (c) || isDigit (c) || c == '-' || c == '.' || c == '_' || (unsigned char) c >= 0x80;
    }
}

juce::String hostFromUrl (const juce::String& url)
{
    const auto trimmed = url.trim().toStdString();
    const auto authority = findAuthority (trimmed.data(), trimmed.size());

    if (! authority.web || authority.end == authority.start)
        return {};

    std::string host = trimmed.substr (authority.start, authority.end - authority.start);

    if (const auto at = host.rfind ('@'); at != std::string::npos)
        host.erase (0, at + 1);

    if (! host.empty() && host[0] == '[')
    {
        // An IPv6 literal keeps its brackets, as an address bar shows it.
        const auto close = host.find (']');

        if (close == std::string::npos)
            return {};

        const auto rest = host.substr (close + 1);

        if (! rest.empty() && (rest[0] != ':' || rest.find_first_not_of ("0123456789", 1) != std::string::npos))
            return {};

        const auto literal = host.substr (1, close - 1);

        if (literal.empty() || literal.find_first_not_of ("0123456789abcdefABCDEF:.") != std::string::npos)
            return {};

        return lowerAscii ("[" + literal + "]");
    }

    if (const auto colon = host.find (':'); colon != std::string::npos)
    {
        if (host.find_first_not_of ("0123456789", colon + 1) != std::string::npos)
            return {};

        host.erase (colon);
    }

    while (! host.empty() && host.back() == '.')
        host.pop_back();

    if (host.empty() || host.front() == '.' || host.find ("..") != std::string::npos)
        return {};

    for (auto c : host)
        if (! validHostCharacter (c))
            return {};

    const auto readable = readableHost (host);

    // Without a scheme, free text must look like a host name to count as one.
    if (! authority.hasScheme && ! readable.containsChar ('.') && readable != "localhost")
        return {};

    return readable;
}

juce::String userFromUrl (const juce::String& url)
{
    const auto trimmed = url.trim().toStdString();
    const auto authority = findAuthority (trimmed.data(), trimmed.size());

    if (! authority.web)
        return {};

    const auto text = trimmed.substr (authority.start, authority.end - authority.start);
    const auto at = text.rfind ('@');

    if (at == std::string::npos)
        return {};

    auto user = text.substr (0, juce::jmin (at, text.find (':')));
    return juce::URL::removeEscapeChars (juce::String::fromUTF8 (user.data(), (int) user.size()));
}

juce::String urlWithoutPassword (const char* url, size_t size, bool& hadPassword)
{
    hadPassword = false;
    size_t start = 0;

    while (start < size && isSpace (url[start]))
        ++start;

    const auto authority = findAuthority (url + start, size - start);

    if (authority.web)
    {
        const auto* text = url + start;
        size_t at = std::string::npos;

        for (size_t i = authority.start; i < authority.end; ++i)
            if (text[i] == '@')
                at = i;

        if (at != std::string::npos)
        {
            for (size_t i = authority.start; i < at; ++i)
            {
                if (text[i] == ':')
                {
                    hadPassword = true;
                    return juce::String::fromUTF8 (url, (int) (start + i))
                         + juce::String::fromUTF8 (text + at, (int) (size - start - at));
                }
            }
        }
    }

    return juce::String::fromUTF8 (url, (int) size);
}
