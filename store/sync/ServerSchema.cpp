// Quorvel — the server's tables: created and migrated by the client, one vault per role.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/ServerSchema.h"
#include <iterator>
#include <string>

namespace server_sync
{
    namespace
    {
        // Every row belongs to the role that wrote it (owner defaults to current_user)
        // and row-level security, forced on the tables' owner too, shows and lets
        // change only those rows: a vault per role, enforced by the server. Each write
        // takes the next number of one sequence, so a client asks for "what changed
        // since n". Entry n brings the schema from version n to n + 1; never edit a
        // shipped entry.
        const char* const migrationSteps[] = {
            R"sql(
CREATE SCHEMA IF NOT EXISTS quorvel;
CREATE TABLE quorvel.schema_version ( version integer NOT NULL, vault_id text NOT NULL );
INSERT INTO quorvel.schema_version VALUES (1, gen_random_uuid()::text);
CREATE SEQUENCE quorvel.change_seq;
CREATE FUNCTION quorvel.next_change() RETURNS trigger LANGUAGE plpgsql AS
  $$ BEGIN NEW.seq := nextval('quorvel.change_seq'); RETURN NEW; END $$;
CREATE TABLE quorvel.groups (
  owner name NOT NULL DEFAULT current_user, uuid text NOT NULL,
  recorded bigint NOT NULL, changed bigint NOT NULL,
  title text NOT NULL, notes text NOT NULL, icon_id text NOT NULL,
  deleted boolean NOT NULL DEFAULT false, deleted_at bigint,
  seq bigint NOT NULL DEFAULT 0, PRIMARY KEY (owner, uuid) );
CREATE TABLE quorvel.credentials (
  owner name NOT NULL DEFAULT current_user, uuid text NOT NULL, group_uuid text NOT NULL,
  recorded bigint NOT NULL, changed bigint NOT NULL,
  host text NOT NULL, account text NOT NULL, complexity integer NOT NULL, length integer NOT NULL,
  deleted boolean NOT NULL DEFAULT false, deleted_at bigint,
  seq bigint NOT NULL DEFAULT 0, PRIMARY KEY (owner, uuid) );
CREATE TABLE quorvel.renewals (
  owner name NOT NULL DEFAULT current_user, uuid text NOT NULL, credential_uuid text NOT NULL,
  rdate text NOT NULL, recorded bigint NOT NULL,
  deleted boolean NOT NULL DEFAULT false, deleted_at bigint,
  seq bigint NOT NULL DEFAULT 0, PRIMARY KEY (owner, uuid) );
CREATE INDEX groups_seq ON quorvel.groups (owner, seq);
CREATE INDEX credentials_seq ON quorvel.credentials (owner, seq);
CREATE INDEX credentials_group ON quorvel.credentials (owner, group_uuid);
CREATE INDEX renewals_seq ON quorvel.renewals (owner, seq);
CREATE INDEX renewals_credential ON quorvel.renewals (owner, credential_uuid);
CREATE TRIGGER groups_seq BEFORE INSERT OR UPDATE ON quorvel.groups
  FOR EACH ROW EXECUTE FUNCTION quorvel.next_change();
CREATE TRIGGER credentials_seq BEFORE INSERT OR UPDATE ON quorvel.credentials
  FOR EACH ROW EXECUTE FUNCTION quorvel.next_change();
CREATE TRIGGER renewals_seq BEFORE INSERT OR UPDATE ON quorvel.renewals
  FOR EACH ROW EXECUTE FUNCTION quorvel.next_change();
ALTER TABLE quorvel.groups ENABLE ROW LEVEL SECURITY;
ALTER TABLE quorvel.groups FORCE ROW LEVEL SECURITY;
ALTER TABLE quorvel.credentials ENABLE ROW LEVEL SECURITY;
ALTER TABLE quorvel.credentials FORCE ROW LEVEL SECURITY;
ALTER TABLE quorvel.renewals ENABLE ROW LEVEL SECURITY;
ALTER TABLE quorvel.renewals FORCE ROW LEVEL SECURITY;
CREATE POLICY vault ON quorvel.groups USING (owner = current_user) WITH CHECK (owner = current_user);
CREATE POLICY vault ON quorvel.credentials USING (owner = current_user) WITH CHECK (owner = current_user);
CREATE POLICY vault ON quorvel.renewals USING (owner = current_user) WITH CHECK (owner = current_user);
GRANT USAGE ON SCHEMA quorvel TO PUBLIC;
GRANT SELECT ON quorvel.schema_version TO PUBLIC;
GRANT SELECT, INSERT, UPDATE ON quorvel.groups, quorvel.credentials, quorvel.renewals TO PUBLIC;
GRANT USAGE ON SEQUENCE quorvel.change_seq TO PUBLIC;
)sql",
            // Where a date stands among its credential's dates, apart from when it was
            // recorded, in thousandths of a millisecond (NULL: at its recording time).
            R"sql(
ALTER TABLE quorvel.renewals ADD COLUMN placed bigint;
)sql",
            // The trigger runs as whoever writes: it must find only the system's functions.
            // A vault's syncs take turns on a row of its own, which no other role sees or locks.
            R"sql(
CREATE OR REPLACE FUNCTION quorvel.next_change() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS
  $$ BEGIN NEW.seq := pg_catalog.nextval ('quorvel.change_seq'::pg_catalog.regclass); RETURN NEW; END $$;
CREATE TABLE quorvel.sync_lock (
  owner name NOT NULL DEFAULT current_user PRIMARY KEY, taken bigint NOT NULL DEFAULT 0 );
ALTER TABLE quorvel.sync_lock ENABLE ROW LEVEL SECURITY;
ALTER TABLE quorvel.sync_lock FORCE ROW LEVEL SECURITY;
CREATE POLICY vault ON quorvel.sync_lock USING (owner = current_user) WITH CHECK (owner = current_user);
GRANT SELECT, INSERT, UPDATE ON quorvel.sync_lock TO PUBLIC;
)sql",
        };

        // Appending an entry raises the version by itself: three entries make version 3. The order
        // of the entries is therefore as fixed as their text.
        constexpr int knownVersion = (int) std::size (migrationSteps);

        // Two clients meeting an empty database must not both create the tables. Any role
        // may take this lock: the session's lock_timeout bounds the wait.
        const char* const lockSchema = "SELECT pg_catalog.pg_advisory_xact_lock (7426837150301)";

        // to_regclass gives null for a missing table, where selecting from it would raise an
        // error. That matters inside migrate(), whose open transaction an error would abort.
        const char* const readVersion = "SELECT pg_catalog.to_regclass ('quorvel.schema_version') IS NOT NULL";

        // PostgreSQL's code for a lock that could not be had, here because lock_timeout ran out.
        const char* const lockNotAvailable = "55P03";

        // Tells three cases apart: a failed result when the server cannot be asked or answers in
        // the wrong form, exists false with version 0 when the table is missing, and otherwise the
        // version and vault id found. vaultId is left as it was unless a row is read.
        juce::Result readState (PgConnection& server, bool& exists, int& version, juce::String& vaultId)
        {
            const auto present = server.query (readVersion);

            if (! present.ok())
                return juce::Result::fail ("The server could not be asked for its Quorvel tables: " + present.error());

            if (! present.hasColumns ({ pg_type::boolean }) || present.rows() != 1)
                return juce::Result::fail ("The server gave an answer of the wrong form when asked for its Quorvel tables.");

            exists = present.flag (0, 0);
            version = 0;

            if (! exists)
                return juce::Result::ok();

            const auto row = server.query ("SELECT version, vault_id FROM quorvel.schema_version ORDER BY version DESC LIMIT 1");

            if (! row.ok())
                return juce::Result::fail ("The server's Quorvel tables cannot be read by this role: " + row.error());

            // An empty table passes here. It then leaves exists true and version 0, since the row
            // is read only when there is one.
            if (! row.hasColumns ({ pg_type::int4, pg_type::text }) || (row.rows() > 0 && (! row.isInteger (0, 0) || row.isNull (0, 1))))
                return juce::Result::fail ("The server's quorvel.schema_version does not hold what this version of Quorvel wrote there.");

            if (row.rows() > 0)
            {
                version = (int) row.number (0, 0);
                vaultId = row.text (0, 1);
            }

            return juce::Result::ok();
        }

        // Brings the schema up to knownVersion in one transaction, so a failing step leaves
        // nothing of the others behind. The state is read again under the advisory lock because
        // another client may have migrated since the caller looked; the steps start from that
        // fresh version. The caller's number, from, serves only to word the messages as creating
        // or upgrading.
        juce::Result migrate (PgConnection& server, int from)
        {
            if (! server.query ("BEGIN").ok())
                return juce::Result::fail (server.lastError());

            auto locked = server.query (lockSchema);
            bool exists = false;
            int version = 0;
            juce::String vaultId;
            auto state = locked.ok() ? readState (server, exists, version, vaultId) : juce::Result::fail (locked.error());

            PgResult failed;
            bool ok = state.wasOk();

            // At version 1 this runs entries 1 and 2. If another client has finished meanwhile,
            // version is already 3, no step runs, and the COMMIT below just ends the transaction
            // and frees the lock.
            for (int step = version; ok && step < knownVersion; ++step)
            {
                auto done = server.script (migrationSteps[step]);
                ok = done.ok();

                // The failing result is kept because its code and text decide the message after
                // the rollback.
                if (! ok)
                    failed = std::move (done);
            }

            // Entry 0 records version 1 itself and the later entries record nothing, so the final
            // number is written once here, in the same transaction as the steps.
            if (ok && version < knownVersion)
                ok = server.query ("UPDATE quorvel.schema_version SET version = $1", { juce::String (knownVersion) }).ok();

            if (ok && server.query ("COMMIT").ok())
                return juce::Result::ok();

            // Ends the failed transaction first: PostgreSQL refuses further queries in an aborted
            // one, and the role is still to be asked for below.
            server.query ("ROLLBACK");

            // Tested before state, which holds the same lock error as plain text; the other way
            // round, the user would get the server's wording instead of this advice.
            if (locked.state() == lockNotAvailable)
                return juce::Result::fail ("Another client holds the lock for setting up the server's Quorvel tables;"
                                           " try again later.");

            if (state.failed())
                return state;

            const auto role = server.query ("SELECT current_user").text (0, 0);

            // 42501 is PostgreSQL's code for insufficient privilege. The two texts are looked for
            // as well, so a refusal is also recognised by its wording.
            if (failed.state() == "42501" || failed.error().containsIgnoreCase ("permission denied")
                || failed.error().containsIgnoreCase ("must be owner"))
                return juce::Result::fail (
                    juce::String (from == 0 ? "The server has no Quorvel tables yet" : "The server's Quorvel tables are older than this version of Quorvel")
                    + " and the role \"" + role + "\" may not " + (from == 0 ? "create" : "upgrade")
                    + " them; ask the database administrator to run the SQL that \"quorvel sync --print-schema\" prints,"
                      " as the role that owns (or is to own) the quorvel schema.");

            return juce::Result::fail ("The server's Quorvel tables could not be "
                                       + juce::String (from == 0 ? "created: " : "upgraded: ") + failed.error());
        }
    }

    int knownServerSchemaVersion() noexcept
    {
        return knownVersion;
    }

    // Builds one script in one transaction under the same advisory lock as migrate(), so a run by
    // hand and a client starting up wait for each other. Unlike migrate(), which picks its steps
    // in C++, the script carries a guard before each step and lets the server decide.
    juce::String serverSchemaScript()
    {
        // Each step runs when the tables are older than it, so the one script both
        // creates the tables and upgrades older ones.
        juce::String script;
        script << "-- Quorvel's server tables, version " << knownVersion << ": creates them, or upgrades older ones.\n"
               << "-- Run as the role that owns (or is to own) the schema quorvel.\n"
               << "SELECT pg_catalog.set_config ('search_path', 'pg_catalog, pg_temp', false);\n"
               << "BEGIN;\n"
               << lockSchema << ";\n";

        for (int step = 0; step < knownVersion; ++step)
        {
            // Step 0 runs when the version table is missing. A later step runs when the recorded
            // version is lower than the one it produces: step 1 runs below version 2, step 2 below
            // version 3.
            const juce::String guard = step == 0 ? "pg_catalog.to_regclass ('quorvel.schema_version') IS NULL"
                                                 : "(SELECT max (version) FROM quorvel.schema_version) < " + juce::String (step + 1);
            // The quoting nests three deep and needs three different tags: $quorvel$ around the
            // block, $step$ around the entry, and the plain $$ around the function bodies inside
            // an entry. An entry must contain neither of the two outer tags.
            script << "DO $quorvel$ BEGIN IF " << guard << " THEN\nEXECUTE $step$" << migrationSteps[step] << "$step$;\n";

            // The version is raised after each step, not once at the end, because the next guard
            // reads it. Step 0 needs no update, as its own INSERT writes version 1.
            if (step > 0)
                script << "UPDATE quorvel.schema_version SET version = " << (step + 1) << ";\n";

            script << "END IF; END $quorvel$;\n";
        }

        return script << "COMMIT;\n";
    }

    // Reads the state, migrates if needed, then builds the vault key. It has to be called outside
    // a transaction, since migrate() issues its own BEGIN and COMMIT. vaultKey is written on
    // success only.
    juce::Result ensureServerSchema (PgConnection& server, juce::String& vaultKey)
    {
        bool exists = false;
        int version = 0;
        juce::String vaultId;

        if (auto state = readState (server, exists, version, vaultId); state.failed())
            return state;

        // A newer schema is refused before anything is written to it.
        if (version > knownVersion)
            return juce::Result::fail ("The server's Quorvel tables are version " + juce::String (version)
                                       + ", newer than this version of Quorvel knows (" + juce::String (knownVersion)
                                       + "); please update Quorvel.");

        if (! exists || version < knownVersion)
        {
            if (auto migrated = migrate (server, version); migrated.failed())
                return migrated;

            // Read a second time because migrate() keeps what it read to itself, and a new
            // database got its vault id only while the first step ran.
            if (auto state = readState (server, exists, version, vaultId); state.failed())
                return state;
        }

        const auto role = server.query ("SELECT current_user");

        if (! role.ok())
            return juce::Result::fail ("The server did not answer: " + role.error());

        if (! role.hasColumns ({ pg_type::name }) || role.rows() != 1 || role.isNull (0, 0))
            return juce::Result::fail ("The server gave an answer of the wrong form when asked for the role.");

        // The vault id names the database and the role names the vault in it. Two roles on one
        // database see different rows, so each needs a key of its own, and with it a sync position
        // of its own.
        vaultKey = vaultId + "/" + role.text (0, 0);
        return juce::Result::ok();
    }
}
