// SPDX-License-Identifier: GPL-3.0-or-later
// Times what a large collection costs the store: exporting and importing 10,000
// credentials with three renewal dates each, exporting one group of 100,000
// credentials, and reading the last row of a 10,000-credential group the way the
// credentials table paints a cell.
#include "store/Database.h"
#include "store/DbScope.h"
#include "store/ExportFile.h"
#include "store/ImportFile.h"
#include "store/ExportFileReader.h"
#include "bench/bench_group.h"
#include <chrono>
#include <cstdio>

namespace
{
    // Also scales up the row-by-row sample and gives the index of the last row, 9,999.
    constexpr int credentialCount = 10000;

    // An export that builds its text with a cost per credential growing with the group
    // (appending to a long child list) takes about a minute here; the goal is a second.
    constexpr int largeGroupCount = 100000;
    // Decides between "met" and "MISSED" in the printed line; the exit status does not depend on
    // it.
    constexpr double largeGroupGoalMs = 1000.0;

    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    // The callback gives each new credential three dates, 30,000 in all. The returned group id is
    // what the export and the row reads below work on.
    juce::int64 fillGroup (qobj_db& store)
    {
        return fillBenchGroup (store, credentialCount, [] (const db_scope& credential, int) {
            for (auto* date : { "2016-05-01", "2017-05-01", "2018-05-01" })
                credential.insertRenewal (date);
        });
    }

    /** The per-credential count/row/date queries, for comparison with the export's
        two whole-group queries; run over the first `limit` credentials only.
    */
    int rowByRowRead (qobj_db& store, juce::int64 gid, int limit)
    {
        const db_scope groupScope (&store, gid);
        int dates = 0;

        // The loop condition asks for the count again on every pass, so that query is part of the
        // cost being timed, once per credential. The inner loop does the same with countRenewals.
        for (int i = 0; i < juce::jmin (limit, groupScope.countCredentialsInGroup()); ++i)
        {
            credential_record credential;

            if (groupScope.credentialAt (i, credential))
            {
                const db_scope credentialScope (&store, credential.CID);

                for (int j = 0; j < credentialScope.countRenewals(); ++j)
                    dates += credentialScope.renewalAt (j).isNotEmpty() ? 1 : 0;
            }
        }

        // 500 credentials with three dates each give 1,500.
        return dates;
    }
}

