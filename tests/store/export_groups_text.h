// Quorvel — what an export reader read, as one line of text, for comparing two reads.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/ExportFileReader.h"
#include <string>
#include <vector>

/** Everything read, in one line: groups [icon|title|notes], credentials
    (host|account|length|complexity), renewal dates <date>.
*/
inline std::string describe (const std::vector<ExportGroup>& groups)
{
    std::string out;

    for (const auto& g : groups)
    {
        out += "[" + g.iconId.toStdString() + "|" + g.title.toStdString() + "|" + g.notes.toStdString() + "]";

        for (const auto& c : g.credentials)
        {
            out += "(" + c.host.toStdString() + "|" + c.account.toStdString() + "|" + std::to_string (c.length)
                 + "|" + std::to_string (c.complexity) + ")";

            for (const auto& d : c.renewalDates)
                out += "<" + d.toStdString() + ">";
        }
    }

    return out;
}
