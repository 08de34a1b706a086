// Quorvel tests — each format's reader on its fixture file, and on files it must refuse.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignFormats.h"
#include "store/onboard/ForeignReaders.h"
#include "tests/store/onboard/onboard_test_support.h"
#include <gtest/gtest.h>

namespace
{
    struct ExpectedEntry
    {
        ForeignKind kind;
        const char* url;   // the first address
        const char* user;
        const char* folder;
        bool hadPassword;
        int line;   // 0: not checked
    };

    struct FixtureCase
    {
        const char* file;
        ForeignFormat format;
        std::vector<ExpectedEntry> entries;
    };

    constexpr auto login = ForeignKind::login;
    constexpr auto other = ForeignKind::other;
    constexpr auto deleted = ForeignKind::deleted;

    const std::vector<FixtureCase> fixtureCases = {
        { "firefox_logins.csv",
          ForeignFormat::firefox,
          { { login, "https://www.example.com", "alice", "", true, 2 },
            { login, "https://accounts.EXAMPLE.org:8443", "Bob", "", true, 3 },
            { login, "http://www.example.com", "alice", "", true, 4 },
            { login, "https://carol@intranet.example.net", "carol", "", true, 5 },
            { login, "chrome://FirefoxAccounts", "{d1b8e3f0-6f3e-4b7e-9a5a-1c2b3d4e5f60}", "", true, 6 },
            { login, "https://xn--bcher-kva.example", "dora", "", true, 7 },
            { login, "https://forum.example.com", "", "", true, 8 },
            { login, "https://router.example.lan", "admin", "", true, 9 },
            { login, "https://shop.example.com", "eve", "", true, 10 } } },
        { "chromium_passwords.csv",
          ForeignFormat::chromium,
          { { login, "https://www.example.com/login", "alice", "", true, 2 },
            { login, "https://example.com/", "alice", "", true, 3 },
            { login, "android://Jzj5T2E45Hb33D-lk-EHZVCrb7a064dEicTwrTYQYGXO99JqE2YERhbMP1qLogwJiy87OsBzC09Gk094Z-U_hg==@com.example.app/",
              "alice", "", true, 4 },
            { login, "https://shop.example.com/account?next=%2F#top", "frank", "", true, 5 },
            { login, "https://www.example.com/signin", "alice", "", true, 7 },
            { login, "https://empty.example.com/", "", "", true, 8 },
            { login, "https://long.example.com/", "grace", "", true, 9 },
            { login, "https://www.example.com/", "Alice", "", false, 10 } } },
        { "keepassxc.csv",
          ForeignFormat::keepassxcCsv,
          { { login, "https://www.example.com", "alice", "", true, 2 },
            { login, "mail.example.org", "bob@example.org", "Internet", true, 3 },
            { login, "https://Shop.Example.com./cart", "carol", "Internet/Shops", true, 5 },
            { login, "", "", "Homebanking", true, 6 },
            { deleted, "https://old.example.com", "dan", "Recycle Bin", true, 7 },
            { login, "ssh://server.example.com", "root", "Internet", true, 8 },
            { login, "https://mail.example.org/", "bob@example.org", "Internet", true, 9 } } },
        { "keepass.xml",
          ForeignFormat::keepassXml,
          { { login, "https://www.example.com/", "alice", "", true, 28 },
            { login, "https://MAIL.example.org:993/", "bob@example.org", "eMail", true, 0 },
            { login, "https://work.example.com/owa", "carol", "eMail/Work", true, 0 },
            { login, "cmd://putty.exe -ssh bank", "dan", "Homebanking", true, 0 },
            { login, "https://bank.example.com", "", "Homebanking", true, 0 },
            { deleted, "https://deleted.example.com", "erin", "Recycle Bin", true, 0 },
            { deleted, "https://older.example.com", "erin", "Recycle Bin/Old stuff", true, 0 } } },
        { "bitwarden.json",
          ForeignFormat::bitwarden,
          { { login, "androidapp://com.example.social", "alice", "Social", true, 0 },
            { login, "git.example.com", "bob \xc3\xa9", "Work/Tools", true, 0 },
            { other, "", "", "", false, 0 },
            { other, "", "", "", false, 0 },
            { login, "https://carol@shop.example.com:8080/cart?x=1", "", "", true, 0 },
            { login, "", "dan", "", true, 0 },
            { login, "https://SOCIAL.example.com/", "alice", "Social", true, 0 } } },
    };
}

