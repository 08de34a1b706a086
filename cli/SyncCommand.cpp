// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — "quorvel sync [--server CONNINFO]": sync the store with a PostgreSQL server.
#include "cli/Command.h"
#include "store/Database.h"
#include "store/DatabaseLocation.h"
#include "store/SettingsStore.h"
#include "store/sync/ServerSchema.h"
#include "store/sync/ServerSync.h"

namespace
{
    // Runs the sync from start to end: settles which connection string to use, makes sure the
    // local database file exists, hands both to syncStoreWithServer and turns the outcome into
    // messages and an exit code. With --print-schema it only prints the server's SQL and stops.
    // The connection string comes from the settings unless --server replaces it, in which case it
    // is checked and saved before the sync begins. The class keeps no state of its own; what it
    // remembers between runs lives in the settings.
    class SyncCommand final : public Command
    {
    public:
        const char* name() const override { return "sync"; }
        const char* summary() const override { return "sync the database with a PostgreSQL server"; }
        const char* operandName() const override { return ""; }
        // Zero as both minimum and maximum: a connection string can only arrive through --server,
        // never as a bare word.
        int minOperands() const override { return 0; }
        int maxOperands() const override { return 0; }

        const char* help() const override
        {
            return "Usage: quorvel sync [--server CONNINFO] [-q]\n"
                   "       quorvel sync --print-schema\n"
                   "\n"
                   "Syncs the database with the PostgreSQL server of the setting\n"
                   "\"enterprise.server\": first takes what changed on the server since the\n"
                   "last sync, then sends what changed here, so that every machine syncing\n"
                   "with the same server and database role holds the same groups,\n"
                   "credentials and renewal dates. Only those are sent (titles, notes, icons,\n"
                   "hosts, accounts, complexities, lengths, dates and when they were recorded),\n"
                   "never a master key or a password. A sync is all or nothing: when it fails,\n"
                   "the database is left as it was.\n"
                   "\n"
                   "With --server, CONNINFO (a libpq connection string or URI, e.g.\n"
                   "postgresql://alice@db.example.org/quorvel?sslmode=verify-full) is checked,\n"
                   "saved as the setting and used. Passwords are never saved in the settings:\n"
                   "one in CONNINFO is used for this sync and left out of the setting; use\n"
                   "~/.pgpass, a service file or PGPASSWORD.\n"
                   "A server that is not on this machine is reached over TLS with its\n"
                   "certificate checked (sslmode=verify-full) unless CONNINFO names an sslmode;\n"
                   "a weaker one is reported on every sync.\n"
                   "Prints what moved in each direction.\n"
                   "\n"
                   "The client creates the server's tables when its role may; --print-schema\n"
                   "prints the SQL that creates or upgrades them, for an administrator to run\n"
                   "as the role that owns (or is to own) them.\n"
                   "\n"
                   "Options:\n"
                   "  --server CONNINFO    save this server in the settings, then sync with it\n"
                   "  --print-schema       print the SQL that creates the server's tables\n"
                   "  -q, --quiet          print nothing when the sync succeeds\n";
        }

        // True marks server as taking a value, read in run with arguments.value; print-schema is
        // only tested for presence.
        std::vector<OptionSpec> options() const override { return { { 0, "server", true }, { 0, "print-schema", false } }; }

        int run (const Arguments& arguments, const Reporter& reporter) override
        {
            // Answered before any setting, file or server is touched. Given together with --server
            // it wins, and the connection string is then neither checked nor saved.
            if (arguments.has ("print-schema"))
            {
                printOut (server_sync::serverSchemaScript());
                return exitSuccess;
            }

            auto conninfo = readSetting (setting_keys::enterpriseServer);

            if (arguments.has ("server"))
            {
                conninfo = arguments.value ("server");
                const auto checked = checkConnectionString (conninfo);

                // The blank test stands beside the check so that a string of spaces is refused
                // whatever the check says of it. Returning here, before writeSetting, keeps the
                // earlier setting when the new string is refused.
                if (checked.failed() || conninfo.trim().isEmpty())
                {
                    reporter.error (checked.failed() ? checked.getErrorMessage()
                                                     : juce::String ("The server connection string is empty."));
                    return exitUsage;
                }

                bool hadPassword = false;
                // Only the copy without its password is stored. conninfo itself keeps the
                // password, because syncStoreWithServer below still needs it for this run.
                writeSetting (setting_keys::enterpriseServer, withoutPassword (conninfo, hadPassword));

                if (hadPassword)
                    reporter.note (juce::String ("The connection string was saved without its password, which this sync uses once. ")
                                   + passwordAdvice);
            }

            // Reached with a blank string only when --server was not given, since a blank option
            // has already returned exitUsage. Here the command line is fine and the setup is
            // lacking, hence exitFailure.
            if (conninfo.trim().isEmpty())
            {
                reporter.error ("No server is set up: give one with --server CONNINFO (see quorvel sync --help).");
                return exitFailure;
            }

            const auto file = databaseFile();

            if (! file.existsAsFile())
            {
                // The store is made the way the desktop would make it, then synced.
                qobj_db created;

                // The database object lives only in this block, so it is destroyed before
                // syncStoreWithServer is given the file by its path. Without a successful open
                // there is nothing to sync, and the command ends here.
                if (const auto opened = created.open (file); opened.failed())
                {
                    reporter.error (opened.getErrorMessage());
                    return exitFailure;
                }
            }

            const auto outcome = syncStoreWithServer (file, conninfo);

            // The warning and the notes are reported before the result is looked at, so they
            // appear for a failed sync as well as for a successful one.
            if (outcome.linkWarning.isNotEmpty())
                reporter.note (outcome.linkWarning);

            for (auto& note : outcome.notes)
                reporter.note (note);

            if (outcome.result.failed())
            {
                reporter.error (outcome.result.getErrorMessage());

                // The setting was written before the sync and is not rolled back, so the user is
                // told that the new server stays in place. A run that used the saved setting
                // changed nothing and gets no such note.
                if (arguments.has ("server"))
                    reporter.note ("The connection string is saved all the same: \"quorvel sync\" tries it again,"
                                   " \"quorvel sync --server CONNINFO\" replaces it.");

                return exitFailure;
            }

            reporter.say ("Synced: " + describeSyncReport (outcome.report));
            return exitSuccess;
        }
    };
}

// The class is local to this file, so this function is the way to obtain the command; the caller
// owns the result.
std::unique_ptr<Command> makeSyncCommand()
{
    return std::make_unique<SyncCommand>();
}
