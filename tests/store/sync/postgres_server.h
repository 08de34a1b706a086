// Quorvel tests and benchmarks — one private PostgreSQL server per program, on a Unix socket in a temporary folder.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

/** initdb into a temporary folder (as the postgres user when run as root: the server
    refuses root), listening only on a socket in that folder. A watchdog process stops
    the server and removes the folder when this process ends in any way, a crash or
    SIGKILL included, since it waits on a pipe only this process holds open.
*/
class PostgresServer
{
public:
    static PostgresServer& instance()
    {
        static PostgresServer server;
        return server;
    }

    /** Runs a program to its end; its output (both streams) in output. */
    static int runProgram (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 120000)
    {
        juce::ChildProcess child;

        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;

        const auto text = child.readAllProcessOutput();

        if (output != nullptr)
            *output = text;

        if (! child.waitForProcessToFinish (timeoutMs))
        {
            child.kill();
            return -1;
        }

        return (int) child.getExitCode();
    }

    bool start()
    {
        if (running)
            return true;

        if (! initialised)
            return initialise();

        juce::String output;
        const auto rc = runProgram (asServerUser ({ binary ("pg_ctl"), "-D", dataDir(), "-l", folder + "/log", "-o",
                                                    "-k " + folder + " -p " + juce::String (port) + " -c listen_addresses='' " + extraOptions, "-w",
                                                    "start" }),
                                    &output);
        running = rc == 0;

        if (! running)
            complain ("the test server did not start: " + output + juce::File (folder + "/log").loadFileAsString());

        return running;
    }

    /** Starts the server again with more options of its own (later ones win), e.g. to
        listen on 127.0.0.1 with TLS.
    */
    bool restartWith (const juce::String& options)
    {
        stop();
        extraOptions = options;
        return start();
    }

    void stop()
    {
        if (! running)
            return;

        runProgram (asServerUser ({ binary ("pg_ctl"), "-D", dataDir(), "-m", "immediate", "-w", "stop" }));
        running = false;
    }

    /** Runs SQL as the superuser with psql; true when every statement succeeded. */
    bool psql (const juce::String& sql, const juce::String& database = "postgres", juce::String* output = nullptr)
    {
        juce::String text;
        const auto rc = runProgram (asServerUser ({ "psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", folder, "-p",
                                                    juce::String (port), "-U", "postgres", "-d", database, "-At", "-c", sql }),
                                    &text);

        if (output != nullptr)
            *output = text.trim();

        if (rc != 0)
            complain ("psql failed: " + sql + "\n" + text);

        return rc == 0;
    }

    /** A connection string for a role and database on this server. */
    juce::String conninfo (const juce::String& role, const juce::String& database) const
    {
        return "host=" + folder + " port=" + juce::String (port) + " user=" + role + " dbname=" + database;
    }

    /** A fresh database name, so that tests do not meet each other's rows. */
    juce::String newDatabase (const juce::String& owner = "postgres")
    {
        const auto name = "vault" + juce::String (++databases);
        psql ("CREATE DATABASE " + name + " OWNER " + owner);
        return name;
    }

    /** The role with password authentication on this server, and its password. */
    static constexpr const char* passwordRole = "pwuser";
    static constexpr const char* password = "right-horse";

    juce::String socketFolder() const { return folder; }
    int socketPort() const { return port; }

    ~PostgresServer() { stop(); }

private:
    PostgresServer() = default;

    juce::String dataDir() const { return folder + "/data"; }

    /** The server program of the newest PostgreSQL installed (Debian keeps them off PATH);
        the window tests' pgserver.py and CMake pick the same one. */
    static juce::String binary (const juce::String& name)
    {
        juce::File newest;
        int newestVersion = -1;

        for (auto& dir : juce::File ("/usr/lib/postgresql").findChildFiles (juce::File::findDirectories, false))
        {
            const auto version = dir.getFileName().getIntValue();

            if (dir.getChildFile ("bin/" + name).existsAsFile() && version > newestVersion)
            {
                newest = dir.getChildFile ("bin/" + name);
                newestVersion = version;
            }
        }

        return newestVersion >= 0 ? newest.getFullPathName() : name;
    }

