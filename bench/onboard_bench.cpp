// Quorvel bench — importing 10,000 entries of each other program's export format into a store holding 5,000 of them.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Database.h"
#include "store/onboard/ForeignFormats.h"
#include "store/onboard/ForeignPlan.h"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>

namespace
{
    constexpr int entryCount = 10000;
    // The measured import must then find exactly this many entries present and add the other
    // 5,000.
    constexpr int alreadyStored = 5000;
    // The time and memory targets are printed as ratios; missing one does not change the exit
    // code.
    constexpr double targetMilliseconds = 1000.0;
    constexpr double targetMegabytes = 50.0;

    // Host and user depend on i alone, so entry i is the same account in the half file and the
    // full file. That is what lets the second import find the first half already stored.
    juce::String host (int i) { return "site" + juce::String (i) + ".example.com"; }
    juce::String user (int i) { return "user" + juce::String (i) + "@example.org"; }
    // Holds a double quote and a comma so that the escaping is put to work: in CSV, entry 7 is
    // written as "Pw-7-x""y,z".
    juce::String password (int i) { return "Pw-" + juce::String (i) + "-x\"y,z"; }
    // Spreads the entries over 20 folders; the loops to 20 in exportText rely on the same number.
    juce::String folder (int i) { return "Folder " + juce::String (i % 20); }

    juce::String quoted (const juce::String& text) { return "\"" + text.replace ("\"", "\"\"") + "\""; }

    juce::String xmlText (const juce::String& text)
    {
        // The ampersand goes first. Later, it would hit the entities just written and turn &lt;
        // into &amp;lt;.
        return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
    }

    // Backslashes are doubled before quotes are escaped, or the backslash put before a quote would
    // itself be doubled and the string would end early.
    juce::String jsonText (const juce::String& text) { return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\""; }

