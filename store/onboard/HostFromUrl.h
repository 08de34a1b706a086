// Quorvel — the host a credential is kept under, from the address another program stored with a login.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** The host of a web address, as Quorvel keeps hosts: scheme, user information, port,
    path, query, fragment and a trailing dot dropped, letters folded to lower case, and
    internationalised names as the person reads them (punycode labels decoded, Unicode
    normalised), so that "https://xn--bcher-kva.example:8443/" and "Bücher.example"
    give the same host.

    A web address is one with the scheme http or https, or one without scheme that
    starts with a host name ("example.com/login", "www.example.com:8080"; a name
    without a dot only as "localhost"). Anything else (android://, chrome://, mailto:,
    file paths, free text) has no host: the result is empty.
*/
juce::String hostFromUrl (const juce::String& url);

/** The user name written in a web address ("https://me@example.com/"), percent-escapes
    decoded; empty when it has none.
*/
juce::String userFromUrl (const juce::String& url);

/** A copy of the address without the password of its user information
    ("https://me:secret@example.com/" becomes "https://me@example.com/"), made from
    the bytes of the file, so that no text the import keeps ever holds that password.
    hadPassword tells whether there was one.
*/
juce::String urlWithoutPassword (const char* url, size_t size, bool& hadPassword);
