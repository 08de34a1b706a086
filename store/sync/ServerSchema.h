// Quorvel — the server's tables: created and migrated by the client, one vault per role.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/sync/PgConnection.h"

namespace server_sync
{
    /** The schema version this client writes into quorvel.schema_version. */
    int knownServerSchemaVersion() noexcept;

    /** The statements that create the schema from nothing or upgrade an older one, as an
        administrator may run them with psql (the same steps as ensureServerSchema runs).
    */
    juce::String serverSchemaScript();

    /** Makes sure the schema exists at this client's version: creates it when missing
        and migrates an older one, each in a transaction of its own. A role that may
        not do so, or a schema newer than this client knows, gets a message saying so.
        On success, vaultKey names this database's vault for the connected role.
    */
    juce::Result ensureServerSchema (PgConnection& server, juce::String& vaultKey);
}
