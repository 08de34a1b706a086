// Quorvel — what a row pulled from the server must be before the store takes it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/RowRules.h"
#include "core/quorvel.h"
#include "store/StrictUtf8.h"
#include <limits>

namespace server_sync
{
    // The checks and readers below address these columns by number: in a group row, deleted is
    // column 6 and deleted_at is column 7. Adding or moving a column here means changing
    // problemWithGroups, its type list for hasColumns, and readGroups in step.
    const char* const groupColumns = "uuid, recorded, changed, title, notes, icon_id, deleted, deleted_at";
    const char* const credentialColumns = "uuid, group_uuid, recorded, changed, host, account, complexity, length, deleted, deleted_at";
    // The seventh column is computed: a date without a placed value gets its recording time in
    // thousandths of a millisecond, so a row recorded at 1500 is read with place 1500000.
    const char* const renewalColumns = "uuid, credential_uuid, rdate, recorded, deleted, deleted_at, COALESCE (placed, recorded * 1000)";

    namespace
    {
        // Longer than anything the editors take, short enough to keep a hostile server's
        // rows small.
        constexpr size_t maxTitleBytes = 1024, maxNotesBytes = 64 * 1024, maxIconBytes = 256, maxIdentityBytes = 64;

        /** Checks one row's columns in turn; the first problem is kept. */
        class RowCheck
        {
        public:
            RowCheck (const PgResult& r, int i, const char* w) : result (r), row (i), what (w) {}

            juce::String problem;

            // Reads the column that deletion() noted, so deletion() has to run first. Until then
            // deletedColumn is 0, which is the identity.
            bool live() const { return ! result.flag (row, deletedColumn); }

            // Accepts 1 to 64 bytes of ASCII letters, digits, '-' and '_'. Null and empty values
            // are refused.
            void identity (int column, const char* name)
            {
                const auto value = result.bytes (row, column);
                bool fine = ! result.isNull (row, column) && ! value.empty() && value.size() <= maxIdentityBytes;

                // The bound of 0x80 is needed besides the letter test: a byte such as 0xE9, taken
                // alone as a character, may count as a letter.
                for (auto c : value)
                    fine = fine && (juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) (unsigned char) c) || c == '-' || c == '_')
                        && (unsigned char) c < 0x80;

                if (! fine)
                    fail (juce::String (name) + " is not an identity");
            }

            // Both bounds are included. The value is read as a number only once the null and
            // integer tests have passed, since the condition stops at its first true part.
            void integer (int column, const char* name, juce::int64 low, juce::int64 high)
            {
                if (result.isNull (row, column) || ! result.isInteger (row, column) || result.number (row, column) < low
                    || result.number (row, column) > high)
                    fail (juce::String (name) + " is missing or out of range");
            }

            // The limit counts bytes, not characters, and is tested before the UTF-8 scan, so an
            // overlong value is refused without being scanned.
            void text (int column, const char* name, size_t maxBytes, bool mayBeEmpty = true)
            {
                const auto value = result.bytes (row, column);

                if (result.isNull (row, column))
                    fail (juce::String (name) + " is missing");
                else if (value.size() > maxBytes)
                    fail (juce::String (name) + " is longer than " + juce::String ((juce::int64) maxBytes) + " bytes");
                else if (! isStrictUtf8 (value.data(), value.size()))
                    fail (juce::String (name) + " is not UTF-8 text");
                else if (value.empty() && ! mayBeEmpty)
                    fail (juce::String (name) + " is empty");
            }

            // Takes the deletion time to be the column right after the flag. A time is demanded of
            // a deleted row only; a live row may have null there.
            void deletion (int flagColumn)
            {
                deletedColumn = flagColumn;
                const auto flag = result.bytes (row, flagColumn);

                if (result.isNull (row, flagColumn) || (flag != "t" && flag != "f"))
                    fail ("the deletion mark is missing");
                else if (! live())
                    integer (flagColumn + 1, "the deletion time", 0, std::numeric_limits<juce::int64>::max());
            }

        private:
            // The checks run on after a failure, so a later reason must not replace the first.
            // Rows are counted from one in the message: index 0 is "row 1".
            void fail (const juce::String& reason)
            {
                if (problem.isEmpty())
                    problem = "a " + juce::String (what) + " of the server's (row " + juce::String (row + 1) + "): " + reason;
            }

            const PgResult& result;
            const int row;
            const char* what;
            int deletedColumn = 0;
        };

        constexpr juce::int64 anyTime = std::numeric_limits<juce::int64>::max();

        juce::String wrongShape (const char* table)
        {
            return "the server's " + juce::String (table) + " do not have the columns this version of Quorvel reads";
        }
    }

    juce::String problemWithGroups (const PgResult& r)
    {
        using namespace pg_type;

        // The column types are compared before any row is looked at, so the fixed column numbers
        // used below are valid. A result with the right columns and no rows passes.
        if (! r.hasColumns ({ text, int8, int8, text, text, text, boolean, int8 }))
            return wrongShape ("groups");

        for (int i = 0; i < r.rows(); ++i)
        {
            RowCheck check (r, i, "group");
            check.identity (0, "its identity");
            check.deletion (6);

            if (check.live())
            {
                check.integer (1, "its recording time", 0, anyTime);
                check.integer (2, "its change time", 0, anyTime);
                check.text (3, "its title", maxTitleBytes);
                check.text (4, "its notes", maxNotesBytes);
                check.text (5, "its icon", maxIconBytes);
            }

            if (check.problem.isNotEmpty())
                return check.problem;
        }

        return {};
    }

    juce::String problemWithCredentials (const PgResult& r)
    {
        using namespace pg_type;

        if (! r.hasColumns ({ text, text, int8, int8, text, text, int4, int4, boolean, int8 }))
            return wrongShape ("credentials");

        for (int i = 0; i < r.rows(); ++i)
        {
            RowCheck check (r, i, "credential");
            check.identity (0, "its identity");
            check.deletion (8);

            // A deleted row is held to its identity and deletion mark alone. pushDeletions stores
            // a credential the server never had with empty texts and complexity and length 0,
            // which the ranges below would refuse.
            if (check.live())
            {
                check.identity (1, "its group");
                check.integer (2, "its recording time", 0, anyTime);
                check.integer (3, "its change time", 0, anyTime);
                check.text (4, "its host", (size_t) max_host_account_bytes);
                check.text (5, "its account", (size_t) max_host_account_bytes);
                check.integer (6, "its complexity", 1, 3);
                check.integer (7, "its length", 1, 64);
            }

            if (check.problem.isNotEmpty())
                return check.problem;
        }

        return {};
    }

    juce::String problemWithRenewals (const PgResult& r)
    {
        using namespace pg_type;

        if (! r.hasColumns ({ text, text, text, int8, boolean, int8, int8 }))
            return wrongShape ("renewal dates");

        for (int i = 0; i < r.rows(); ++i)
        {
            RowCheck check (r, i, "renewal date");
            check.identity (0, "its identity");
            check.deletion (4);

            if (check.live())
            {
                check.identity (1, "its credential");
                check.text (2, "its date", (size_t) max_host_account_bytes, false);
                check.integer (3, "its recording time", 0, anyTime);
                // The full 64-bit range is allowed, negative places included, so this asks no more
                // than an integer that is not null.
                check.integer (6, "its place", std::numeric_limits<juce::int64>::min(), anyTime);
            }

            if (check.problem.isNotEmpty())
                return check.problem;
        }

        return {};
    }
}
