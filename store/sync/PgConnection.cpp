// Quorvel — an owning libpq connection and result, parameterised queries only.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/PgConnection.h"
#include "store/sync/SocketPlatform.h"
#include <libpq-fe.h>
#include <algorithm>
#include <limits>
#include <map>

namespace server_sync
{
    namespace
    {
        // Messages from libpq end in a newline, and a field the server did not send comes as null:
        // both become plain text here, null as an empty string.
        juce::String trimmedMessage (const char* text)
        {
            return juce::String::fromUTF8 (text != nullptr ? text : "").trim();
        }

        /** The keywords the string sets (to non-empty values); empty when it cannot be read. */
        std::map<juce::String, juce::String> keywordsOf (const juce::String& conninfo)
        {
            std::map<juce::String, juce::String> found;
            // The parser allocates its error text, so it is released whether or not the parsing
            // worked; PQfreemem accepts null.
            char* error = nullptr;
            auto* options = PQconninfoParse (conninfo.toRawUTF8(), &error);
            PQfreemem (error);

            if (options == nullptr)
                return found;

            // libpq lists the keywords it knows and ends the array with a null keyword; one the
            // string leaves out has a null value and is skipped.
            for (auto* option = options; option->keyword != nullptr; ++option)
                if (option->val != nullptr && *option->val != 0)
                    found[option->keyword] = juce::String::fromUTF8 (option->val);

            PQconninfoFree (options);
            return found;
        }

        juce::String environment (const char* name)
        {
            return juce::SystemStats::getEnvironmentVariable (name, {});
        }

        /** Whether every server the string may reach is on this machine. The host name
            decides where one is given (it is what a certificate is checked against), the
            address otherwise; no host at all is the default socket folder.
        */
        bool onlyLocalHosts (const std::map<juce::String, juce::String>& keywords)
        {
            // The string wins over the environment, as it does in libpq, so the answer here
            // matches the server that will be tried.
            const auto valueOf = [&keywords] (const char* key, const char* variable) {
                const auto found = keywords.find (key);
                return found != keywords.end() ? found->second : environment (variable);
            };

            // Both keywords may hold comma-separated lists that belong together by position: entry
            // i of one goes with entry i of the other.
            auto hosts = juce::StringArray::fromTokens (valueOf ("host", "PGHOST"), ",", {});
            auto addresses = juce::StringArray::fromTokens (valueOf ("hostaddr", "PGHOSTADDR"), ",", {});

            for (int i = 0; i < juce::jmax (1, hosts.size(), addresses.size()); ++i)
            {
                const auto host = hosts[i].trim(), address = addresses[i].trim();

                if (! isLocalHost (host.isNotEmpty() ? host : address))
                    return false;
            }

            return true;
        }

        // pg_catalog stands first so that a system name cannot be shadowed. pg_temp is named, and
        // last, because PostgreSQL searches temporary tables first when the path leaves it out.
        const char* const safeSearchPath = "pg_catalog, quorvel, pg_temp";

        // A 32-bit counter that wraps after about 49 days, so times are compared by their
        // difference and not by size.
        juce::uint32 nowMs()
        {
            return juce::Time::getMillisecondCounter();
        }
    }