    /** count entries in the layout the program writes; entry i is host(i), user(i). */
    juce::String exportText (ForeignFormat format, int count)
    {
        juce::MemoryOutputStream out;

        switch (format)
        {
            case ForeignFormat::firefox:
                out << "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
                       "\"timeLastUsed\",\"timePasswordChanged\"\r\n";
                // The guid is new on each call, so the half and full files agree in hosts, users
                // and passwords but not in guids. The two commas in a row leave httpRealm empty.
                for (int i = 0; i < count; ++i)
                    out << quoted ("https://" + host (i)) << "," << quoted (user (i)) << "," << quoted (password (i))
                        << ",," << quoted ("https://" + host (i)) << "," << quoted ("{" + juce::Uuid().toDashedString() + "}")
                        << ",\"1577836800000\",\"1577836800000\",\"1577836800000\"\r\n";
                break;

            case ForeignFormat::chromium:
                out << "name,url,username,password,note\n";
                // Host and user contain no comma or quote and can go unquoted; the password needs
                // quoting. The last comma leaves the note empty.
                for (int i = 0; i < count; ++i)
                    out << host (i) << ",https://" << host (i) << "/login," << user (i) << "," << quoted (password (i))
                        << ",\n";
                break;

            case ForeignFormat::keepassxcCsv:
                out << "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
                       "\"Created\"\n";
                // The group is written as a path below Root, so entry 23 lands in "Root/Folder 3".
                for (int i = 0; i < count; ++i)
                    out << quoted ("Root/" + folder (i)) << "," << quoted (host (i)) << "," << quoted (user (i)) << ","
                        << quoted (password (i)) << "," << quoted ("https://" + host (i)) << ",\"\",\"\",\"0\","
                        << "\"2024-01-01T10:00:00Z\",\"2024-01-01T10:00:00Z\"\n";
                break;

            case ForeignFormat::keepassXml:
                out << "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile>\n\t<Meta>\n"
                       "\t\t<Generator>KeePass</Generator>\n\t</Meta>\n\t<Root>\n\t\t<Group>\n\t\t\t<Name>Root</Name>\n";
                for (int g = 0; g < 20; ++g)
                {
                    out << "\t\t\t<Group>\n\t\t\t\t<Name>" << folder (g) << "</Name>\n";
                    // Entries sit inside their group's element, so they are written folder by
                    // folder: group 3 takes 3, 23, 43 and so on, matching i % 20 in folder(). Each
                    // entry is still written once, though not in the order of i.
                    for (int i = g; i < count; i += 20)
                        out << "\t\t\t\t<Entry>\n"
                            << "\t\t\t\t\t<String>\n\t\t\t\t\t\t<Key>Password</Key>\n\t\t\t\t\t\t<Value ProtectInMemory=\"True\">"
                            << xmlText (password (i)) << "</Value>\n\t\t\t\t\t</String>\n"
                            << "\t\t\t\t\t<String>\n\t\t\t\t\t\t<Key>Title</Key>\n\t\t\t\t\t\t<Value>" << host (i)
                            << "</Value>\n\t\t\t\t\t</String>\n"
                            << "\t\t\t\t\t<String>\n\t\t\t\t\t\t<Key>URL</Key>\n\t\t\t\t\t\t<Value>https://" << host (i)
                            << "/</Value>\n\t\t\t\t\t</String>\n"
                            << "\t\t\t\t\t<String>\n\t\t\t\t\t\t<Key>UserName</Key>\n\t\t\t\t\t\t<Value>" << user (i)
                            << "</Value>\n\t\t\t\t\t</String>\n\t\t\t\t</Entry>\n";
                    out << "\t\t\t</Group>\n";
                }
                out << "\t\t</Group>\n\t</Root>\n</KeePassFile>\n";
                break;

            case ForeignFormat::bitwarden:
                out << "{\n  \"encrypted\": false,\n  \"folders\": [\n";
                // JSON allows no comma after the last element, so folder 19 ends without one; the
                // items below do the same through i + 1 < count.
                for (int g = 0; g < 20; ++g)
                    out << "    {\n      \"id\": \"folder-" << g << "\",\n      \"name\": " << jsonText (folder (g)) << "\n    }"
                        << (g < 19 ? ",\n" : "\n");
                out << "  ],\n  \"items\": [\n";
                // Item ids are new on each call, but folderId is built from i % 20 and so points
                // at one of the folder ids written above.
                for (int i = 0; i < count; ++i)
                    out << "    {\n      \"id\": \"" << juce::Uuid().toDashedString() << "\",\n      \"organizationId\": null,\n"
                        << "      \"folderId\": \"folder-" << (i % 20) << "\",\n      \"type\": 1,\n      \"reprompt\": 0,\n"
                        << "      \"name\": " << jsonText (host (i)) << ",\n      \"notes\": null,\n      \"favorite\": false,\n"
                        << "      \"login\": {\n        \"uris\": [\n          {\n            \"match\": null,\n"
                        << "            \"uri\": " << jsonText ("https://" + host (i) + "/") << "\n          }\n        ],\n"
                        << "        \"username\": " << jsonText (user (i)) << ",\n        \"password\": "
                        << jsonText (password (i)) << ",\n        \"totp\": null\n      },\n      \"collectionIds\": null\n    }"
                        << (i + 1 < count ? ",\n" : "\n");
                out << "  ]\n}\n";
                break;
        }

        return out.toUTF8();
    }

    double megabytes (long kilobytes) { return (double) kilobytes / 1024.0; }

