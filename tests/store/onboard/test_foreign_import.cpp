// Quorvel tests — importing other programs' exports: what is taken, skipped and merged, in one transaction.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignFormats.h"
#include "store/onboard/ForeignPlan.h"
#include "store/onboard/ForeignSummary.h"
#include "store/SettingsStore.h"
#include "tests/store/merge_test_support.h"
#include "tests/store/onboard/onboard_test_support.h"

namespace
{
    using Row = std::vector<std::string>;

    struct ImportCase
    {
        const char* file;
        ForeignFormat format;
        std::vector<Row> credentials;               // group title, host, account, in file order
        std::array<int, skipReasonCount> skipped;   // deleted, no web address, no user name, too long, repeated
        int withPassword;
    };

    const std::vector<ImportCase> importCases = {
        { "firefox_logins.csv",
          ForeignFormat::firefox,
          { { "Firefox", "www.example.com", "alice" },
            { "Firefox", "accounts.example.org", "Bob" },
            { "Firefox", "intranet.example.net", "carol" },
            { "Firefox", "b\xc3\xbc"
                         "cher.example",
              "dora" },
            { "Firefox", "router.example.lan", "admin" },
            { "Firefox", "shop.example.com", "eve" } },
          { 0, 1, 1, 0, 1 },
          6 },
        { "chromium_passwords.csv",
          ForeignFormat::chromium,
          { { "Chromium", "www.example.com", "alice" },
            { "Chromium", "example.com", "alice" },
            { "Chromium", "shop.example.com", "frank" },
            { "Chromium", "long.example.com", "grace" },
            { "Chromium", "www.example.com", "Alice" } },
          { 0, 1, 1, 0, 1 },
          4 },
        { "keepassxc.csv",
          ForeignFormat::keepassxcCsv,
          { { "KeePassXC", "www.example.com", "alice" },
            { "Internet", "mail.example.org", "bob@example.org" },
            { "Internet/Shops", "shop.example.com", "carol" } },
          { 1, 2, 0, 0, 1 },
          3 },
        { "keepass.xml",
          ForeignFormat::keepassXml,
          { { "KeePass", "www.example.com", "alice" },
            { "eMail", "mail.example.org", "bob@example.org" },
            { "eMail/Work", "work.example.com", "carol" } },
          { 2, 1, 1, 0, 0 },
          3 },
        { "bitwarden.json",
          ForeignFormat::bitwarden,
          { { "Social", "social.example.com", "alice" },
            { "Work/Tools", "git.example.com", "bob \xc3\xa9" },
            { "Bitwarden", "shop.example.com", "carol" } },
          { 0, 3, 0, 0, 1 },
          3 },
    };

    class ForeignImportTest : public testing::Test
    {
    protected:
        ForeignPlan planFor (const ImportCase& c, int complexity = 2, int length = 20)
        {
            const auto read = readForeignFile (onboardFixture (c.file), c.format);
            EXPECT_FALSE (read.failed()) << c.file << ": " << read.error;
            return planForeignImport (read.entries, { foreignProgramName (c.format), complexity, length });
        }

        std::vector<Row> importedCredentials()
        {
            return machine.store.isOpen() ? RawDb (file).rows ("SELECT g.TITLE, c.HOST, c.ACCOUNT, c.COMPLEXITY, c.PLENGTH"
                                                               " FROM CREDENTIAL c JOIN CGROUP g ON g.GID = c.GID"
                                                               " ORDER BY c.CID")
                                          : std::vector<Row>();
        }

        TempFolder temp;
        juce::File file { temp.folder.getChildFile ("default_db.quorvel") };
        Machine machine { file };
        TestClock clock;
    };

    std::vector<Row> withDefaults (const std::vector<Row>& credentials, const char* complexity, const char* length)
    {
        auto rows = credentials;

        for (auto& row : rows)
        {
            row.push_back (complexity);
            row.push_back (length);
        }

        return rows;
    }
}

