// Quorvel — sockets on Windows (Winsock 2).
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/SocketPlatform.h"
#include <winsock2.h>
#include <ws2tcpip.h>
#include <cstring>

namespace server_sync
{
    namespace
    {
        // Address parsing may come before libpq has started Winsock.
        void startWinsock()
        {
            // The initialiser of a local static runs once, even when several threads arrive
            // together; later calls pass straight through.
            static const bool started = [] {
                WSADATA data;
                return WSAStartup (MAKEWORD (2, 2), &data) == 0;
            }();
            (void) started;
        }
    }

    bool parseNumericAddress (const char* text, NumericAddress& address)
    {
        // Winsock's inet_pton fails until WSAStartup has succeeded, so this must precede both
        // attempts below.
        startWinsock();
        address.fill (0);
        IN_ADDR v4 {};

        if (inet_pton (AF_INET, text, &v4) == 1)
        {
            address[10] = address[11] = 0xff;
            std::memcpy (address.data() + 12, &v4.s_addr, 4);
            return true;
        }

        IN6_ADDR v6 {};

        if (inet_pton (AF_INET6, text, &v6) != 1)
            return false;

        std::memcpy (address.data(), v6.s6_addr, 16);
        return true;
    }

    SocketWait waitForSocket (int socket, bool forWriting, int timeoutMs)
    {
        WSAPOLLFD entry {};
        entry.fd = (SOCKET) socket;
        entry.events = forWriting ? POLLWRNORM : POLLRDNORM;
        const auto ready = WSAPoll (&entry, 1, timeoutMs);

        if (ready > 0)
            return SocketWait::ready;

        // Winsock reports its errors through WSAGetLastError, not errno. A timeout and an
        // interrupted call both mean notYet.
        return ready == 0 || WSAGetLastError() == WSAEINTR ? SocketWait::notYet : SocketWait::failed;
    }
}
