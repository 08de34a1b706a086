// Quorvel tests — a server elsewhere is reached over TLS with its certificate checked, unless the string says otherwise.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/sync_test_support.h"

namespace
{
    // Runs the openssl command-line tool and returns true only when it exits with 0. A failure is
    // recorded with EXPECT, because ASSERT can't be used in a function that returns a value; the
    // test goes on, and the message shows the command and its output.
    bool openssl (const juce::StringArray& arguments)
    {
        juce::StringArray command { "openssl" };
        command.addArray (arguments);
        juce::String output;
        const auto rc = PostgresServer::runProgram (command, &output);
        EXPECT_EQ (rc, 0) << command.joinIntoString (" ") << "\n"
                          << output;
        return rc == 0;
    }

    /** A certificate authority of its own, and a certificate it signed for a host name. */
    struct Authority
    {
        // The -x509 option makes a self-signed certificate straight away, which is what lets a
        // client name it as its root. With -nodes the key is written without a passphrase, so
        // sign() can use it without a prompt.
        Authority (const juce::File& folder, const juce::String& name) : key (folder.getChildFile (name + ".key")), certificate (folder.getChildFile (name + ".crt"))
        {
            openssl ({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                       "/CN=" + name, "-keyout", key.getFullPathName(), "-out", certificate.getFullPathName() });
        }

        // Works in two steps: a new server key with a request for the host, then a certificate
        // made from that request with this authority's key. The request and extension files are
        // left beside the server key. A failed ASSERT in here leaves only this method, not the
        // calling test.
        void sign (const juce::String& host, const juce::File& serverKey, const juce::File& serverCertificate) const
        {
            const auto request = serverKey.getSiblingFile ("server.csr"), extensions = serverKey.getSiblingFile ("server.ext");
            // Signing doesn't copy extensions from the request by default, so the host name is
            // handed over in a file of its own, here "subjectAltName=DNS:db.quorvel.test".
            ASSERT_TRUE (extensions.replaceWithText ("subjectAltName=DNS:" + host + "\n"));
            openssl ({ "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + host, "-keyout",
                       serverKey.getFullPathName(), "-out", request.getFullPathName() });
            openssl ({ "x509", "-req", "-in", request.getFullPathName(), "-CA", certificate.getFullPathName(), "-CAkey", key.getFullPathName(),
                       "-CAcreateserial", "-days", "2", "-extfile", extensions.getFullPathName(), "-out", serverCertificate.getFullPathName() });
        }

        juce::File key, certificate;
    };

    // The name needs no DNS entry, since the connection strings that use it also give hostaddr.
    constexpr const char* serverName = "db.quorvel.test";
}

TEST (SyncTls, AServerElsewhereIsTrustedOnlyOverTlsWithItsCertificateChecked)
{
    auto& server = PostgresServer::instance();
    Vault vault ("tlsvault");
    TempFolder temp;
    // The second authority signs nothing. Its certificate is a well-formed root that doesn't vouch
    // for the server.
    const Authority trusted (temp.folder, "trusted"), unknown (temp.folder, "unknown");

    // The server's key lives where only the server's user reads it.
    const juce::File folder (server.socketFolder());
    const auto serverKey = folder.getChildFile ("server.key"), serverCertificate = folder.getChildFile ("server.crt");
    trusted.sign (serverName, serverKey, serverCertificate);
    // PostgreSQL refuses to load a private key that other users can read.
    ASSERT_EQ (PostgresServer::runProgram ({ "chmod", "600", serverKey.getFullPathName() }), 0);

    // PostgreSQL won't run as root. When the tests do, the new files belong to root, and with mode
    // 600 the server's own user couldn't open the key.
    if (geteuid() == 0)
    {
        ASSERT_EQ (PostgresServer::runProgram ({ "chown", "postgres", serverKey.getFullPathName(), serverCertificate.getFullPathName() }), 0);
    }

    // The host name is what the certificate is checked against; the address keeps the
    // connection on this machine.
    const auto tcp = "host=" + juce::String (serverName) + " hostaddr=127.0.0.1 port=" + juce::String (server.socketPort())
                   + " user=tlsvault dbname=" + vault.database;
    const auto trustedRoot = " sslrootcert=" + trusted.certificate.getFullPathName();
    const auto unknownRoot = " sslrootcert=" + unknown.certificate.getFullPathName();

    const struct
    {
        bool tls;
        juce::String conninfo;
        const char* gist;      // of the failure; nothing for a sync that works
        const char* warning;   // of a sync that works over a weaker link
    } cases[] = {
        { true, tcp + trustedRoot, nullptr, nullptr },
        { true, tcp + unknownRoot, "The server's identity could not be checked", nullptr },
        { true, tcp + trustedRoot + " sslmode=require", nullptr, "encrypted but the server's identity is not checked" },
        { false, tcp + trustedRoot, "The server does not offer an encrypted link (TLS)", nullptr },
        { false, tcp + " sslmode=disable", nullptr, "The link to the server is not encrypted" },
        { false, "host=127.0.0.1 port=" + juce::String (server.socketPort()) + " user=tlsvault dbname=" + vault.database, nullptr, nullptr },
    };

    Machine a (temp.folder.getChildFile ("a"));
    a.renew (a.credential ("Forums", "tls.example"), { "2020-01-01" });
    // Starts empty, which compares unequal to both true and false, so the first case always
    // restarts the server.
    std::optional<bool> serving;
    juce::int64 time = 1'000'000;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.conninfo);

        if (serving != c.tls)
        {
            const juce::String listen ("-c listen_addresses=127.0.0.1");
            ASSERT_TRUE (server.restartWith (c.tls ? listen + " -c ssl=on -c ssl_cert_file=" + serverCertificate.getFullPathName()
                                                         + " -c ssl_key_file=" + serverKey.getFullPathName()
                                                   : listen));
            serving = c.tls;
        }

        const auto before = viewOf (a.store);
        const auto outcome = syncStoreWithServer (a.file, c.conninfo, at (time += 1000));

        if (c.gist != nullptr)
        {
            EXPECT_TRUE (outcome.result.getErrorMessage().startsWith (c.gist)) << outcome.result.getErrorMessage();
            EXPECT_TRUE (outcome.result.getErrorMessage().contains ("sslrootcert=")) << "says how to trust the server";
            // A server that is refused for its link did answer, so it must not be reported as
            // unreachable, and the local store must stay as it was.
            EXPECT_FALSE (outcome.unreachable);
            EXPECT_EQ (viewOf (a.store), before);
        }
        else
        {
            EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();

            if (c.warning != nullptr)
            {
                EXPECT_TRUE (outcome.linkWarning.contains (c.warning)) << outcome.linkWarning;
            }
            else
            {
                EXPECT_EQ (outcome.linkWarning, "");
            }
        }
    }
}

TEST (SyncTls, OnlyAServerOnThisMachineGoesWithoutTls)
{
    const struct
    {
        const char* host;
        bool local;
    } cases[] = {
        { "", true },
        { "/var/run/postgresql", true },
        { "@abstract", true },
        { "localhost", true },
        { "LocalHost", true },
        { "127.0.0.1", true },
        { "127.8.9.10", true },
        { "::1", true },
        { "::ffff:127.0.0.1", true },
        { "db.example.org", false },
        { "localhost.example.org", false },
        { "10.0.0.1", false },
        { "128.0.0.1", false },
        { "::2", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (server_sync::isLocalHost (c.host), c.local) << c.host;
}
