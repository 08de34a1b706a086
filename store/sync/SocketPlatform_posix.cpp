// Quorvel — sockets on POSIX systems.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/SocketPlatform.h"
#include <arpa/inet.h>
#include <poll.h>
#include <cerrno>
#include <cstring>

namespace server_sync
{
    bool parseNumericAddress (const char* text, NumericAddress& address)
    {
        address.fill (0);
        in_addr v4 {};

        if (inet_pton (AF_INET, text, &v4) == 1)
        {
            address[10] = address[11] = 0xff;
            std::memcpy (address.data() + 12, &v4.s_addr, 4);
            return true;
        }

        in6_addr v6 {};

        if (inet_pton (AF_INET6, text, &v6) != 1)
            return false;

        std::memcpy (address.data(), v6.s6_addr, 16);
        return true;
    }

    SocketWait waitForSocket (int socket, bool forWriting, int timeoutMs)
    {
        pollfd entry { socket, (short) (forWriting ? POLLOUT : POLLIN), 0 };
        const auto ready = poll (&entry, 1, timeoutMs);

        // Error and hang-up conditions also land here; the read or write that follows reports
        // them.
        if (ready > 0)
            return SocketWait::ready;

        // A wait cut short by a signal counts as notYet, so the caller can simply wait again.
        return ready == 0 || errno == EINTR ? SocketWait::notYet : SocketWait::failed;
    }
}
