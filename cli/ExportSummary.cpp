// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — counting groups, credentials and renewal dates of an export document.
#include "cli/ExportSummary.h"
#include "cli/Reporter.h"

namespace
{
    // Counts an export's groups, credentials and renewal dates, either from the XML tree about to
    // be reported or from the groups the import's reader produced, and puts the totals into words.
    // Both ways fill the same structure, so export and import share one wording.
    template <typename Visit>
    void forChildrenNamed (const juce::XmlElement& parent, const char* name, Visit&& visit)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName() == name)
                visit (*child);
    }
}

ExportSummary summariseExport (const juce::XmlElement& root)
{
    ExportSummary summary;

    // Only direct children are visited at each level, so a credential outside a group, or a
    // renewal outside a credential, is not counted.
    forChildrenNamed (root, "group", [&] (const juce::XmlElement& group) {
        ++summary.groups;

        forChildrenNamed (group, "credential", [&] (const juce::XmlElement& credential) {
            ++summary.credentials;
            forChildrenNamed (credential, "renewal", [&] (const juce::XmlElement&) { ++summary.renewals; });
        });
    });

    return summary;
}

ExportSummary summariseExport (const std::vector<ExportGroup>& groups)
{
    ExportSummary summary;

    for (const auto& group : groups)
    {
        ++summary.groups;

        for (const auto& credential : group.credentials)
        {
            ++summary.credentials;
            // Adds up over all credentials: two with 3 and 0 dates give 3 renewals.
            summary.renewals += credential.renewalDates.size();
        }
    }

    return summary;
}

juce::String describeSummary (const ExportSummary& summary)
{
    // Each count picks its own singular or plural, so 1 and 2 can stand in one sentence.
    return countOf (summary.groups, "group", "groups") + ", "
         + countOf (summary.credentials, "credential", "credentials") + " and "
         + countOf (summary.renewals, "renewal date", "renewal dates");
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
