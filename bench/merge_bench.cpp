// Quorvel bench — merging an export of 10,000 credentials with 100,000 renewal dates into a store that holds most of them.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Database.h"
#include "store/DbScope.h"
#include "store/ExportFile.h"
#include "store/ImportFile.h"
#include "store/MergeImport.h"
#include "bench/bench_group.h"
#include <chrono>
#include <cstdio>

namespace
{
    constexpr int credentialCount = 10000;
    constexpr int datesEach = 10;
    constexpr double targetMilliseconds = 2000.0;

    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    juce::String dateFor (int k)
    {
        return juce::String (2010 + k) + "-05-01";
    }

    /** The whole collection, or (partial) the store of a machine that misses every
        twentieth credential and the last date of every tenth.
    */
    juce::int64 fill (qobj_db& store, bool partial)
    {
        return fillBenchGroup (store, credentialCount, [partial] (const db_scope& credential, int i) {
            const int dates = partial && i % 10 == 0 ? datesEach - 1 : datesEach;

            for (int k = 0; k < dates; ++k)
                credential.insertRenewal (dateFor (k));
        });
    }

    /** The partial store also lost every twentieth credential (its dates stay behind, as
        deleting a credential leaves them). */
    void dropSome (qobj_db& store)
    {
        store.execute ("DELETE FROM CREDENTIAL WHERE CID % 20 = 0");
    }

    void report (const char* label, std::chrono::steady_clock::time_point start, const MergeResult& result)
    {
        const auto ms = millisecondsSince (start);
        std::printf ("%-52s %8.1f ms (%.2f of the %.0f ms target) %s\n", label, ms, ms / targetMilliseconds,
                     targetMilliseconds,
                     result.wasOk() ? describeMergeSummary (result.summary).toRawUTF8() : result.getErrorMessage().toRawUTF8());
    }
}

int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quorvel_merge_bench", "");
    folder.createDirectory();

    {
        qobj_db source;

        if (source.open (folder.getChildFile ("source.quorvel")).failed())
        {
            std::fprintf (stderr, "cannot open the benchmark database in %s\n", folder.getFullPathName().toRawUTF8());
            return 1;
        }

        fill (source, false);
        const auto exportFile = folder.getChildFile ("all.quorvel_export");
        exportAllToFile (source, exportFile);
        std::printf ("export file: %d credentials, %d renewal dates, %lld bytes\n", credentialCount,
                     credentialCount * datesEach, (long long) exportFile.getSize());

        // A store made before identities existed: the first merge also gives every row one.
        {
            qobj_db target;
            target.open (folder.getChildFile ("target.quorvel"));
            fill (target, true);
            dropSome (target);

            for (const auto* name : { "first merge (identities given to 95,000 rows)", "the same file again (nothing to add)" })
            {
                const auto start = std::chrono::steady_clock::now();
                const auto merged = mergeExportFile (target, exportFile);
                report (name, start, merged);
            }
        }

        // The same store file merged in, identities and times on both sides.
        {
            qobj_db other;
            other.open (folder.getChildFile ("other.quorvel"));
            fill (other, true);
            dropSome (other);
            const auto start = std::chrono::steady_clock::now();
            const auto merged = mergeStoreFile (other, folder.getChildFile ("source.quorvel"));
            report ("store file into a store (identities both sides)", start, merged);
        }

        // For comparison: the plain import, which adds everything again.
        {
            qobj_db fresh;
            fresh.open (folder.getChildFile ("plain.quorvel"));
            fill (fresh, true);
            dropSome (fresh);
            const auto start = std::chrono::steady_clock::now();
            const auto imported = importFile (fresh, exportFile);
            std::printf ("%-52s %8.1f ms (%s)\n", "plain import of the same file", millisecondsSince (start),
                         imported.wasOk() ? "ok" : imported.getErrorMessage().toRawUTF8());
        }
    }

    folder.deleteRecursively();
    return 0;
}