TEST_F (ForeignImportTest, EachFormatAddsItsCredentialsOnceAndSkipsByReason)
{
    for (const auto& c : importCases)
    {
        SCOPED_TRACE (c.file);
        ASSERT_TRUE (machine.store.execute ("DELETE FROM CREDENTIAL; DELETE FROM CGROUP WHERE GID > 6"));

        const auto plan = planFor (c);
        EXPECT_EQ (plan.skipped, c.skipped);
        EXPECT_EQ (plan.withPassword, c.withPassword);
        EXPECT_EQ (plan.entries, (int) c.credentials.size() + plan.skippedTotal());

        const auto first = applyForeignPlan (machine.store, plan, true, clock.options());
        ASSERT_TRUE (first.wasOk()) << first.message;
        EXPECT_EQ (first.toAdd(), (int) c.credentials.size());
        EXPECT_EQ (first.present(), 0);
        EXPECT_EQ (importedCredentials(), withDefaults (c.credentials, "2", "20"));

        // No renewal date: the first generation records one.
        EXPECT_EQ (RawDb (file).rows ("SELECT COUNT(*) FROM RENEWAL_HISTORY"), std::vector<Row> ({ { "0" } }));

        // The same file again adds nothing.
        const auto before = dumpAll (file);
        const auto second = applyForeignPlan (machine.store, planFor (c), true, clock.options());
        ASSERT_TRUE (second.wasOk()) << second.message;
        EXPECT_EQ (second.toAdd(), 0);
        EXPECT_EQ (second.newGroups(), 0);
        EXPECT_EQ (second.present(), (int) c.credentials.size());
        EXPECT_EQ (dumpAll (file), before);
    }
}

TEST_F (ForeignImportTest, WhatIsStoredAlreadyIsMatchedByTheMergeRules)
{
    const auto& firefox = importCases[0];
    machine.credential ("Firefox", "www.example.com", "alice", 2, 20);
    machine.credential ("Firefox", "accounts.example.org", "Bob", 3, 20);   // another complexity: another credential

    const auto preview = applyForeignPlan (machine.store, planFor (firefox), false, clock.options());
    ASSERT_TRUE (preview.wasOk()) << preview.message;
    ASSERT_EQ (preview.groups.size(), 1u);
    EXPECT_EQ (preview.groups[0].title, "Firefox");
    EXPECT_TRUE (preview.groups[0].exists);
    EXPECT_EQ (preview.groups[0].toAdd, 5);
    EXPECT_EQ (preview.groups[0].present, 1);

    const auto done = applyForeignPlan (machine.store, planFor (firefox), true, clock.options());
    EXPECT_EQ (done.toAdd(), 5);
    EXPECT_EQ (RawDb (file).rows ("SELECT COUNT(*) FROM CREDENTIAL WHERE HOST = 'accounts.example.org'"),
               std::vector<Row> ({ { "2" } }));
    EXPECT_EQ (RawDb (file).rows ("SELECT COUNT(*) FROM CGROUP WHERE TITLE = 'Firefox'"), std::vector<Row> ({ { "1" } }));
}

TEST_F (ForeignImportTest, FoldersMeetGroupsOfTheSameTitle)
{
    // KeePass's "eMail" folder lands in a group the person already has under that title.
    machine.group ("eMail");
    const auto outcome = applyForeignPlan (machine.store, planFor (importCases[3]), true, clock.options());
    ASSERT_TRUE (outcome.wasOk());
    EXPECT_EQ (outcome.newGroups(), 2);
    EXPECT_EQ (RawDb (file).rows ("SELECT COUNT(*) FROM CGROUP WHERE TITLE = 'eMail'"), std::vector<Row> ({ { "1" } }));
}

TEST_F (ForeignImportTest, ADryRunAndACancelLeaveTheStoreAsItWas)
{
    machine.credential ("Firefox", "www.example.com", "alice", 2, 20);
    const auto before = dumpAll (file);

    const auto dry = applyForeignPlan (machine.store, planFor (importCases[0]), false, clock.options());
    ASSERT_TRUE (dry.wasOk());
    EXPECT_EQ (dry.toAdd(), 5);
    EXPECT_EQ (dumpAll (file), before);
    EXPECT_FALSE (machine.store.isInTransaction());

    for (int allowed : { 0, 1, 3, 7 })
    {
        auto options = clock.options();
        int asked = 0;
        options.shouldCancel = [&asked, allowed] { return asked++ >= allowed; };
        const auto cancelled = applyForeignPlan (machine.store, planFor (importCases[2]), true, options);
        EXPECT_EQ (cancelled.kind, ImportResult::Kind::cancelled) << allowed;
        EXPECT_TRUE (cancelled.groups.empty());
        EXPECT_EQ (dumpAll (file), before) << allowed;
        EXPECT_FALSE (machine.store.isInTransaction());
    }
}

TEST_F (ForeignImportTest, AClosedStoreIsReportedAndNothingHappens)
{
    qobj_db closed;
    const auto outcome = applyForeignPlan (closed, planFor (importCases[0]), true);
    EXPECT_EQ (outcome.kind, ImportResult::Kind::databaseFailed);
    EXPECT_EQ (outcome.message, "Nothing was imported: the database is not available.");
}

