// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sqlite3.h>
#include <zlib.h>
#include <cstdlib>
#if defined(_WIN32)
#include <direct.h>
#endif
#include <string>
#include <vector>

/** A fresh folder under the system temporary folder, removed with everything in it. */
struct TempFolder
{
    // mkdtemp picks and creates the folder in one step: test processes run in parallel
    // and a "non-existent" name can be taken by another one before it is created.
    TempFolder() : folder (makeFolder()) {}

    static juce::File makeFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("quorvel_store_test_XXXXXX")
                           .getFullPathName()
                           .toStdString();
#if defined(_WIN32)
        // No mkdtemp: _mkdir refuses a name that exists, so a taken one is simply tried again.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            auto name = pattern;
            name.replace (name.size() - 6, 6, juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).toStdString());

            if (_mkdir (name.c_str()) == 0)
                return juce::File (name);
        }
        ADD_FAILURE() << "cannot create a temporary folder";
        return {};
#else
        if (mkdtemp (pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot create a temporary folder";
        return juce::File (pattern);
#endif
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

/** Points HOME at a temporary folder for the life of the object. */
struct ScopedHome
{
    ScopedHome()
    {
        if (const char* old = std::getenv ("HOME"))
        {
            hadHome = true;
            oldHome = old;
        }

        setHome (home.folder.getFullPathName().toStdString());
    }

    ~ScopedHome() { setHome (hadHome ? oldHome : std::string()); }

    // An empty value removes the variable.
    static void setHome (const std::string& value)
    {
#if defined(_WIN32)
        _putenv_s ("HOME", value.c_str());
#else
        if (value.empty())
            unsetenv ("HOME");
        else
            setenv ("HOME", value.c_str(), 1);
#endif
    }

    TempFolder home;
    bool hadHome = false;
    std::string oldHome;
};

/** Reads a database file through its own SQLite connection, independent of the
    store under test. NULL cells come back as "<NULL>".
*/
struct RawDb
{
    explicit RawDb (const juce::File& file)
    {
        if (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "raw open failed: " << sqlite3_errmsg (db);
    }

    ~RawDb() { sqlite3_close_v2 (db); }

    std::vector<std::vector<std::string>> rows (const std::string& sql) const
    {
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* statement = nullptr;

        if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        {
            ADD_FAILURE() << "raw prepare failed: " << sql << ": " << sqlite3_errmsg (db);
            return result;
        }

        while (sqlite3_step (statement) == SQLITE_ROW)
        {
            std::vector<std::string> row;

            for (int c = 0; c < sqlite3_column_count (statement); ++c)
            {
                auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, c));
                row.push_back (text == nullptr ? "<NULL>" : std::string (text, (size_t) sqlite3_column_bytes (statement, c)));
            }

            result.push_back (row);
        }

        sqlite3_finalize (statement);
        return result;
    }

    std::string value (const std::string& sql) const
    {
        auto r = rows (sql);
        return r.empty() || r[0].empty() ? std::string ("<no row>") : r[0][0];
    }

    long long number (const std::string& sql) const { return std::stoll (value (sql)); }

    void exec (const std::string& sql) const
    {
        char* error = nullptr;

        if (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << "raw exec failed: " << sql << ": " << (error != nullptr ? error : "");

        sqlite3_free (error);
    }

    sqlite3* db = nullptr;
};

/** zlib's one-shot inflate over a whole file, independent of the code under test. */
inline std::string inflateFile (const juce::File& file)
{
    juce::MemoryBlock compressed;
    file.loadFileAsData (compressed);

    z_stream stream {};
    inflateInit (&stream);
    stream.next_in = static_cast<Bytef*> (compressed.getData());
    stream.avail_in = (uInt) compressed.getSize();

    std::string out;
    char buffer[16384];
    int rc = Z_OK;

    while (rc == Z_OK)
    {
        stream.next_out = reinterpret_cast<Bytef*> (buffer);
        stream.avail_out = sizeof (buffer);
        rc = inflate (&stream, Z_NO_FLUSH);
        out.append (buffer, sizeof (buffer) - stream.avail_out);
    }

    inflateEnd (&stream);
    EXPECT_EQ (rc, Z_STREAM_END) << "not a complete zlib stream: " << file.getFullPathName();
    return out;
}

/** zlib-compresses bytes with zlib itself, for hand-made import files. */
inline juce::MemoryBlock deflateBytes (const void* data, size_t size)
{
    uLongf length = compressBound ((uLong) size);
    juce::MemoryBlock out (length);
    compress2 (static_cast<Bytef*> (out.getData()), &length, static_cast<const Bytef*> (data), (uLong) size, 9);
    out.setSize (length);
    return out;
}

inline juce::MemoryBlock deflateText (const std::string& text)
{
    return deflateBytes (text.data(), text.size());
}
