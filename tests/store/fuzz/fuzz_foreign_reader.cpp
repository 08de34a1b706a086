// Quorvel — libFuzzer target: one reader of another program's export (FUZZ_FORMAT), then the import's plan.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/quorvel.h"
#include "store/onboard/ForeignPlan.h"
#include "store/onboard/ForeignReaders.h"
#include "store/onboard/HostFromUrl.h"
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto read = readForeignText (ForeignFormat::FUZZ_FORMAT, reinterpret_cast<const char*> (data), size);

    if (read.failed())
    {
        // A refused file gives nothing, and says why.
        check (read.entries.empty());
        return 0;
    }

    const auto plan = planForeignImport (read.entries, { "Imported", 2, 20 });
    size_t taken = 0;

    for (const auto& group : plan.source.groups)
    {
        check (group.title.isNotEmpty());
        check (! group.credentials.empty());

        for (const auto& credential : group.credentials)
        {
            // Every host taken is one the rule gives back unchanged, and fits the generation.
            check (credential.host.isNotEmpty() && credential.account.isNotEmpty());
            check (hostFromUrl ("https://" + credential.host) == credential.host);
            check (credential.host.getNumBytesAsUTF8() <= (size_t) max_host_account_bytes);
            check (credential.account.getNumBytesAsUTF8() <= (size_t) max_host_account_bytes);
            check (credential.complexity == 2 && credential.length == 20 && credential.renewals.empty());
            ++taken;
        }
    }

    check ((int) taken + plan.skippedTotal() == plan.entries);
    check (plan.entries == (int) read.entries.size());
    check (plan.withPassword <= (int) taken);
    return 0;
}