int main()
{
    // A folder name not yet in use, so the recursive delete at the end removes nothing but this
    // run's files.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quorvel_store_bench", "");
    folder.createDirectory();

    {
        // The stores live inside this block so that they are destroyed before the folder holding
        // their files is deleted.
        qobj_db store;

        if (store.open (folder.getChildFile ("source.quorvel")).failed())
        {
            std::fprintf (stderr, "cannot open the benchmark database in %s\n", folder.getFullPathName().toRawUTF8());
            return 1;
        }

        auto start = std::chrono::steady_clock::now();
        // The fill is timed as a whole, including the creation of the group.
        const auto gid = fillGroup (store);
        std::printf ("fill: %d credentials, 3 dates each, one transaction: %8.1f ms\n", credentialCount, millisecondsSince (start));

        const auto exportFile = folder.getChildFile ("bench.quorvel_export");
        start = std::chrono::steady_clock::now();
        exportGroupToFile (store, gid, exportFile);
        std::printf ("export of the group:                                %8.1f ms (%lld bytes)\n",
                     millisecondsSince (start), (long long) exportFile.getSize());

        {
            // Goes into the same store as a second group, so the export has to pick out its own
            // 100,000 credentials from 110,000. The clock is restarted after the fill, which keeps
            // the fill out of the export's figure.
            const auto largeGid = fillBenchGroup (store, largeGroupCount, [] (const db_scope& credential, int) {
                credential.insertRenewal ("2019-05-01");
            });
            const auto largeFile = folder.getChildFile ("large.quorvel_export");
            start = std::chrono::steady_clock::now();
            exportGroupToFile (store, largeGid, largeFile);
            // Taken once, so that the printed time and the verdict on the goal rest on the same
            // number.
            const auto took = millisecondsSince (start);
            std::printf ("export of a group of %d credentials:           %8.1f ms (%lld bytes; goal under %.0f ms: %s)\n",
                         largeGroupCount, took, (long long) largeFile.getSize(), largeGroupGoalMs,
                         took < largeGroupGoalMs ? "met" : "MISSED");
            largeFile.deleteFile();
        }

        const int sample = 500;
        start = std::chrono::steady_clock::now();
        rowByRowRead (store, gid, sample);
        const auto rowByRow = millisecondsSince (start);
        // Scales the sample in proportion: 40 ms for 500 credentials is reported as at least 800
        // ms for 10,000. It is a lower bound where later rows cost more to reach than the first
        // 500.
        std::printf ("row-by-row read of the first %d credentials:       %8.1f ms (all %d: at least %.0f ms)\n",
                     sample, rowByRow, credentialCount, rowByRow * credentialCount / sample);

        qobj_db target;
        // A new database, so the import adds the group to an empty store rather than beside the
        // original.
        target.open (folder.getChildFile ("target.quorvel"));
        start = std::chrono::steady_clock::now();
        const auto imported = importFile (target, exportFile);
        std::printf ("import of the file:                                 %8.1f ms (%s)\n", millisecondsSince (start),
                     imported.wasOk() ? "ok" : imported.getErrorMessage().toRawUTF8());

        // Files near the size limit made to be slow: a parser that rescans an unfinished
        // token, or appends quadratically, takes minutes here instead of seconds.
        const auto text = [] (const std::string& head, const std::string& piece, const std::string& tail) {
            // Repeats whole pieces between head and tail, so an entity or a tag is never cut in
            // half and the slow input stays well formed unless the tail itself breaks it. The 64
            // bytes held back keep the finished text below maxImportTextSize, so it is the parser
            // that gets measured and not the refusal of an oversized file.
            std::string t = head;
            const auto room = maxImportTextSize - head.size() - tail.size() - 64;

            while (t.size() + piece.size() <= room)
                t += piece;

            return t + tail;
        };

        // All the texts are built here, before any clock starts, so building them is not part of
        // the figures. They stay in memory together until the block ends.
        const struct
        {
            const char* label;
            std::string text;
        } hostile[] = {
            { "one title of ~64 MiB", text ("<r><group TITLE=\"", "0123456789abcdef", "\"/></r>") },
            { "one title of 13 M &amp;", text ("<r><group TITLE=\"", "&amp;", "\"/></r>") },
            { "one comment of ~64 MiB", text ("<r><!--", "0123456789abcdef", "--></r>") },
            { "1.28 M &amp; in a title (9 KB)", "<r><group TITLE=\"" + std::string() + [] { std::string s; for (int i = 0; i < 1280000; ++i) s += "&amp;"; return s; }() + "\"/></r>" },
            { "refused at the end: junk", text ("<r>", "<!-- 0123456789 -->", "</r>junk") },
            { "~64 MiB of empty groups", text ("<r>", "<group/>", "</r>") },
            { "~64 MiB of renewal dates", text ("<r><group><credential>", "<renewal DATE=\"\"/>", "</credential></group></r>") },
        };

        for (const auto& h : hostile)
        {
            const auto file = folder.getChildFile ("hostile.quorvel_export");
            {
                juce::FileOutputStream out (file);
                // JUCE opens an existing file for appending. Without the rewind and truncate, the
                // second case would be written behind the first one's data, since all cases share
                // one file name.
                out.setPosition (0);
                out.truncate();
                // Declared after out, so it is destroyed first and writes its remaining compressed
                // bytes while the file is still open. The block has to end before the file is
                // read, or the stream would be incomplete.
                juce::GZIPCompressorOutputStream zip (out, 9);
                zip.write (h.text.data(), h.text.size());
            }

            // Reading alone, then the whole import with the storing.
            std::vector<ExportGroup> groups;
            start = std::chrono::steady_clock::now();
            readExportFile (file, maxImportTextSize, groups);
            const auto reading = millisecondsSince (start);
            // Drops the groups just read before importFile goes through the same file again.
            groups = {};

            qobj_db fresh;
            // Removes the previous case's database, which was closed when its fresh went out of
            // scope, so each import starts with an empty store.
            folder.getChildFile ("hostile.quorvel").deleteFile();
            fresh.open (folder.getChildFile ("hostile.quorvel"));
            start = std::chrono::steady_clock::now();
            const auto result = importFile (fresh, file);
            // An import error is printed in place of "ok" and the loop carries on, since a refusal
            // is an outcome to be timed too.
            std::printf ("%-32s read %8.1f ms, import %9.1f ms (%s)\n", h.label, reading, millisecondsSince (start),
                         result.wasOk() ? "ok" : result.getErrorMessage().toRawUTF8());
        }

        const db_scope groupScope (&store, gid);
        const int repeats = 200;
        const struct
        {
            const char* label;
            // Zero-based, as credentialAt takes it.
            int position;
        } rows[] = { { "first", 0 }, { "last", credentialCount - 1 } };

        for (const auto& row : rows)
        {
            start = std::chrono::steady_clock::now();

            // One lookup is too short to time well, so 200 are timed together and the printed
            // figure is their average.
            for (int r = 0; r < repeats; ++r)
            {
                credential_record credential;
                groupScope.credentialAt (row.position, credential);
                // Needs the CID that credentialAt has just filled in, so the two calls cannot
                // change places.
                db_scope (&store, credential.CID).latestRenewal();
            }

            std::printf ("credentialAt + latestRenewal, %-5s row of %d:   %8.3f ms per row\n",
                         row.label, credentialCount, millisecondsSince (start) / repeats);
        }
    }

    // Runs once the block above has closed the databases.
    folder.deleteRecursively();
    return 0;
}
