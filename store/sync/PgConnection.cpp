// Quorvel — an owning libpq connection and result, parameterised queries only.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/PgConnection.h"
#include <libpq-fe.h>

namespace server_sync
{
    namespace
    {
        juce::String trimmedMessage (const char* text)
        {
            return juce::String::fromUTF8 (text != nullptr ? text : "").trim();
        }

        bool hasConnectTimeout (const juce::String& conninfo)
        {
            char* error = nullptr;
            auto* options = PQconninfoParse (conninfo.toRawUTF8(), &error);
            PQfreemem (error);

            if (options == nullptr)
                return false;

            bool found = false;

            for (auto* option = options; option->keyword != nullptr; ++option)
                if (juce::String (option->keyword) == "connect_timeout" && option->val != nullptr && *option->val != 0)
                    found = true;

            PQconninfoFree (options);
            return found;
        }
    }

    //==============================================================================
    void PgResult::Free::operator() (pg_result* r) const noexcept
    {
        PQclear (r);
    }

    PgResult::PgResult (pg_result* r) : result (r)
    {
        const auto status = r != nullptr ? PQresultStatus (r) : PGRES_FATAL_ERROR;
        succeeded = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;

        if (! succeeded && r != nullptr)
        {
            message = trimmedMessage (PQresultErrorField (r, PG_DIAG_MESSAGE_PRIMARY));
            sqlState = trimmedMessage (PQresultErrorField (r, PG_DIAG_SQLSTATE));

            if (message.isEmpty())
                message = trimmedMessage (PQresultErrorMessage (r));
        }
    }

    PgResult PgResult::failure (const juce::String& reason)
    {
        PgResult result;
        result.message = reason.isNotEmpty() ? reason : juce::String ("the server did not answer");
        return result;
    }

    int PgResult::rows() const noexcept
    {
        return result != nullptr ? PQntuples (result.get()) : 0;
    }

    bool PgResult::isNull (int row, int column) const noexcept
    {
        return result == nullptr || PQgetisnull (result.get(), row, column) != 0;
    }

    juce::String PgResult::text (int row, int column) const
    {
        if (result == nullptr)
            return {};

        return juce::String::fromUTF8 (PQgetvalue (result.get(), row, column), PQgetlength (result.get(), row, column));
    }

    juce::int64 PgResult::number (int row, int column) const
    {
        return result != nullptr ? (juce::int64) std::strtoll (PQgetvalue (result.get(), row, column), nullptr, 10) : 0;
    }

    bool PgResult::flag (int row, int column) const
    {
        return result != nullptr && PQgetvalue (result.get(), row, column)[0] == 't';
    }

    //==============================================================================
    PgConnection::~PgConnection()
    {
        if (connection != nullptr)
            PQfinish (connection);
    }

    juce::Result PgConnection::open (const juce::String& conninfo, int connectTimeoutSeconds)
    {
        // Keywords and values side by side: the timeout joins the user's own string
        // without any text being pasted into it.
        const bool addTimeout = ! hasConnectTimeout (conninfo);
        const juce::String timeout (juce::jmax (1, connectTimeoutSeconds));
        const char* keywords[] = { "dbname", addTimeout ? "connect_timeout" : nullptr, nullptr };
        const char* values[] = { conninfo.toRawUTF8(), addTimeout ? timeout.toRawUTF8() : nullptr, nullptr };

        // expand_dbname = 1: the first dbname holds the whole connection string or URI.
        connection = PQconnectdbParams (keywords, values, 1);

        if (connection == nullptr)
            return juce::Result::fail ("out of memory");

        // Notices (a server shutting down warns its clients) are not ours to print.
        PQsetNoticeProcessor (
            connection, [] (void*, const char*) {}, nullptr);

        if (PQstatus (connection) != CONNECTION_OK)
        {
            const auto reason = trimmedMessage (PQerrorMessage (connection));
            PQfinish (connection);
            connection = nullptr;
            return juce::Result::fail (reason);
        }

        return juce::Result::ok();
    }

    PgResult PgConnection::query (const char* sql, const std::vector<juce::String>& parameters)
    {
        std::vector<const char*> values;
        values.reserve (parameters.size());

        for (const auto& p : parameters)
            values.push_back (p.toRawUTF8());

        auto* r = PQexecParams (connection, sql, (int) values.size(), nullptr, values.data(), nullptr, nullptr, 0);
        return r != nullptr ? PgResult (r) : PgResult::failure (lastError());
    }

    PgResult PgConnection::script (const char* sql)
    {
        auto* r = PQexec (connection, sql);
        return r != nullptr ? PgResult (r) : PgResult::failure (lastError());
    }

    bool PgConnection::isBroken() const
    {
        return connection == nullptr || PQstatus (connection) != CONNECTION_OK;
    }

    bool PgConnection::lostWith (const PgResult& failed) const
    {
        // Errors libpq makes itself carry no SQLSTATE; class 08 is a connection
        // exception and 57P an operator stopping the server.
        const auto state = failed.state();
        return isBroken() || state.isEmpty() || state.startsWith ("08") || state.startsWith ("57P");
    }

    juce::String PgConnection::lastError() const
    {
        return connection != nullptr ? trimmedMessage (PQerrorMessage (connection)) : juce::String();
    }

    //==============================================================================
    juce::String textArray (const std::vector<juce::String>& values)
    {
        juce::MemoryOutputStream out;
        out << "{";

        for (size_t i = 0; i < values.size(); ++i)
        {
            if (i > 0)
                out << ",";

            out << "\"" << values[i].replace ("\\", "\\\\").replace ("\"", "\\\"") << "\"";
        }

        out << "}";
        return out.toUTF8();
    }

    juce::String numberArray (const std::vector<juce::int64>& values)
    {
        juce::MemoryOutputStream out;
        out << "{";

        for (size_t i = 0; i < values.size(); ++i)
        {
            if (i > 0)
                out << ",";

            out << juce::String (values[i]);
        }

        out << "}";
        return out.toUTF8();
    }
}