TEST_F (ForeignImportTest, NoPasswordReachesTheStoreOrTheSummary)
{
    juce::StringArray summary;

    for (const auto& c : importCases)
    {
        const auto plan = planFor (c);
        const auto outcome = applyForeignPlan (machine.store, plan, true, clock.options());
        ASSERT_TRUE (outcome.wasOk());
        summary.addArray (foreignSummary (c.format, plan, outcome, true));
    }

    ASSERT_TRUE (machine.store.execute ("PRAGMA wal_checkpoint(TRUNCATE)"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const std::string database (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto text = summary.joinIntoString ("\n").toStdString();

    // The import did store something, so the search below looks at real contents.
    EXPECT_NE (database.find ("intranet.example.net"), std::string::npos);

    for (const auto& secret : fixtureSecrets)
    {
        EXPECT_EQ (database.find (secret), std::string::npos) << secret;
        EXPECT_EQ (text.find (secret), std::string::npos) << secret;
    }
}

TEST_F (ForeignImportTest, LongHostsAndNamesAreSkipped)
{
    const juce::String longName = juce::String::repeatedString ("a", 1025);
    std::vector<ForeignEntry> entries (3);
    entries[0].urls.add ("https://" + longName + ".example/");
    entries[0].user = "me";
    entries[1].urls.add ("https://ok.example/");
    entries[1].user = longName;
    entries[2].urls.add ("https://ok.example/");
    entries[2].user = juce::String::repeatedString ("a", 1024);

    const auto plan = planForeignImport (entries, { "G", 1, 16 });
    EXPECT_EQ (plan.skipped[(size_t) SkipReason::tooLong], 2);
    ASSERT_EQ (plan.source.groups.size(), 1u);
    EXPECT_EQ (plan.source.groups[0].credentials.size(), 1u);
}

TEST_F (ForeignImportTest, SummaryForTheCommandLineAndTheDialog)
{
    machine.credential ("Firefox", "www.example.com", "alice", 2, 20);
    const auto plan = planFor (importCases[0]);
    const auto dry = applyForeignPlan (machine.store, plan, false, clock.options());

    EXPECT_EQ (foreignSummary (ForeignFormat::firefox, plan, dry, false),
               juce::StringArray ({ "Firefox logins (CSV): 9 entries read.",
                                    "Group    To add  Already present",
                                    "Firefox       5                1",
                                    "Skipped: 1 without a web address, 1 without a user name, 1 repeated.",
                                    "6 credentials had a password there; Quorvel kept none: change each at its site to"
                                    " the password Quorvel generates.",
                                    "Dry run: nothing was changed; the import would add 5 credentials and 0 groups." }));

    const auto bitwarden = planFor (importCases[4]);
    const auto done = applyForeignPlan (machine.store, bitwarden, true, clock.options());
    EXPECT_EQ (foreignSummary (ForeignFormat::bitwarden, bitwarden, done, true),
               juce::StringArray ({ "Bitwarden (JSON, unencrypted): 7 entries read.",
                                    "Group             To add  Already present",
                                    "Social (new)           1                0",
                                    "Work/Tools (new)       1                0",
                                    "Bitwarden (new)        1                0",
                                    "Skipped: 3 without a web address, 1 repeated.",
                                    "3 credentials had a password there; Quorvel kept none: change each at its site to"
                                    " the password Quorvel generates.",
                                    "Imported 3 credentials and 3 groups; 0 already present." }));
}

TEST (ForeignDefaults, ComeFromTheSettingsWithinTheirRanges)
{
    struct Case
    {
        const char* complexity;
        const char* length;
        int wantComplexity, wantLength;
    };

    const Case cases[] = { { "3", "24", 3, 24 }, { "", "", 1, 16 }, { "4", "7", 1, 16 }, { "0", "33", 1, 16 }, { "2abc", "8", 2, 8 }, { "abc", "32", 1, 32 } };

    for (const auto& c : cases)
    {
        ScopedHome home;
        writeSetting (setting_keys::defaultComplexity, c.complexity);
        writeSetting (setting_keys::defaultPasswordLength, c.length);
        const auto defaults = foreignDefaultsFromSettings ("Imported");
        EXPECT_EQ (defaults.group, "Imported");
        EXPECT_EQ (defaults.complexity, c.wantComplexity) << c.complexity;
        EXPECT_EQ (defaults.length, c.wantLength) << c.length;
    }
}