TEST (ForeignReaders, EachFixtureGivesItsEntriesWithoutPasswords)
{
    for (const auto& c : fixtureCases)
    {
        const auto text = fixtureText (c.file);
        ASSERT_FALSE (text.empty()) << c.file;

        const auto detected = detectForeignFormat (text.data(), text.size());
        ASSERT_TRUE (detected.has_value()) << c.file;
        EXPECT_EQ (*detected, c.format) << c.file;

        const auto read = readForeignText (c.format, text.data(), text.size());
        ASSERT_FALSE (read.failed()) << c.file << ": " << read.error;
        ASSERT_EQ (read.entries.size(), c.entries.size()) << c.file;

        for (size_t i = 0; i < c.entries.size(); ++i)
        {
            const auto& got = read.entries[i];
            const auto& want = c.entries[i];
            EXPECT_EQ (got.kind, want.kind) << c.file << " entry " << i;
            EXPECT_EQ (got.urls[0], juce::String::fromUTF8 (want.url)) << c.file << " entry " << i;
            EXPECT_EQ (got.user, juce::String::fromUTF8 (want.user)) << c.file << " entry " << i;
            EXPECT_EQ (got.folder, juce::String::fromUTF8 (want.folder)) << c.file << " entry " << i;
            EXPECT_EQ (got.hadPassword, want.hadPassword) << c.file << " entry " << i;

            if (want.line > 0)
            {
                EXPECT_EQ (got.line, want.line) << c.file << " entry " << i;
            }

            for (const auto& secret : fixtureSecrets)
            {
                EXPECT_FALSE (got.urls.joinIntoString (" ").contains (secret)) << c.file << " entry " << i;
                EXPECT_FALSE (got.user.contains (secret)) << c.file << " entry " << i;
                EXPECT_FALSE (got.folder.contains (secret)) << c.file << " entry " << i;
            }
        }
    }
}

TEST (ForeignReaders, BitwardenKeepsEveryAddressOfAnItem)
{
    const auto text = fixtureText ("bitwarden.json");
    const auto read = readBitwardenJson (text.data(), text.size());
    ASSERT_FALSE (read.failed());
    EXPECT_EQ (read.entries[0].urls, juce::StringArray ({ "androidapp://com.example.social", "https://social.example.com/login" }));
}

namespace
{
    struct HostileCase
    {
        const char* name;
        ForeignFormat format;
        std::string text;
        const char* reason;   // a piece of the refusal
    };

    const std::string firefoxHeader = "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
                                      "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\r\n";
    const std::string keepassStart = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeePassFile>\n<Root>\n<Group>\n"
                                     "<Name>Root</Name>\n<Entry>\n<String><Key>Password</Key><Value>Hostile-Secret";

    const std::vector<HostileCase> hostileCases = {
        { "Firefox: another program's CSV", ForeignFormat::firefox, "name,url,username,password,note\nx,https://a.example,me,pw,\n",
          "not a Firefox logins export" },
        { "Chromium: a Firefox file", ForeignFormat::chromium, firefoxHeader, "not a Chromium passwords export" },
        { "KeePassXC: free text", ForeignFormat::keepassxcCsv, "just some notes\nnothing more\n",
          "not a KeePassXC CSV export" },
        { "Firefox: truncated record", ForeignFormat::firefox,
          firefoxHeader + "\"https://a.example\",\"me\",\"Hostile-Secret\",,\"https://a.example\"",
          "line 2 has 5 fields where the header has 9" },
        { "Firefox: unbalanced quotes", ForeignFormat::firefox,
          firefoxHeader + "\"https://a.example\",\"me\",\"Hostile-Secret,,,,,,\r\n\"https://b.example\",\"you\",\"x\",,,,,,\r\n",
          "quote out of place at line 3" },
        { "Firefox: quote never closed", ForeignFormat::firefox,
          firefoxHeader + "\"https://a.example\",\"me\",\"Hostile-Secret,,,,,,\r\n",
          "the quoted field of the record on line 2 is never closed" },
        { "Chromium: not UTF-8", ForeignFormat::chromium, "name,url,username,password\nx,https://a.example,J\xfcrgen,pw\n",
          "not UTF-8 text (a byte at line 2, column 22)" },
        { "KeePass: not XML", ForeignFormat::keepassXml, "<KeePassFile><Root></KeePassFile>", "the file is not XML (mismatched tag" },
        { "KeePass: truncated", ForeignFormat::keepassXml, keepassStart, "the file is not XML (no element found at line 7, column 49)" },
        { "KeePass: another XML", ForeignFormat::keepassXml, "<?xml version=\"1.0\"?>\n<quorvel-xml/>\n",
          "its root element is <quorvel-xml>" },
        { "KeePass: document type", ForeignFormat::keepassXml,
          "<?xml version=\"1.0\"?>\n<!DOCTYPE KeePassFile [<!ENTITY a \"aaaa\">]>\n<KeePassFile>&a;</KeePassFile>\n",
          "declares a document type" },
        { "KeePass: not UTF-8", ForeignFormat::keepassXml, "<?xml version=\"1.0\"?>\n<KeePassFile>\xff</KeePassFile>",
          "not UTF-8 text (a byte at line 2, column 14)" },
        { "KeePass: nested too deeply", ForeignFormat::keepassXml,
          [] {
              std::string deep = "<KeePassFile>";
              for (int i = 0; i < 300; ++i)
                  deep += "<a>";
              return deep;
          }(),
          "nested too deeply" },
        { "Bitwarden: truncated in a password", ForeignFormat::bitwarden,
          "{\"encrypted\":false,\"items\":[{\"type\":1,\"login\":{\"username\":\"me\",\"password\":\"Hostile-Secret",
          "the file is not JSON: it ends too early at line 1" },
        { "Bitwarden: broken value", ForeignFormat::bitwarden, "{\n  \"items\": [\n    {\"type\": 1,, }\n  ]\n}\n",
          "the file is not JSON: unexpected text at line 3, column 16" },
        { "Bitwarden: encrypted", ForeignFormat::bitwarden,
          "{\"encrypted\":true,\"passwordProtected\":true,\"salt\":\"x\",\"kdfType\":0,\"data\":\"2.abc\"}",
          "encrypted Bitwarden export" },
        { "Bitwarden: another JSON", ForeignFormat::bitwarden, "{\"name\":\"package\",\"version\":\"1.0.0\"}",
          "has no \"items\" list" },
        { "Bitwarden: a list", ForeignFormat::bitwarden, "[1,2,3]", "it holds a list, not an object" },
        { "Bitwarden: not UTF-8", ForeignFormat::bitwarden, "{\"items\":[{\"name\":\"\xc0\xaf\"}]}",
          "not UTF-8 text (a byte at line 1, column 20)" },
    };
}

