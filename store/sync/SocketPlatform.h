// Quorvel — what the server connection needs of the operating system's sockets.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>

namespace server_sync
{
    using NumericAddress = std::array<unsigned char, 16>;

    /** A numeric IPv6 address, or an IPv4 one in its IPv4-mapped IPv6 form; false when the
        text is not a numeric address. */
    bool parseNumericAddress (const char* text, NumericAddress& address);

    enum class SocketWait
    {
        ready,
        notYet,
        failed
    };

    /** Waits at most timeoutMs for the socket to have data to read (or room to write). */
    SocketWait waitForSocket (int socket, bool forWriting, int timeoutMs);
}
