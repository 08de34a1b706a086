// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <sqlite3.h>
#include <memory>

/** Small helpers shared by the store operations: an owning statement handle that
    finalizes on every path out of an operation, binding and column reading.
*/
namespace store_detail
{
    struct StatementFinalizer
    {
        void operator() (sqlite3_stmt* statement) const noexcept { sqlite3_finalize (statement); }
    };

    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

    /** Compiles directly on the connection; null for a closed store or a bad statement. */
    inline Statement compile (sqlite3* connection, const juce::String& sql)
    {
        if (connection == nullptr)
            return {};

        sqlite3_stmt* statement = nullptr;

        if (sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
        {
            sqlite3_finalize (statement);
            return {};
        }

        return Statement (statement);
    }

    /** Binds the exact UTF-8 bytes; an empty string stays empty text rather than NULL. */
    inline bool bindText (sqlite3_stmt* statement, int index, const juce::String& text)
    {
        return sqlite3_bind_text (statement, index, text.toRawUTF8(),
                                  (int) text.getNumBytesAsUTF8(), SQLITE_TRANSIENT)
            == SQLITE_OK;
    }

    inline bool bindInt (sqlite3_stmt* statement, int index, juce::int64 value)
    {
        return sqlite3_bind_int64 (statement, index, (sqlite3_int64) value) == SQLITE_OK;
    }

    inline juce::String columnText (sqlite3_stmt* statement, int column)
    {
        auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));

        if (text == nullptr)
            return {};

        return juce::String::fromUTF8 (text, sqlite3_column_bytes (statement, column));
    }

    inline juce::int64 columnInt (sqlite3_stmt* statement, int column)
    {
        return (juce::int64) sqlite3_column_int64 (statement, column);
    }

    /** A write counts as done only when stepping reports SQLITE_DONE. */
    inline bool stepDone (sqlite3_stmt* statement)
    {
        return statement != nullptr && sqlite3_step (statement) == SQLITE_DONE;
    }
}