    bool isLocalHost (const juce::String& host)
    {
        // A leading slash is a socket folder and a leading @ an abstract socket; neither leaves
        // the machine.
        if (host.isEmpty() || host.startsWithChar ('/') || host.startsWithChar ('@') || host.equalsIgnoreCase ("localhost"))
            return true;

        NumericAddress address;

        // A name that is not a numeric address counts as remote; it is not looked up, so another
        // alias of this machine is treated as remote too.
        if (! parseNumericAddress (host.toRawUTF8(), address))
            return false;

        // ::1, or an IPv4 address (mapped) in 127.0.0.0/8.
        static const NumericAddress loopback6 { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
        static const unsigned char mappedPrefix[12] { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
        return address == loopback6
            || (std::equal (mappedPrefix, mappedPrefix + 12, address.begin()) && address[12] == 127);
    }

    //==============================================================================
    PgResult PgResult::failure (const juce::String& reason, const juce::String& state)
    {
        // The flag for success keeps its default, false, and the result has no rows or columns;
        // the fallback text means a failure made here has a message to show.
        PgResult result;
        result.message = reason.isNotEmpty() ? reason : juce::String ("the server did not answer");
        result.sqlState = state;
        return result;
    }

    bool PgResult::hasColumns (std::initializer_list<unsigned> expected) const
    {
        // The sizes are compared first because std::equal reads as many expected types as there
        // are columns.
        return types.size() == expected.size() && std::equal (types.begin(), types.end(), expected.begin());
    }

    // The one place where positions are checked; the readers below go through it. Null stands both
    // for a position outside the result and for an SQL NULL.
    const std::string* PgResult::cell (int row, int column) const noexcept
    {
        if (row < 0 || row >= rowCount || column < 0 || column >= columns())
            return nullptr;

        // Cells lie row after row: with 3 columns, row 2, column 1 is 2 * 3 + 1 = 7.
        const auto index = (size_t) row * types.size() + (size_t) column;
        return nulls[index] ? nullptr : &cells[index];
    }

    bool PgResult::isNull (int row, int column) const noexcept
    {
        return cell (row, column) == nullptr;
    }

    // The view points into this result's own cells, so it must not outlive the result. NULL and
    // empty text look the same here; isNull tells them apart.
    std::string_view PgResult::bytes (int row, int column) const noexcept
    {
        const auto* value = cell (row, column);
        return value != nullptr ? std::string_view (*value) : std::string_view();
    }

    juce::String PgResult::text (int row, int column) const
    {
        const auto value = bytes (row, column);
        // The length is capped because fromUTF8 takes an int, and a negative one would make it
        // read up to a terminator instead.
        return juce::String::fromUTF8 (value.data(), (int) juce::jmin (value.size(), (size_t) std::numeric_limits<int>::max()));
    }

    bool PgResult::isInteger (int row, int column) const noexcept
    {
        const auto value = bytes (row, column);
        // The scan starts behind a minus sign, so "-" alone leaves no digits and is refused, as is
        // an empty value. The cap of 20 is the length of the smallest 64-bit number,
        // -9223372036854775808.
        size_t i = (! value.empty() && value[0] == '-') ? 1 : 0;

        if (i >= value.size() || value.size() > 20)
            return false;

        for (; i < value.size(); ++i)
            if (value[i] < '0' || value[i] > '9')
                return false;

        return true;
    }

    juce::int64 PgResult::number (int row, int column) const
    {
        // The check comes first because strtoll would accept "12abc" as 12. The copy gives it a
        // terminated string, and a number beyond 64 bits comes back as the nearest limit.
        return isInteger (row, column) ? (juce::int64) std::strtoll (std::string (bytes (row, column)).c_str(), nullptr, 10) : 0;
    }

    bool PgResult::flag (int row, int column) const
    {
        // Results are asked for in text format, where the server writes booleans as t and f; NULL
        // reads as false.
        return bytes (row, column) == "t";
    }

    //==============================================================================
    PgConnection::~PgConnection()
    {
        close();
    }

    // May be called repeatedly, since the pointer is cleared. closedReason is left alone, so
    // abandon can set it and later calls can still report it.
    void PgConnection::close()
    {
        if (connection != nullptr)
            PQfinish (connection);

        connection = nullptr;
    }

    bool PgConnection::waitForSocket (bool forWriting, juce::uint32 deadlineMs, juce::String& reason)
    {
        // Short slices, so that a cancel is noticed promptly.
        for (;;)
        {
            if (limits.shouldCancel != nullptr && limits.shouldCancel())
            {
                // run reads this flag to tell a stop the user asked for from a lost server.
                cancelled = true;
                reason = "cancelled";
                return false;
            }

            const auto now = nowMs();

            // The signed difference survives the counter's wrap: with now at 0xFFFFFFF0 and a
            // deadline of 0x10, it is 32, so 32 ms remain.
            if ((juce::int32) (deadlineMs - now) <= 0)
            {
                reason = "the server stopped answering";
                return false;
            }

            // Asked for anew on each pass, because libpq may move to another socket while it
            // connects.
            const auto socket = PQsocket (connection);

            if (socket < 0)
            {
                reason = "the connection is closed";
                return false;
            }

            // A slice that ends with nothing to report falls through both checks below, and the
            // loop looks at the cancel and the deadline again.
            const auto ready = server_sync::waitForSocket (socket, forWriting, (int) juce::jmin ((juce::uint32) 100, deadlineMs - now));

            if (ready == SocketWait::ready)
                return true;

            if (ready == SocketWait::failed)
            {
                reason = "the connection failed";
                return false;
            }
        }
    }

    juce::Result PgConnection::open (const juce::String& conninfo, const SessionLimits& sessionLimits)
    {
        // An earlier session and what it left behind are dropped first, so that its warning,
        // closing reason or cancel is not reported for the new one.
        close();
        limits = sessionLimits;
        weakLink = {};
        closedReason = {};
        cancelled = false;

        // Keywords and values side by side: the defaults join the user's own string
        // without any text being pasted into it, and only where it names none.
        const auto given = keywordsOf (conninfo);
        const auto names = [&given] (const char* key) { return given.count (key) > 0; };
        int connectTimeout = juce::jmax (1, limits.connectTimeoutSeconds);

        // The string's own value replaces the limit, with one second as the least:
        // connect_timeout=0, which libpq reads as waiting without end, becomes 1.
        if (names ("connect_timeout"))
            connectTimeout = juce::jmax (1, given.at ("connect_timeout").getIntValue());

        // Owns the text of the defaults; the raw pointers gathered below lead into it, so it must
        // live until the connection is started.
        std::vector<std::pair<juce::String, juce::String>> extra;
        const auto add = [&] (const char* key, const juce::String& value) {
            if (! names (key))
                extra.push_back ({ key, value });
        };

        add ("connect_timeout", juce::String (connectTimeout));
        add ("fallback_application_name", "quorvel");
        add ("keepalives", "1");
        // A silent peer is probed after 30 idle seconds, then every 10; three unanswered probes
        // make about 60 seconds until the link is given up.
        add ("keepalives_idle", "30");
        add ("keepalives_interval", "10");
        add ("keepalives_count", "3");
        // In milliseconds, unlike the keepalive values: data left unacknowledged for 60 seconds
        // ends the link too.
        add ("tcp_user_timeout", juce::String (60000));

        // A server elsewhere gets the vault and, asked in clear text, the password: by
        // default only over TLS to the server the certificate names.
        if (environment ("PGSSLMODE").isEmpty() && ! onlyLocalHosts (given))
            add ("sslmode", "verify-full");

        // libpq lets a later keyword override what an earlier dbname expands to, so the string's
        // own settings hold because add skips the keywords it names.
        std::vector<const char*> keywords { "dbname" }, values { conninfo.toRawUTF8() };

        for (auto& [key, value] : extra)
        {
            keywords.push_back (key.toRawUTF8());
            values.push_back (value.toRawUTF8());
        }

        // libpq takes no count: a null keyword ends the arrays.
        keywords.push_back (nullptr);
        values.push_back (nullptr);

        // expand_dbname = 1: the first dbname holds the whole connection string or URI.
        // Started without blocking, so that the wait can be cancelled.
        connection = PQconnectStartParams (keywords.data(), values.data(), 1);

        // Null means that memory ran out; other failures give an object whose status is bad, and
        // are reported further down.
        if (connection == nullptr)
            return juce::Result::fail ("out of memory");

        // Notices (a server shutting down warns its clients) are not ours to print.
        PQsetNoticeProcessor (
            connection, [] (void*, const char*) {}, nullptr);

        // libpq leaves the timeout to the caller when connecting without blocking, so this one
        // deadline covers the whole attempt, across several hosts as well.
        const auto deadline = nowMs() + (juce::uint32) connectTimeout * 1000u;
        // libpq asks that the first wait be for writing, before PQconnectPoll is called. A
        // connection that is already bad skips the loop and has its message read below.
        auto state = PQstatus (connection) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;

        while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED)
        {
            juce::String reason;

            if (! waitForSocket (state == PGRES_POLLING_WRITING, deadline, reason))
            {
                close();
                // Compares with the exact text waitForSocket sets, so the two must change
                // together.
                return juce::Result::fail (reason == "the server stopped answering" ? juce::String ("timeout expired") : reason);
            }

            state = PQconnectPoll (connection);
        }

        if (state == PGRES_POLLING_FAILED)
        {
            // The message is copied before closing, because PQfinish frees the memory it lies in.
            const auto reason = trimmedMessage (PQerrorMessage (connection));
            close();
            return juce::Result::fail (reason);
        }

        // PQhost names the server that was reached, which matters when the string lists several.
        if (! isLocalHost (trimmedMessage (PQhost (connection))))
        {
            juce::String mode;

            // The mode is read back from the connection, since it may come from the string, the
            // environment or a default.
            if (auto* options = PQconninfo (connection))
            {
                for (auto* option = options; option->keyword != nullptr; ++option)
                    if (juce::String (option->keyword) == "sslmode" && option->val != nullptr)
                        mode = option->val;

                PQconninfoFree (options);
            }

            if (PQsslInUse (connection) == 0)
                weakLink = "The link to the server is not encrypted (sslmode=" + mode
                         + "): anyone on the way can read the vault and a password sent in clear text.";
            else if (mode != "verify-full")
                weakLink = "The link to the server is encrypted but the server's identity is not checked (sslmode=" + mode
                         + "); sslmode=verify-full checks it.";
        }

        // Only the system's own functions and Quorvel's schema are looked up by name:
        // objects another role creates in a schema such as public never run as this one.
        const auto setUp = query ("SELECT pg_catalog.set_config ('search_path', $1, false),"
                                  " pg_catalog.set_config ('statement_timeout', $2, false),"
                                  " pg_catalog.set_config ('lock_timeout', $3, false),"
                                  " pg_catalog.set_config ('idle_in_transaction_session_timeout', $4, false)",
                                  { safeSearchPath, juce::String (limits.statementTimeoutSeconds) + "s",
                                    juce::String (limits.lockTimeoutSeconds) + "s",
                                    juce::String (juce::jmax (60, 2 * limits.statementTimeoutSeconds)) + "s" });

        // Without these settings the session is not handed out. With the default limits they are
        // 120s, 20s and, for an idle transaction, max (60, 2 * 120) = 240s; the last argument,
        // false, makes them hold for the session and not just one transaction.
        if (! setUp.ok())
        {
            close();
            return juce::Result::fail ("the session could not be set up: " + setUp.error());
        }

        // From PostgreSQL 14 on: the server notices a client that went away mid-statement.
        juce::ignoreUnused (query ("SELECT pg_catalog.set_config ('client_connection_check_interval', '5s', false)"));
        // The answer to the setting just above is ignored, so a server that does not know it can
        // still be used.
        return juce::Result::ok();
    }

    // The SQLSTATE tells lostWith what happened: empty for a lost connection, QV001 when this side
    // stopped. The caller must have cleared its libpq result before.
    PgResult PgConnection::abandon (const juce::String& reason, bool lost)
    {
        // The connection is in the middle of a result: closing it is the one sure way
        // out, and the server rolls the transaction back.
        close();
        closedReason = reason;
        return PgResult::failure (reason, lost ? juce::String() : juce::String ("QV001"));
    }

    // Sends the SQL, then collects results until libpq says there are no more. A failed statement
    // leaves the connection usable; a timeout, a cancel or a spent budget closes it through
    // abandon.
    PgResult PgConnection::run (bool isScript, const char* sql, const std::vector<juce::String>& parameters, ReadBudget* budget)
    {
        budgetExceeded = false;

        if (connection == nullptr)
            return PgResult::failure (closedReason.isNotEmpty() ? closedReason : juce::String ("not connected"));

        std::vector<const char*> values;
        // These point into the caller's strings, which stay put during the call. An empty string
        // goes out as empty text; there is no way to pass NULL.
        values.reserve (parameters.size());

        for (const auto& p : parameters)
            values.push_back (p.toRawUTF8());

        // PQsendQuery takes several statements but no values, PQsendQueryParams one statement with
        // values. The null types leave the server to infer them, and the final 0 asks for text,
        // which the readers of PgResult rely on.
        const int sent = isScript ? PQsendQuery (connection, sql)
                                  : PQsendQueryParams (connection, sql, (int) values.size(), nullptr, values.data(), nullptr, nullptr, 0);

        if (sent == 0)
            return PgResult::failure (lastError());

        // Rows then arrive one at a time, so the budget can stop a large result before libpq holds
        // it whole. It must be set after sending and before the first PQgetResult.
        if (! isScript)
            PQsetSingleRowMode (connection);

        // The server cancels the statement itself after statement_timeout; this is for a
        // server that no longer answers at all.
        const auto wait = limits.statementTimeoutSeconds + juce::jmax (2, limits.statementTimeoutSeconds / 4);
        // With a statement limit of 120 seconds the wait is 120 + 30 = 150; with 4 it is 4 + 2 =
        // 6. The deadline spans the whole run and is not renewed as rows come in.
        const auto deadline = nowMs() + (juce::uint32) wait * 1000u;
        PgResult result;
        // Once failed is set, a later result cannot turn the outcome back into a success.
        bool described = false, failed = false;

        while (PQflush (connection) > 0)
        {
            juce::String reason;

            // A timeout or a broken socket counts as a lost connection, a cancel does not.
            if (! waitForSocket (true, deadline, reason))
                return abandon (reason, ! cancelled);
        }

        for (;;)
        {
            // While libpq is busy, PQgetResult would block beyond the reach of a cancel or the
            // deadline. One read may bring just part of a result, so it is asked again after each.
            while (PQisBusy (connection) != 0)
            {
                juce::String reason;

                if (! waitForSocket (false, deadline, reason))
                    return abandon (reason, ! cancelled);

                if (PQconsumeInput (connection) == 0)
                    return abandon (lastError(), true);
            }

            // Read until null, even after an error: libpq accepts no new command before that.
            auto* r = PQgetResult (connection);

            if (r == nullptr)
                break;

            const auto status = PQresultStatus (r);

            // In single-row mode each row is a result of its own, and a PGRES_TUPLES_OK without
            // rows ends them. That last one still describes the columns, so hasColumns works on an
            // empty result.
            if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)
            {
                if (! described)
                {
                    described = true;
                    result.types.clear();

                    for (int c = 0; c < PQnfields (r); ++c)
                        result.types.push_back ((unsigned) PQftype (r, c));
                }

                for (int row = 0; row < PQntuples (r); ++row)
                {
                    juce::int64 size = 0;

                    // The column count was fixed by the first result with rows; a column this one
                    // lacks adds no bytes and is stored as NULL below, which keeps the cell
                    // positions right.
                    for (int c = 0; c < result.columns(); ++c)
                        size += c < PQnfields (r) ? PQgetlength (r, row, c) : 0;

                    // Charged before the row is copied, and to the caller's own budget, so that
                    // later queries have less left. With rows at 2, the third row brings it to -1
                    // and is refused; with 10 bytes left, a row of 12 is.
                    if (budget != nullptr && (--budget->rows < 0 || (budget->bytes -= size) < 0))
                    {
                        PQclear (r);
                        budgetExceeded = true;
                        return abandon ("the server sent more than one sync may take", false);
                    }

                    for (int c = 0; c < result.columns(); ++c)
                    {
                        const bool null = c >= PQnfields (r) || PQgetisnull (r, row, c) != 0;
                        result.nulls.push_back (null);
                        // A NULL still takes an empty cell, so that cells and nulls share the same
                        // index.
                        result.cells.emplace_back (null ? std::string() : std::string (PQgetvalue (r, row, c), (size_t) PQgetlength (r, row, c)));
                    }

                    ++result.rowCount;
                }

                result.succeeded = ! failed;
            }
            else if (status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY)
            {
                result.succeeded = ! failed;
            }
            else
            {
                // An error can follow rows that were already copied; they stay in the result, so
                // callers must check ok() before reading them.
                failed = true;
                result.succeeded = false;
                result.sqlState = trimmedMessage (PQresultErrorField (r, PG_DIAG_SQLSTATE));
                result.message = trimmedMessage (PQresultErrorField (r, PG_DIAG_MESSAGE_PRIMARY));

                // Errors libpq raises itself may lack the separate fields, but have a whole
                // message.
                if (result.message.isEmpty())
                    result.message = trimmedMessage (PQresultErrorMessage (r));
            }

            PQclear (r);
        }

        // Also covers a run that ended without a single result, where success was not set.
        if (! result.succeeded && result.message.isEmpty())
            result.message = lastError().isNotEmpty() ? lastError() : juce::String ("the server did not answer");

        return result;
    }

