// Quorvel — stable identities and recording times of groups, credentials and renewal dates, kept in side tables.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/Database.h"

/** The identity side tables (GROUP_IDENTITY, CREDENTIAL_IDENTITY, RENEWAL_IDENTITY)
    hold, for every live row of CGROUP, CREDENTIAL and RENEWAL_HISTORY, a random
    identity, its recording time (UTC milliseconds) and the values the row had when
    last seen. The three tables are written by code that knows nothing of the side
    tables (the store operations, other programs), so the side tables are brought in
    line before anything relies on them:

    - a side row whose row is gone goes; so does a credential's whose group is gone
      (it shows in no list) and a renewal date's whose credential is gone;
    - a group whose title, notes or icon were edited keeps its identity and takes the
      time of the refresh as its change time; so does a credential moved to another
      group;
    - a credential whose host, account, complexity or length were edited regenerates
      other passwords: it is another credential and gets a new identity, and so do its
      renewal dates (they keep their recording times);
    - once the store has synced with a server, a side row that goes because its row
      is gone (and a credential's old identity when it gets a new one) is first kept
      as a deletion to send (SYNC_TOMBSTONE);
    - rows without identity get one, with recording times after every time already
      held, in row order, so that the order the dates were recorded in is kept.
*/
namespace identities
{
    /** A random RFC 4122 version 4 identity in lower-case dashed form, from SQLite's
        randomness source (seeded by the operating system).
    */
    juce::String newIdentity();

    /** True when the file has the side tables (a read-only old file has not). */
    bool haveTables (qobj_db& store);

    /** Brings the side tables in line as above; call it inside a transaction.
        nowMs is the time given to new identities and noticed edits.
    */
    juce::Result refresh (qobj_db& store, juce::int64 nowMs);
}
