// Quorvel tests — syncs cut short (the client killed in a push, the server stopped in a pull), then completed.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/sync_test_support.h"
#include "store/SettingsStore.h"
#include <algorithm>

namespace
{
    /** The quorvel program with its own HOME (its store and settings live there). */
    struct Program
    {
        juce::File storeFile() const { return home.folder.getChildFile (".config/Quorvel/default_db.quorvel"); }

        juce::StringArray command (const juce::StringArray& arguments, const juce::String& hold = {}) const
        {
            juce::StringArray c { "env", "HOME=" + home.folder.getFullPathName() };

            if (hold.isNotEmpty())
                c.add ("QUORVEL_SYNC_TEST_HOLD=" + hold);

            c.add (QUORVEL_BINARY);
            c.addArray (arguments);
            return c;
        }

        /** Runs to the end; the exit status, and standard output and error in output. */
        int run (const juce::StringArray& arguments, juce::String& output, int streams = 3) const
        {
            juce::ChildProcess child;

            if (! child.start (command (arguments), streams == 1 ? juce::ChildProcess::wantStdOut
                                                                 : juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return -1;

            output = child.readAllProcessOutput();
            child.waitForProcessToFinish (60000);
            return (int) child.getExitCode();
        }

        TempFolder home;
    };

    bool waitFor (const juce::File& marker)
    {
        for (int i = 0; i < 600 && ! marker.exists(); ++i)
            juce::Thread::sleep (50);

        return marker.exists();
    }

    /** The rows a person's data lives in. A sync cut short may have noted identities
        already (the store's own bookkeeping), never more.
    */
    std::vector<std::vector<std::string>> userRows (const juce::File& file)
    {
        auto all = dumpAll (file);
        const auto identities = std::find_if (all.begin(), all.end(), [] (auto& row) {
            return row.size() == 1 && row[0] == "SELECT * FROM GROUP_IDENTITY ORDER BY 1";
        });
        EXPECT_NE (identities, all.end());
        all.erase (identities, all.end());
        return all;
    }

    juce::int64 serverRows (const Vault& vault)
    {
        return vault.number ("SELECT (SELECT count(*) FROM quorvel.groups) + (SELECT count(*) FROM quorvel.credentials)"
                             " + (SELECT count(*) FROM quorvel.renewals)");
    }

    juce::int64 liveCopies (const Vault& vault, const char* host)
    {
        return vault.number (juce::String ("SELECT count(*) FROM quorvel.credentials WHERE NOT deleted AND host = '") + host + "'");
    }
}

TEST (SyncInterrupted, AClientKilledInAPushAndAServerStoppedInAPullLoseNothingAndResume)
{
    auto& server = PostgresServer::instance();
    TempFolder temp;
    Vault vault ("interrupted");
    Program program;
    juce::String output;

    // The program makes its store with the first sync; then it gets work to push.
    ASSERT_EQ (program.run ({ "sync", "--server", vault.conninfo() }, output), 0) << output;
    {
        Machine a (program.storeFile());
        for (int i = 0; i < 50; ++i)
            a.renew (a.credential ("Forums", "host" + juce::String (i) + ".example"), { "2020-01-01", "2021-01-01" });
    }

    const auto storeBefore = userRows (program.storeFile());
    const auto rowsBefore = serverRows (vault);
    const auto marker = temp.folder.getChildFile ("holding");

    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (program.command ({ "sync" }, "push:" + marker.getFullPathName()), 0));
        ASSERT_TRUE (waitFor (marker)) << "the sync never reached its push";
        ASSERT_TRUE (child.kill());
        child.waitForProcessToFinish (10000);
    }

    EXPECT_EQ (userRows (program.storeFile()), storeBefore);
    EXPECT_EQ (serverRows (vault), rowsBefore);

    // Another machine meanwhile pushes work of its own, for the next pull to bring.
    Machine b (temp.folder.getChildFile ("b"));
    b.renew (b.credential ("Work", "b.example"), { "2022-02-02" });
    syncOk (b, vault, at (5'000'000'000'000));

    // The server stops while the program is pulling.
    marker.deleteFile();
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (program.command ({ "sync" }, "pull:" + marker.getFullPathName())));
        ASSERT_TRUE (waitFor (marker)) << "the sync never reached its pull";
        server.stop();
        marker.deleteFile();
        output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ (child.getExitCode(), 1u);
        EXPECT_TRUE (output.contains ("connection to the server was lost")) << output;
    }

    EXPECT_EQ (userRows (program.storeFile()), storeBefore);
    ASSERT_TRUE (server.start());

    // A clean sync on each machine completes the work, with nothing twice.
    ASSERT_EQ (program.run ({ "sync" }, output), 0) << output;
    syncOk (b, vault, at (5'000'000'100'000));
    Machine a (program.storeFile());
    EXPECT_EQ (viewOf (a.store), viewOf (b.store));
    EXPECT_EQ (viewOf (a.store).at ("Forums [c4a062ad7/]").size(), 50u);
    EXPECT_EQ (liveCopies (vault, "host7.example"), 1);
    EXPECT_EQ (liveCopies (vault, "b.example"), 1);
    EXPECT_EQ (program.run ({ "sync" }, output), 0);
    EXPECT_EQ (output.trim(), "Synced: already in step");
}

