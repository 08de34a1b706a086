// Quorvel tests — the host and user name taken from the addresses other programs store with logins.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/HostFromUrl.h"
#include <gtest/gtest.h>

namespace
{
    struct HostCase
    {
        const char* url;
        const char* host;   // "" when the address is no web address
    };

    const HostCase hostCases[] = {
        { "https://www.example.com", "www.example.com" },
        { "https://www.example.com/", "www.example.com" },
        { "HTTPS://WWW.Example.COM/Login?next=/Home#Top", "www.example.com" },
        { "http://example.com:8080/path", "example.com" },
        { "https://example.com.", "example.com" },
        { "https://example.com.:443/", "example.com" },
        { "https://me@example.com/", "example.com" },
        { "https://me:pa:ss@word@example.com/", "example.com" },
        { "https://example.com?q=a@b", "example.com" },
        { "https://example.com#frag", "example.com" },
        { "  https://padded.example.com  ", "padded.example.com" },
        { "https://intranet/", "intranet" },
        { "https://192.168.1.1:8443/", "192.168.1.1" },
        { "https://[2001:DB8::1]:8443/", "[2001:db8::1]" },
        { "https://xn--bcher-kva.example/", "b\xc3\xbc"
                                            "cher.example" },
        { "https://B\xc3\x9c"
          "CHER.example/",
          "b\xc3\xbc"
          "cher.example" },
        { "https://b\xc3\xbc"
          "cher.example",
          "b\xc3\xbc"
          "cher.example" },
        { "https://XN--BCHER-KVA.example", "b\xc3\xbc"
                                           "cher.example" },
        { "https://xn--invalid-punycode-.example", "xn--invalid-punycode-.example" },
        { "https://my_host.example", "my_host.example" },
        { "example.com", "example.com" },
        { "www.example.com/login", "www.example.com" },
        { "example.com:8080", "example.com" },
        { "//example.com/x", "example.com" },
        { "localhost:3000", "localhost" },
        { "carol@example.com", "example.com" },
        // No web address.
        { "", "" },
        { "   ", "" },
        { "android://hash==@com.example.app/", "" },
        { "androidapp://com.example.app", "" },
        { "chrome://FirefoxAccounts", "" },
        { "ftp://files.example.com", "" },
        { "ssh://server.example.com", "" },
        { "file:///home/me/index.html", "" },
        { "mailto:me@example.com", "" },
        { "javascript:alert(1)", "" },
        { "cmd://putty.exe -ssh bank", "" },
        { "https://", "" },
        { "https:///path", "" },
        { "https://exa mple.com/", "" },
        { "https://example..com/", "" },
        { "https://.example.com/", "" },
        { "https://example.com:80x/", "" },
        { "https://%65xample.com/", "" },
        { "https://[::1/", "" },
        { "My bank", "" },
        { "notes", "" },
        { "example.com:abc", "" },
    };

    struct UserCase
    {
        const char* url;
        const char* user;
    };

    const UserCase userCases[] = {
        { "https://me@example.com/", "me" },
        { "https://me:secret@example.com/", "me" },
        { "https://first.last%40mail.example@example.com/", "first.last@mail.example" },
        { "https://example.com/a@b", "" },
        { "https://example.com/", "" },
        { "android://hash@com.example.app/", "" },
    };

    struct StripCase
    {
        const char* url;
        const char* kept;
        bool hadPassword;
    };

    const StripCase stripCases[] = {
        { "https://me:Url-Secret@example.com/x", "https://me@example.com/x", true },
        { "https://:Url-Secret@example.com", "https://@example.com", true },
        { "https://me@example.com/", "https://me@example.com/", false },
        { "https://example.com/?a=b:c@d", "https://example.com/?a=b:c@d", false },
        { "example.com:8080/x", "example.com:8080/x", false },
        { "android://hash==@com.example.app/", "android://hash==@com.example.app/", false },
    };
}

TEST (HostFromUrl, TakesTheHostOfWebAddressesOnly)
{
    for (const auto& c : hostCases)
        EXPECT_EQ (hostFromUrl (juce::String::fromUTF8 (c.url)), juce::String::fromUTF8 (c.host)) << c.url;
}

TEST (HostFromUrl, PunycodeAndUnicodeNamesMeetInOneForm)
{
    const auto fromPunycode = hostFromUrl ("https://xn--mnchen-3ya.example/");
    EXPECT_EQ (fromPunycode, juce::String::fromUTF8 ("m\xc3\xbcnchen.example"));
    EXPECT_EQ (hostFromUrl (juce::String::fromUTF8 ("M\xc3\x9cNCHEN.example")), fromPunycode);
    // "u" followed by a combining diaeresis is the same name once normalised.
    EXPECT_EQ (hostFromUrl (juce::String::fromUTF8 ("https://mu\xcc\x88nchen.example")), fromPunycode);
}

TEST (HostFromUrl, UserNameWrittenInTheAddress)
{
    for (const auto& c : userCases)
        EXPECT_EQ (userFromUrl (c.url), juce::String::fromUTF8 (c.user)) << c.url;
}

TEST (HostFromUrl, AddressKeptWithoutItsPassword)
{
    for (const auto& c : stripCases)
    {
        bool hadPassword = ! c.hadPassword;
        const std::string url (c.url);
        EXPECT_EQ (urlWithoutPassword (url.data(), url.size(), hadPassword), juce::String (c.kept)) << c.url;
        EXPECT_EQ (hadPassword, c.hadPassword) << c.url;
    }
}