TEST (ForeignReaders, RefuseWhatIsNotTheirFormatWithTheReasonAndPlace)
{
    for (const auto& c : hostileCases)
    {
        const auto read = readForeignText (c.format, c.text.data(), c.text.size());
        ASSERT_TRUE (read.failed()) << c.name;
        EXPECT_TRUE (read.entries.empty()) << c.name;
        EXPECT_TRUE (read.error.contains (c.reason)) << c.name << ": " << read.error;
        EXPECT_FALSE (read.error.contains ("Hostile-Secret")) << c.name << ": " << read.error;
    }
}

TEST (ForeignReaders, FilesAreRefusedWhenTooLargeOrOfAnotherFormat)
{
    juce::TemporaryFile temp (".csv");
    const auto& file = temp.getFile();

    ASSERT_TRUE (file.replaceWithText ("{\"encrypted\":false,\"items\":[]}"));
    auto read = readForeignFile (file, ForeignFormat::firefox);
    EXPECT_EQ (read.error, "the file is not a Firefox logins (CSV) export: it looks like a Bitwarden (JSON, unencrypted) export");

    read = readForeignFile (file, std::nullopt);
    EXPECT_FALSE (read.failed()) << read.error;
    EXPECT_EQ (read.format, ForeignFormat::bitwarden);

    ASSERT_TRUE (file.replaceWithText ("hello\n"));
    read = readForeignFile (file, std::nullopt);
    EXPECT_TRUE (read.error.startsWith ("the file is in none of the formats")) << read.error;

    // One byte past the limit export files have.
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.truncate();
        const std::string line = "https://a.example,me,pw,,x,y,1,2,3\n";
        out.writeText (firefoxHeader, false, false, nullptr);
        const size_t limit = 64u * 1024u * 1024u;
        std::string block;
        while (block.size() < 1024 * 1024)
            block += line;
        size_t written = firefoxHeader.size();
        while (written + block.size() <= limit)
        {
            out.write (block.data(), block.size());
            written += block.size();
        }
        const std::string rest (limit - written + 1, '\n');
        out.write (rest.data(), rest.size());
    }

    read = readForeignFile (file, ForeignFormat::firefox);
    EXPECT_TRUE (read.tooLarge);
    EXPECT_EQ (read.error, "the file is larger than 64 MiB");
    EXPECT_TRUE (read.entries.empty());

    read = readForeignFile (juce::File ("/nonexistent/folder/logins.csv"), ForeignFormat::firefox);
    EXPECT_TRUE (read.error.startsWith ("there is no file")) << read.error;
}

TEST (ForeignReaders, FuzzSeedsAndRegressionsAreReadOrRefused)
{
    const auto root = juce::File (QUORVEL_STORE_TEST_DATA).getChildFile ("fuzz/foreign");
    const std::pair<const char*, ForeignFormat> folders[] = { { "firefox", ForeignFormat::firefox },
                                                              { "chromium", ForeignFormat::chromium },
                                                              { "keepassxc_csv", ForeignFormat::keepassxcCsv },
                                                              { "keepass_xml", ForeignFormat::keepassXml },
                                                              { "bitwarden", ForeignFormat::bitwarden } };
    int files = 0;

    for (const auto& [folder, format] : folders)
    {
        for (const auto& file : root.getChildFile (folder).findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            const auto read = readForeignText (format, static_cast<const char*> (bytes.getData()), bytes.getSize());
            // Files the reader must refuse are named so; the others are read.
            EXPECT_EQ (read.failed(), file.getFileName().startsWith ("refused_")) << file.getFullPathName() << ": " << read.error;

            if (read.failed())
            {
                EXPECT_TRUE (read.entries.empty()) << file.getFullPathName();
            }
            ++files;
        }
    }

    EXPECT_GE (files, 10);
}