TEST (SyncInterrupted, TheCommandSavesTheServerAndReportsWhatMoved)
{
    TempFolder temp;
    Vault vault ("commandline");
    Program program;
    juce::String output;

    // No server yet.
    EXPECT_EQ (program.run ({ "sync" }, output), 1);
    EXPECT_TRUE (output.contains ("No server is set up")) << output;

    // A bad string is refused and not saved.
    EXPECT_EQ (program.run ({ "sync", "--server", "frobnicate=1" }, output), 2);
    EXPECT_TRUE (output.contains ("The server connection string is not valid")) << output;
    EXPECT_EQ (program.run ({ "sync" }, output), 1);

    // The first sync sends the new store's six groups; the string is kept for next time.
    EXPECT_EQ (program.run ({ "sync", "--server", vault.conninfo() }, output, 1), 0) << output;
    EXPECT_EQ (output, "Synced: pushed 6 groups\n");
    EXPECT_EQ (program.run ({ "sync" }, output, 1), 0);
    EXPECT_EQ (output, "Synced: already in step\n");

    {
        Machine b (temp.folder.getChildFile ("b"));
        b.renew (b.credential ("Work", "b.example"), { "2022-02-02", "2023-03-03" });
        syncOk (b, vault, at (5'000'000'000'000));
    }

    EXPECT_EQ (program.run ({ "-q", "sync" }, output), 0);
    EXPECT_EQ (output, "");
    Machine a (program.storeFile());
    EXPECT_EQ (viewOf (a.store).at ("Work [b0d88b97b/]").at ("b.example|ann|2|16").second, "2023-03-03");

    // What the settings file holds is the string, nothing more.
    const std::string oldHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    setenv ("HOME", program.home.folder.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (readSetting (setting_keys::enterpriseServer), vault.conninfo());
    setenv ("HOME", oldHome.c_str(), 1);
}

TEST (SyncInterrupted, TheCommandSavesNoPasswordAndSaysWhatFailed)
{
    auto& server = PostgresServer::instance();
    ASSERT_TRUE (server.psql ("CREATE DATABASE pwcommand OWNER " + juce::String (PostgresServer::passwordRole)));
    const auto socket = "host=" + server.socketFolder() + " port=" + juce::String (server.socketPort());
    const auto plain = socket + " user=" + PostgresServer::passwordRole + " dbname=pwcommand";
    const juce::String password (PostgresServer::password);

    // The settings file is compressed: read back the way the program reads it.
    const auto savedServer = [] (const Program& program) {
        const std::string oldHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
        setenv ("HOME", program.home.folder.getFullPathName().toRawUTF8(), 1);
        const auto saved = readSetting (setting_keys::enterpriseServer);
        setenv ("HOME", oldHome.c_str(), 1);
        return saved;
    };

    // A password in a keyword string or in a URI: used for this sync, never saved.
    const juce::StringArray withPassword {
        plain + " password=" + password,
        "postgresql://" + juce::String (PostgresServer::passwordRole) + ":" + password + "@/pwcommand?host=" + server.socketFolder()
            + "&port=" + juce::String (server.socketPort()),
    };

    for (auto& conninfo : withPassword)
    {
        SCOPED_TRACE (conninfo);
        Program program;
        juce::String output;
        EXPECT_EQ (program.run ({ "sync", "--server", conninfo }, output), 0) << output;
        EXPECT_TRUE (output.contains ("saved without its password") && output.contains ("~/.pgpass")) << output;
        EXPECT_FALSE (savedServer (program).contains (password)) << savedServer (program);
        EXPECT_TRUE (savedServer (program).contains ("pwcommand")) << savedServer (program);

        // The saved string names the same server, without the password.
        EXPECT_EQ (program.run ({ "sync" }, output), 1);
        EXPECT_TRUE (output.contains ("The server refused the login")) << output;
        EXPECT_TRUE (output.contains ("password")) << output;
    }

    // A database that is not there is named as such; the string is saved all the same, and said so.
    Program program;
    juce::String output;
    EXPECT_EQ (program.run ({ "sync", "--server", socket + " user=postgres dbname=nosuchvault" }, output), 1);
    EXPECT_TRUE (output.contains ("The server has no such database")) << output;
    EXPECT_TRUE (output.contains ("saved all the same")) << output;
    EXPECT_TRUE (savedServer (program).contains ("nosuchvault"));
}
