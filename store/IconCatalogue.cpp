// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/IconCatalogue.h"
#include "QuorvelIcons.h"

namespace
{
    // Turns a fixed table of names, identifiers and picker positions into icon entries that point
    // to embedded picture data. The table is converted once, on the first call of iconCatalogue,
    // and both finders search that one array from the start, so table order is also catalogue
    // order.
    struct CatalogueRow
    {
        const char* name;
        const char* id;
        // Rows with 0 are kept out of the numbering, so the positions of the others run from 1 to
        // 21 without a gap.
        int pickerPosition;
        const char* resource;
    };

    // Names and identifiers are unique, since the finders stop at the first match. The identifier
    // in newGroupIconId has to stay in this table, where it belongs to the quorvel_fish row;
    // without it a lookup of the new group icon would come back empty.
    const CatalogueRow rows[] = {
        { "bitcoin", "8fdcd626d", 1, "bitcoin_png" },
        { "cell_phone", "e25588611", 2, "cell_phone_png" },
        { "chat_network", "b0d88b97b", 3, "chat_network_png" },
        { "cloud_connected_computers", "3ffd68998", 4, "cloud_connected_computers_png" },
        { "cloud_network", "b37541ea4", 5, "cloud_network_png" },
        { "confirm", "3ba68c99f", 0, "confirm_png" },
        { "connected_computers", "a81bdaeb8", 6, "connected_computers_png" },
        { "deny", "95a9bfa82", 0, "deny_png" },
        { "firewall", "276f5ce35", 7, "firewall_png" },
        { "quorvel_fish", "e8d162bc4", 8, "quorvel_fish_png" },
        { "internet", "f79f1552d", 9, "internet_png" },
        { "lock", "b1589844b", 10, "lock_png" },
        { "minus", "92fa6b605", 0, "minus_png" },
        { "monitor_lock", "5d2b4a882", 11, "monitor_lock_png" },
        { "personal_connections", "3c70ee7ea", 12, "personal_connections_png" },
        { "plus", "9f836fb2d", 0, "plus_png" },
        { "rack", "d52abae8f", 13, "rack_png" },
        { "refresh", "f202a1429", 0, "refresh_png" },
        { "satellite_dish", "c769a72fc", 14, "satellite_dish_png" },
        { "satellite_to_cloud", "0119a4f90", 15, "satellite_to_cloud_png" },
        { "security_confirm", "539c45a5c", 16, "security_confirm_png" },
        { "security_global", "77dc5c937", 17, "security_global_png" },
        { "settings", "975c199bf", 0, "settings_png" },
        { "shopping", "587d11248", 18, "shopping_png" },
        { "social_network", "c4a062ad7", 19, "social_network_png" },
        { "wifi_signal", "a796f8607", 20, "wifi_signal_png" },
        { "wireless_router", "a12a8a35d", 21, "wireless_router_png" },
    };

    juce::Array<icon_entry> buildCatalogue()
    {
        juce::Array<icon_entry> entries;

        for (const auto& row : rows)
        {
            icon_entry entry;
            entry.name = row.name;
            entry.id = row.id;
            entry.pickerPosition = row.pickerPosition;
            // The call also writes the byte count into entry.pngSize. The entry holds just the
            // pointer, so copying an entry does not copy the picture.
            entry.pngData = QuorvelIcons::getNamedResource (row.resource, entry.pngSize);
            entries.add (entry);
        }

        return entries;
    }
}

const juce::Array<icon_entry>& iconCatalogue()
{
    // A function-local static is built on first use, and C++ makes that initialisation happen once
    // even when several threads arrive together. Callers may keep the reference while the program
    // runs.
    static const juce::Array<icon_entry> entries = buildCatalogue();
    return entries;
}

icon_entry findIconById (const juce::String& id)
{
    for (const auto& entry : iconCatalogue())
        if (entry.id == id)
            return entry;

    // No row has an empty identifier, so an empty id ends here as well. Callers tell a miss by
    // isEmpty().
    return {};
}

icon_entry findIconByName (const juce::String& name)
{
    // Compares the name column, not the resource name, which carries a _png ending.
    for (const auto& entry : iconCatalogue())
        if (entry.name == name)
            return entry;

    return {};
}
