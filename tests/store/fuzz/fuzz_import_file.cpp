// Quorvel — libFuzzer target: the whole import, zlib stream to database rows, into a store of its own.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/fuzz/fuzz_input.h"
#include "store/ImportFile.h"
#include <cstdlib>

namespace
{
    struct Fixture
    {
        Fixture()
        {
            folder.createDirectory();

            if (store.open (folder.getChildFile ("fuzz.quorvel")).failed())
                std::abort();

            // Nothing here has to survive a crash: no waiting for the disk at every commit.
            store.execute ("PRAGMA synchronous = OFF");
            store.execute ("PRAGMA journal_mode = MEMORY");
        }

        ~Fixture()
        {
            folder.deleteRecursively();
        }

        juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("quorvel_fuzz_import", "") };
        juce::File input { folder.getChildFile ("input.quorvel_export") };
        qobj_db store;
    };

    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;

    const auto file = exportFileFromFuzzInput (data, size);
    check (fixture.input.replaceWithData (file.getData(), file.getSize()));

    const int groupsBefore = fixture.store.countGroups();
    const auto result = importFile (fixture.store, fixture.input);

    check (! fixture.store.isInTransaction());

    if (result.failed())
    {
        // Nothing in a file can make the database fail; a refused file adds nothing.
        check (result.kind != ImportResult::Kind::databaseFailed);
        check (fixture.store.countGroups() == groupsBefore);
        check (result.getErrorMessage().startsWith ("Nothing was imported: "));
    }
    else
    {
        check (fixture.store.execute ("DELETE FROM RENEWAL_HISTORY; DELETE FROM CREDENTIAL; DELETE FROM CGROUP WHERE GID > 6"));
    }

    return 0;
}