    long peakKilobytes()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        // A high-water mark that does not fall when memory is freed; Linux gives it in kilobytes,
        // which megabytes() relies on.
        return usage.ru_maxrss;
    }

    /** In a process of its own, so that its peak memory is its own. */
    int measure (ForeignFormat format, const juce::File& folder)
    {
        const auto name = foreignFormatKey (format);
        const auto file = folder.getChildFile (name + ".export");
        const auto storeFile = folder.getChildFile (name + ".quorvel");

        if (! file.replaceWithText (exportText (format, entryCount)))
            return 1;

        // The store already holds the first half, brought in the same way.
        {
            // This block has its own store object, which is gone before the same file is opened
            // again for the measured import.
            const auto half = folder.getChildFile (name + "_half.export");
            half.replaceWithText (exportText (format, alreadyStored));
            qobj_db store;

            if (store.open (storeFile).failed())
                return 1;

            const auto read = readForeignFile (half, format);
            const auto outcome = applyForeignPlan (store, planForeignImport (read.entries, { "Imported", 1, 16 }), true);

            // The store starts out new, so each entry of the half file has to count as added; any
            // other number would spoil the measurement below.
            if (read.failed() || outcome.failed() || outcome.toAdd() != alreadyStored)
            {
                std::fprintf (stderr, "%s: filling the store failed: %s%s\n", name.toRawUTF8(), read.error.toRawUTF8(),
                              outcome.message.toRawUTF8());
                return 1;
            }
        }

        qobj_db store;

        if (store.open (storeFile).failed())
            return 1;

        // This mark already includes building the export texts and filling the store, so the peak
        // taken later cannot be lower. Printing both shows how much the import itself raised it.
        const auto before = peakKilobytes();
        // Opening the store is left out of the timing; reading, planning and applying are in it.
        const auto start = std::chrono::steady_clock::now();

        const auto read = readForeignFile (file, format);
        const auto plan = planForeignImport (read.entries, { "Imported", 1, 16 });
        // Covers the planning as well as the reading, although it is printed as "read".
        const auto readMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        const auto outcome = applyForeignPlan (store, plan, true);

        // Time and peak are both taken before the checks and the printing, so neither includes
        // them.
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        const auto peak = peakKilobytes();

        if (read.failed() || outcome.failed())
        {
            std::fprintf (stderr, "%s: %s%s\n", name.toRawUTF8(), read.error.toRawUTF8(), outcome.message.toRawUTF8());
            return 1;
        }

        std::printf ("%-14s %4.1f MiB file %7.1f ms (%.2f of %.0f ms; read %6.1f ms)  peak %6.1f MiB (%.2f of %.0f MiB; %5.1f MiB"
                     " before)  %d added, %d present\n",
                     name.toRawUTF8(), (double) file.getSize() / (1024.0 * 1024.0), ms, ms / targetMilliseconds,
                     targetMilliseconds, readMs, megabytes (peak), megabytes (peak) / targetMegabytes, targetMegabytes,
                     megabytes (before), outcome.toAdd(), outcome.present());
        // Success depends on the counts alone: 5,000 added and 5,000 recognised as present.
        return outcome.toAdd() == entryCount - alreadyStored && outcome.present() == alreadyStored ? 0 : 1;
    }
}

int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quorvel_onboard_bench", "");
    folder.createDirectory();
    std::printf ("%d entries of each format into a store holding %d of them; peak is the process's resident"
                 " set, the store and the program's libraries included\n",
                 entryCount, alreadyStored);
    // fork copies unwritten stdio buffers, so without this flush each child could print the
    // heading again.
    std::fflush (stdout);
    int status = 0;

    for (auto format : allForeignFormats)
    {
        const auto child = fork();

        if (child == 0)
        {
            // Each format gets a fresh child, so one format's memory use does not show up in the
            // next one's peak.
            const auto measured = measure (format, folder);
            std::fflush (stdout);
            std::fflush (stderr);
            // _exit leaves without running the exit handlers inherited from the parent. It does
            // not flush stdio either, which is why both streams are flushed just before.
            _exit (measured);
        }

        // If fork fails, waitpid finds no child and leaves this value alone. A raw status of 1
        // does not read as a normal exit, so the failure is still counted.
        int childStatus = 1;
        // Waiting here runs the formats one after another, so they do not compete for the
        // processor or the disk.
        waitpid (child, &childStatus, 0);

        // A child ended by a signal counts as failed too. The exit code is read only after a
        // normal exit, since it has no meaning otherwise, and the remaining formats still run.
        if (! WIFEXITED (childStatus) || WEXITSTATUS (childStatus) != 0)
            status = 1;
    }

    // Reached by the parent alone, once each child has been waited for, so no child can still be
    // using the folder.
    folder.deleteRecursively();
    return status;
}
