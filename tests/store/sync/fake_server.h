// Quorvel tests — a server on 127.0.0.1 that speaks just enough of PostgreSQL's protocol to answer as the test says.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/** Answers every statement with what answer() returns for its text: for what a real
    server cannot be made to send, such as a result with fewer columns than asked for.
    One connection at a time, trust login, no TLS.
*/
class FakeServer
{
public:
    struct Answer
    {
        std::vector<std::pair<std::string, unsigned>> columns;   // name and type; none for a command
        std::vector<std::vector<std::string>> rows;
        std::string tag = "SELECT 1";
    };

    explicit FakeServer (std::function<Answer (const std::string& sql)> answerFor) : answer (std::move (answerFor))
    {
        listener = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (bind (listener, (sockaddr*) &address, sizeof (address)) == 0 && listen (listener, 4) == 0
            && getsockname (listener, (sockaddr*) &address, &length) == 0)
            port = ntohs (address.sin_port);

        thread = std::thread ([this] { serve(); });
    }

    ~FakeServer()
    {
        shutdown (listener, SHUT_RDWR);
        close (listener);
        thread.join();
    }

    int port = 0;

private:
    void serve()
    {
        for (;;)
        {
            const int client = accept (listener, nullptr, nullptr);

            if (client < 0)
                return;

            converse (client);
            close (client);
        }
    }

    static bool readAll (int fd, void* data, size_t size)
    {
        auto* p = static_cast<char*> (data);

        while (size > 0)
        {
            const auto got = read (fd, p, size);

            if (got <= 0)
                return false;

            p += got;
            size -= (size_t) got;
        }

        return true;
    }

    static std::string message (char type, const std::string& body)
    {
        std::string out (1, type);
        const auto length = htonl ((uint32_t) (body.size() + 4));
        out.append ((const char*) &length, 4);
        return out + body;
    }

    static std::string int32 (uint32_t v)
    {
        v = htonl (v);
        return std::string ((const char*) &v, 4);
    }

    static std::string int16 (uint16_t v)
    {
        v = htons (v);
        return std::string ((const char*) &v, 2);
    }

    static void send (int fd, const std::string& data) { juce::ignoreUnused (write (fd, data.data(), data.size())); }

    static std::string description (const Answer& a)
    {
        if (a.columns.empty())
            return message ('n', {});

        std::string body = int16 ((uint16_t) a.columns.size());

        for (auto& [name, type] : a.columns)
            body += name + '\0' + int32 (0) + int16 (0) + int32 (type) + int16 ((uint16_t) -1) + int32 ((uint32_t) -1) + int16 (0);

        return message ('T', body);
    }

    static std::string results (const Answer& a)
    {
        std::string out;

        for (auto& row : a.rows)
        {
            std::string body = int16 ((uint16_t) row.size());

            for (auto& value : row)
                body += int32 ((uint32_t) value.size()) + value;

            out += message ('D', body);
        }

        return out + message ('C', a.tag + '\0');
    }

    void converse (int fd)
    {
        // Requests for TLS or GSS encryption are declined; then the start-up message.
        for (;;)
        {
            uint32_t length = 0, code = 0;

            if (! readAll (fd, &length, 4) || ! readAll (fd, &code, 4))
                return;

            std::string rest (ntohl (length) - 8, '\0');

            if (! readAll (fd, rest.data(), rest.size()))
                return;

            if (ntohl (code) == 80877103 || ntohl (code) == 80877104)
            {
                send (fd, "N");
                continue;
            }

            break;
        }

        send (fd, message ('R', int32 (0)) + message ('S', std::string ("server_version") + '\0' + "15.0" + '\0')
                      + message ('S', std::string ("client_encoding") + '\0' + "UTF8" + '\0')
                      + message ('S', std::string ("standard_conforming_strings") + '\0' + "on" + '\0')
                      + message ('K', int32 (4242) + int32 (1)) + message ('Z', "I"));

        Answer pending;

        for (;;)
        {
            char type = 0;
            uint32_t length = 0;

            if (! readAll (fd, &type, 1) || ! readAll (fd, &length, 4))
                return;

            std::string body (ntohl (length) - 4, '\0');

            if (! readAll (fd, body.data(), body.size()))
                return;

            switch (type)
            {
                case 'Q':
                {
                    const auto a = answer (body.c_str());
                    send (fd, (a.columns.empty() ? std::string() : description (a)) + results (a) + message ('Z', "I"));
                    break;
                }
                case 'P':   // statement name, then the text
                    pending = answer (body.c_str() + std::strlen (body.c_str()) + 1);
                    send (fd, message ('1', {}));
                    break;
                case 'B':
                    send (fd, message ('2', {}));
                    break;
                case 'D':
                    send (fd, description (pending));
                    break;
                case 'E':
                    send (fd, results (pending));
                    break;
                case 'S':
                    send (fd, message ('Z', "I"));
                    break;
                case 'X':
                    return;
                default:
                    break;
            }
        }
    }

    std::function<Answer (const std::string&)> answer;
    int listener = -1;
    std::thread thread;
};