    PgResult PgConnection::query (const char* sql, const std::vector<juce::String>& parameters, ReadBudget* budget)
    {
        return run (false, sql, parameters, budget);
    }

    // Sent as one simple query: the server stops at the first error and, unless the text has its
    // own transaction commands, undoes the statements before it.
    PgResult PgConnection::script (const char* sql)
    {
        return run (true, sql, {}, nullptr);
    }

    bool PgConnection::isBroken() const
    {
        // PQstatus tells what libpq has noticed so far and sends nothing, so a link that has just
        // died may still look fine until the next query.
        return connection == nullptr || PQstatus (connection) != CONNECTION_OK;
    }

    bool PgConnection::lostWith (const PgResult& failed) const
    {
        // Errors libpq makes itself carry no SQLSTATE; class 08 is a connection
        // exception and 57P an operator stopping the server. QV001 marks a result this
        // client refused.
        const auto state = failed.state();

        // Must come before isBroken: abandon has closed the connection in this case too, and the
        // result would otherwise pass for a lost server.
        if (state == "QV001")
            return false;

        return isBroken() || state.isEmpty() || state.startsWith ("08") || state.startsWith ("57P");
    }

    juce::String PgConnection::lastError() const
    {
        // After abandon the libpq message is gone with the connection, and its stored reason
        // answers instead.
        return connection != nullptr ? trimmedMessage (PQerrorMessage (connection)) : closedReason;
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

            // Backslashes are doubled first; the other way round, those added before the quotes
            // would be doubled as well. The text a"b\c becomes "a\"b\\c". The quotes keep commas,
            // braces, empty texts and the word NULL as plain content.
            out << "\"" << values[i].replace ("\\", "\\\\").replace ("\"", "\\\"") << "\"";
        }

        out << "}";
        return out.toUTF8();
    }

    // Numbers need no quoting: 1 and -2 give {1,-2}, and an empty list gives {}, an array without
    // elements.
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
