// Quorvel — an owning libpq connection and result, parameterised queries only.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

namespace server_sync
{
    /** One query's result; empty (failed) when the query could not run. */
    class PgResult
    {
    public:
        PgResult() = default;
        explicit PgResult (pg_result* r);

        /** A query that got no result at all, with the connection's reason. */
        static PgResult failure (const juce::String& reason);

        bool ok() const noexcept { return succeeded; }
        juce::String error() const { return message; }
        /** The server's SQLSTATE, e.g. "42501" for a missing privilege. */
        juce::String state() const { return sqlState; }

        int rows() const noexcept;
        bool isNull (int row, int column) const noexcept;
        juce::String text (int row, int column) const;
        juce::int64 number (int row, int column) const;
        bool flag (int row, int column) const;

    private:
        struct Free
        {
            void operator() (pg_result* r) const noexcept;
        };

        std::unique_ptr<pg_result, Free> result;
        bool succeeded = false;
        juce::String message, sqlState;
    };

    /** A blocking connection to one server, closed when it goes. */
    class PgConnection
    {
    public:
        PgConnection() = default;
        ~PgConnection();

        /** Connects with the connection string; connectTimeoutSeconds is added only
            when the string names no connect_timeout of its own.
        */
        juce::Result open (const juce::String& conninfo, int connectTimeoutSeconds);

        bool isOpen() const noexcept { return connection != nullptr; }

        /** A query with its values as separate parameters ($1, $2, …), never in the text. */
        PgResult query (const char* sql, const std::vector<juce::String>& parameters = {});

        /** Fixed statements without outside values (schema definitions), several at once. */
        PgResult script (const char* sql);

        /** True when the connection to the server is gone (server stopped, network cut). */
        bool isBroken() const;

        /** True when the query failed because the connection went (rather than the server refusing it). */
        bool lostWith (const PgResult& failed) const;

        juce::String lastError() const;

    private:
        pg_conn* connection = nullptr;

        JUCE_DECLARE_NON_COPYABLE (PgConnection)
    };

    /** A PostgreSQL array literal of texts ({"a","b"}), sent as one parameter. */
    juce::String textArray (const std::vector<juce::String>& values);
    juce::String numberArray (const std::vector<juce::int64>& values);
}