    static bool isRoot() { return geteuid() == 0; }

    static void complain (const juce::String& text)
    {
        std::fprintf (stderr, "%s\n", text.toRawUTF8());
        std::fflush (stderr);
        ++problems();
    }

public:
    /** How many server commands failed so far (a test checks it stayed the same). */
    static int& problems()
    {
        static int count = 0;
        return count;
    }

private:
    /** As root, the command runs as the postgres user from the root folder: the working
        folder (the build folder of a checkout in a private home) may be closed to that user,
        and its programs then print a warning into the output that tests read. */
    static juce::StringArray asServerUser (juce::StringArray command)
    {
        if (isRoot())
        {
            juce::StringArray prefix { "runuser", "-u", "postgres", "--", "env", "--chdir=/" };
            prefix.addArray (command);
            return prefix;
        }

        return command;
    }

    static int freePort()
    {
        const int s = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        int port = 54329;

        if (s >= 0 && bind (s, (sockaddr*) &address, sizeof (address)) == 0
            && getsockname (s, (sockaddr*) &address, &length) == 0)
            port = ntohs (address.sin_port);

        if (s >= 0)
            close (s);

        return port;
    }

    void startWatchdog()
    {
        int fds[2];

        if (pipe (fds) != 0)
            return;

        // Programs the tests start must not keep the pipe open.
        fcntl (fds[1], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> args;

        for (auto& a : asServerUser ({ binary ("pg_ctl"), "-D", dataDir(), "-m", "immediate", "-w", "stop" }))
            args.push_back (a.toStdString());

        const std::string remove = "rm -rf '" + folder.toStdString() + "'";
        const auto pid = fork();

        if (pid == 0)
        {
            close (fds[1]);
            char byte;

            while (read (fds[0], &byte, 1) != 0)
            {
            }

            if (fork() == 0)
            {
                std::vector<char*> argv;

                for (auto& a : args)
                    argv.push_back (a.data());

                argv.push_back (nullptr);
                const int devnull = open ("/dev/null", O_WRONLY);
                dup2 (devnull, 1);
                dup2 (devnull, 2);
                execvp (argv[0], argv.data());
                _exit (127);
            }

            int status = 0;
            wait (&status);
            _exit (std::system (remove.c_str()) == 0 ? 0 : 1);
        }

        close (fds[0]);
        watchdogPipe = fds[1];
    }

    bool initialise()
    {
        char pattern[] = "/tmp/quorvel_pg_XXXXXX";

        if (mkdtemp (pattern) == nullptr)
            return false;

        folder = pattern;
        port = freePort();
        chmod (pattern, 0755);

        if (isRoot() && runProgram ({ "chown", "postgres", folder }) != 0)
            return false;

        startWatchdog();

        juce::String output;

        // Encoding and locale fixed: from an environment without LANG the server would be
        // SQL_ASCII, where ICU collations cannot be made.
        if (runProgram (asServerUser ({ binary ("initdb"), "-D", dataDir(), "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8", "--locale=C.UTF-8" }), &output) != 0)
        {
            complain ("initdb failed: " + output);
            return false;
        }

        // One role logs in with a password; everyone else is trusted on the socket.
        const juce::File hba (dataDir() + "/pg_hba.conf");
        const auto rules = juce::String ("local all ") + passwordRole + " scram-sha-256\n" + hba.loadFileAsString();

        if (! hba.replaceWithText (rules) || (isRoot() && runProgram ({ "chown", "postgres", hba.getFullPathName() }) != 0))
            return false;

        initialised = true;

        if (! start())
            return false;

        return psql ("CREATE ROLE " + juce::String (passwordRole) + " LOGIN PASSWORD '" + password + "'");
    }

    juce::String folder, extraOptions;
    int port = 0;
    int databases = 0;
    int watchdogPipe = -1;
    bool initialised = false, running = false;
};
