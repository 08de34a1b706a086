// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — what an export document holds, counted the way the import reads it.
#pragma once

#include "store/ExportFileReader.h"
#include <juce_core/juce_core.h>

struct ExportSummary
{
    int groups = 0;
    int credentials = 0;
    int renewals = 0;
};

/** Counts the root's "group" children, their "credential" children and those's
    "renewal" children; names compare exactly, as the import compares them.
*/
ExportSummary summariseExport (const juce::XmlElement& root);

/** The same counts of what the import's reader took from a file. */
ExportSummary summariseExport (const std::vector<ExportGroup>& groups);

/** "2 groups, 3 credentials and 1 renewal date" */
juce::String describeSummary (const ExportSummary& summary);

/** A path from the command line, relative to the working folder unless absolute. */
juce::File fileFromArgument (const juce::String& path);
