// Quorvel — an owning libpq connection and result, parameterised queries only.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

namespace server_sync
{
    /** Type numbers of the server's columns (pg_type's oid), as results report them. */
    namespace pg_type
    {
        constexpr unsigned boolean = 16, name = 19, int8 = 20, int4 = 23, text = 25;
    }

    /** One query's rows, copied out of libpq; empty (failed) when the query could not run.
        Reading outside the rows and columns a result has gives an empty value, never a crash.
    */
    class PgResult
    {
    public:
        PgResult() = default;

        /** A query that got no result at all, with the connection's reason. */
        static PgResult failure (const juce::String& reason, const juce::String& sqlState = {});

        bool ok() const noexcept { return succeeded; }
        juce::String error() const { return message; }
        /** The server's SQLSTATE, e.g. "42501" for a missing privilege. */
        juce::String state() const { return sqlState; }

        int rows() const noexcept { return rowCount; }
        int columns() const noexcept { return (int) types.size(); }

        /** True when the result has exactly these columns, of these types, in this order. */
        bool hasColumns (std::initializer_list<unsigned> expected) const;

        bool isNull (int row, int column) const noexcept;
        std::string_view bytes (int row, int column) const noexcept;
        juce::String text (int row, int column) const;
        /** The value as a decimal integer, 0 when it is none. */
        juce::int64 number (int row, int column) const;
        /** True when the value is a decimal integer (optional sign, digits, no more). */
        bool isInteger (int row, int column) const noexcept;
        bool flag (int row, int column) const;

    private:
        friend class PgConnection;
        const std::string* cell (int row, int column) const noexcept;

        std::vector<unsigned> types;
        std::vector<std::string> cells;
        std::vector<bool> nulls;
        int rowCount = 0;
        bool succeeded = false;
        juce::String message, sqlState;
    };

    /** How long a session waits and when it gives up. */
    struct SessionLimits
    {
        int connectTimeoutSeconds = 10;
        /** The server cancels a statement running longer; the client stops waiting a
            little after, so that a server that stops answering cannot hold it for ever.
        */
        int statementTimeoutSeconds = 120;
        /** A lock (another sync of the same vault, the tables being set up) waited for longer fails. */
        int lockTimeoutSeconds = 20;
        /** Asked while waiting for the server; once it says yes the query is abandoned
            and the connection closed.
        */
        std::function<bool()> shouldCancel;
    };

    /** Rows and bytes a run of queries may still bring, shared between them: a server
        that sends more is cut off rather than filling the memory.
    */
    struct ReadBudget
    {
        juce::int64 rows = 0, bytes = 0;
    };

    /** A connection to one server, closed when it goes. Every wait is bounded by
        SessionLimits and may be cancelled.
    */
    class PgConnection
    {
    public:
        PgConnection() = default;
        ~PgConnection();

        /** Connects with the connection string or URI. Keywords it does not name get
            safe defaults: connect_timeout, TCP keepalives and, for a host that is not
            on this machine, sslmode=verify-full. The session then gets a search_path
            that only the system and Quorvel's own schema are on, and the time limits.
        */
        juce::Result open (const juce::String& conninfo, const SessionLimits& limits);

        bool isOpen() const noexcept { return connection != nullptr; }

        /** A query with its values as separate parameters ($1, $2, …), never in the text.
            With a budget, the rows and bytes it brings are taken from it, and a result
            larger than what is left fails and closes the connection.
        */
        PgResult query (const char* sql, const std::vector<juce::String>& parameters = {}, ReadBudget* budget = nullptr);

        /** Fixed statements without outside values (schema definitions), several at once. */
        PgResult script (const char* sql);

        /** True when the connection to the server is gone (server stopped, network cut,
            a query abandoned).
        */
        bool isBroken() const;

        /** True when the query failed because the connection went (rather than the server refusing it). */
        bool lostWith (const PgResult& failed) const;

        /** True when the last failure was a budget running out. */
        bool overBudget() const noexcept { return budgetExceeded; }

        /** True once SessionLimits::shouldCancel stopped a wait. */
        bool wasCancelled() const noexcept { return cancelled; }

        juce::String lastError() const;

        /** Empty when the link is encrypted and the server's identity checked, or when the
            server is on this machine; otherwise one sentence saying what is missing.
        */
        juce::String linkWarning() const { return weakLink; }

        /** Closes the connection; a query in progress is abandoned. */
        void close();

    private:
        PgResult run (bool script, const char* sql, const std::vector<juce::String>& parameters, ReadBudget* budget);
        bool waitForSocket (bool forWriting, juce::uint32 deadlineMs, juce::String& reason);
        PgResult abandon (const juce::String& reason, bool lost);

        pg_conn* connection = nullptr;
        SessionLimits limits;
        juce::String weakLink, closedReason;
        bool budgetExceeded = false, cancelled = false;

        JUCE_DECLARE_NON_COPYABLE (PgConnection)
    };

    /** True for a host that is a Unix socket folder or a loopback address. */
    bool isLocalHost (const juce::String& host);

    /** A PostgreSQL array literal of texts ({"a","b"}), sent as one parameter. */
    juce::String textArray (const std::vector<juce::String>& values);
    juce::String numberArray (const std::vector<juce::int64>& values);
}
