// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/StoreStartup.h"
#include <cstdio>
#include <cstdlib>

std::unique_ptr<qobj_db> openStoreOrExit (const juce::File& file)
{
    auto store = std::make_unique<qobj_db>();
    const auto opened = store->open (file);

    if (opened.failed())
    {
        std::fprintf (stderr, "Quorvel: %s\n", opened.getErrorMessage().toRawUTF8());
        std::fflush (stderr);
        // std::exit() does not return, so callers get a store only after open() has succeeded and
        // need no check of their own.
        std::exit (1);
    }

    return store;
}
