// SPDX-License-Identifier: GPL-3.0-or-later
// Time to paint the credentials table (every visible row) at the top and at the
// bottom of a 10,000-credential group with 100,000 renewal dates, against the
// per-cell queries the table would make without its row cache.
#include <juce_gui_extra/juce_gui_extra.h>
#include "app/view/CredentialsTable.h"
#include "bench/bench_group.h"
#include "app/style/LookAndFeel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int credentialCount = 10000;
    constexpr int datesPerCredential = 10;
    // A median paint at or above this, at either end of the list, makes the program return 1.
    constexpr double frameBudgetMs = 16.0;

    double timeMs (const std::function<void()>& f)
    {
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty.
    // An even count gives the upper of the two middle values: 50 samples give index 25.
    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }

    juce::int64 fillGroup (qobj_db& store)
    {
        // Credential i gets one date in each year from 2010 to 2019. The month is 1 + i % 9, which
        // stays a single digit and so fits behind the literal 0: i = 13 gives 2010-05-15 to
        // 2019-05-15.
        return fillBenchGroup (store, credentialCount, [] (const db_scope& credential, int i) {
            for (int d = 0; d < datesPerCredential; ++d)
                credential.insertRenewal (juce::String (2010 + d) + "-0" + juce::String (1 + i % 9) + "-15");
        });
    }

    /** What one paint costs without the cache: a row read and a latest date per cell. */
    double perCellQueries (qobj_db& store, juce::int64 gid, int firstRow, int rows)
    {
        return timeMs ([&] {
            const db_scope scope (&store, gid);

            for (int row = firstRow; row < firstRow + rows; ++row)
            {
                // The row is read again for each of the four columns, since that repetition is the
                // cost being measured.
                for (int column = 0; column < 4; ++column)
                {
                    credential_record credential;

                    if (scope.credentialAt (row, credential))
                        db_scope (&store, credential.CID).latestRenewal();
                }
            }
        });
    }
}

int main()
{
    // A folder name not in use yet, so a run cannot touch existing files and the deletion at the
    // end removes nothing but its own.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quorvel_lists_bench", "");
    folder.createDirectory();
    int status = 0;

    {
        // Declared first in this block and so destroyed last: JUCE stays initialised for as long
        // as the look-and-feel, the store and the table exist.
        juce::ScopedJuceInitialiser_GUI gui;
        quorvel_laf laf;
        juce::LookAndFeel::setDefaultLookAndFeel (&laf);

        qobj_db store;

        if (store.open (folder.getChildFile ("bench.quorvel")).failed())
        {
            std::fprintf (stderr, "cannot open the benchmark database in %s\n", folder.getFullPathName().toRawUTF8());
            return 1;
        }

        double fillMs = 0;
        juce::int64 gid = 0;
        fillMs = timeMs ([&] { gid = fillGroup (store); });
        std::printf ("fill: %d credentials, %d renewal dates:            %9.1f ms\n",
                     credentialCount, credentialCount * datesPerCredential, fillMs);

        {
            // The inner block ends the table's life before the default look-and-feel is taken away
            // below.
            qcmp_CredentialsTable table (store);
            table.setSize (792, 550);   // the table pane of the 1000 x 600 window

            std::vector<double> loads;

            // The row count is asked for inside the timed part, so any work that setGroup puts off
            // until then is counted too.
            for (int i = 0; i < 5; ++i)
                loads.push_back (timeMs ([&] { table.setGroup ((int) gid); table.getNumRows(); }));

            std::printf ("group load (one pass over the group), median of 5: %9.1f ms\n", median (loads));

            auto& list = table.getTable();
            // The division drops a partly shown row and the 1 adds it back: 500 pixels of 22-pixel
            // rows give 22 + 1 = 23.
            const auto visibleRows = list.getViewport()->getHeight() / list.getRowHeight() + 1;
            const int runs = 50;

            struct Place
            {
                const char* name;
                int row;
            };

            for (const auto& place : { Place { "top", 0 }, Place { "bottom", credentialCount - 1 } })
            {
                list.scrollToEnsureRowIsOnscreen (place.row);
                // Probes one pixel below the header. The lookup gives -1 where there is no row,
                // which jmax turns into 0.
                const auto firstVisible = juce::jmax (0, list.getRowContainingPosition (0, list.getHeaderHeight() + 1));
                std::vector<double> paints;

                // Renders the list into an image, so painting can be timed without a window on the
                // screen.
                for (int i = 0; i < runs; ++i)
                    paints.push_back (timeMs ([&] { list.createComponentSnapshot (list.getLocalBounds(), false, 1.0f); }));

                const auto paintMs = median (paints);
                const auto worst = *std::max_element (paints.begin(), paints.end());
                std::printf ("paint at the %-6s (rows %5d..%5d), median of %d: %7.3f ms (worst %.3f ms) %s\n",
                             place.name, firstVisible, firstVisible + visibleRows - 1, runs, paintMs, worst,
                             paintMs < frameBudgetMs ? "under 16 ms" : "OVER 16 ms");
                std::printf ("  the same rows with per-cell store queries:          %9.1f ms\n",
                             perCellQueries (store, gid, firstVisible, visibleRows));

                // Just the median decides; the worst paint is printed for information. The loop
                // goes on, so both places are reported even if the first is over.
                if (paintMs >= frameBudgetMs)
                    status = 1;
            }
        }

        // JUCE keeps a plain pointer to the default look-and-feel, so it has to be cleared before
        // laf goes out of scope.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Placed after the block, so the store object is gone before its file is deleted.
    folder.deleteRecursively();
    return status;
}
