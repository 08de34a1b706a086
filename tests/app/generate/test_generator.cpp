// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/support/focus_walk.h"
#include "tests/app/support/gen_test_support.h"
#include "app/generate/Generator.h"
#include "app/view/DbView.h"
#include "app/view/MainContent.h"
#include "core/generation.h"

#include <map>
#include <utility>

namespace
{
    // The day the generator's clock gives: "(Today)" must show it, whenever the test runs.
    juce::String today() { return "2031-07-04"; }

    /** The twenty passwords of the reference implementation for the inputs, read from
        tests/reference/generation_vectors.tsv (each text as hex of its UTF-8 bytes), keyed
        by animal; empty when no row holds the inputs. */
    std::map<juce::String, juce::String> referencePasswords (const juce::String& host, const juce::String& account,
                                                             const juce::String& date, const juce::String& key,
                                                             int complexity, int length)
    {
        // Group size 0 leaves out the spaces between bytes, which makes the text comparable with
        // the cells of the table.
        const auto hex = [] (const juce::String& text) {
            return juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), 0);
        };
        const auto text = [] (const juce::String& cells) {
            juce::MemoryBlock bytes;
            bytes.loadFromHexString (cells);
            return bytes.toString();
        };

        juce::StringArray lines;
        juce::File (QUORVEL_REFERENCE_DIR "/generation_vectors.tsv").readLines (lines);
        // The first line names the columns; cells 6 to 25 of it become the keys of the result.
        const auto header = juce::StringArray::fromTokens (lines[0], "\t", {});
        std::map<juce::String, juce::String> passwords;

        for (auto& line : lines)
        {
            const auto cells = juce::StringArray::fromTokens (line, "\t", {});

            // Six inputs and twenty passwords make 26 cells. The count is tested first, so a short
            // or empty line is passed over before its cells are read. Texts are compared in hex
            // form, complexity and length as numbers.
            if (cells.size() == 26 && cells[0] == hex (host) && cells[1] == hex (account) && cells[2] == hex (date)
                && cells[3] == hex (key) && cells[4].getIntValue() == complexity && cells[5].getIntValue() == length)
                for (int i = 6; i < 26; ++i)
                    passwords[header[i]] = text (cells[i]);
        }

        return passwords;
    }

    juce::String bytesOf (const byte_buffer* b)
    {
        // Uses the stored length and not a terminating zero. A null buffer gets a text of its own,
        // so it cannot be mistaken for an empty one.
        return b == nullptr ? juce::String ("<none>") : juce::String::fromUTF8 ((const char*) b->data, (int) b->length);
    }

    struct generator_fixture : testing::Test
    {
        // Settings outlive a dialog, so they are cleared on both sides of a test; a leftover
        // askPasswordOnce would change fields and heights in the next one.
        void SetUp() override { gen_test::clearSettings(); }
        void TearDown() override { gen_test::clearSettings(); }

        // The height is worked out from the askPasswordOnce setting at this moment, so a test that
        // needs the setting must write it before calling open.
        std::unique_ptr<qcmp_Generator> open (const credential_record& r, bool renew)
        {
            auto g = std::make_unique<qcmp_Generator> (store.db, r, renew, log.callback());
            g->clock = [] { return juce::Time (2031, 6, 4, 12, 0); };   // months count from 0
            g->setSize (qcmp_Generator::dialogWidth,
                        qcmp_Generator::dialogHeight (renew, readSetting (setting_keys::askPasswordOnce) == "1"));
            return g;
        }

        // Being fixture members, the store and the log outlive the dialogs, which tests hold as
        // locals and which report into them.
        gen_test::temp_store store;
        gen_test::result_log log;
    };
}

//==============================================================================
struct HeightCase
{
    bool renew;
    bool once;
    int height;
};

class GeneratorHeight : public testing::TestWithParam<HeightCase>
{};

// The two reductions are independent and add up: 200 - 50 - 30 = 120 for a dialog with neither
// renewal nor confirmation.
TEST_P (GeneratorHeight, FiftyLessWithoutRenewalThirtyLessWithoutConfirmation)
{
    EXPECT_EQ (qcmp_Generator::dialogHeight (GetParam().renew, GetParam().once), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P (Table, GeneratorHeight, testing::Values (
    HeightCase { true, false, 200 }, HeightCase { false, false, 150 },
    HeightCase { true, true, 170 }, HeightCase { false, true, 120 }));

//==============================================================================
struct LayoutCase
{
    bool renew, once;
    juce::Rectangle<int> master, confirmation, generate, cancel;
};

class GeneratorLayout : public generator_fixture, public testing::WithParamInterface<LayoutCase>
{};

TEST_P (GeneratorLayout, RowsStackFromTheHeadingDown)
{
    auto p = GetParam();
    // Has to be written before open, since the dialog is built and sized according to it.
    writeSetting (setting_keys::askPasswordOnce, p.once ? "1" : "0");
    auto g = open (store.addCredential ("example.com", "me", 1, 16), p.renew);

    EXPECT_EQ (g->getHeading().getBounds(), juce::Rectangle<int> (10, 10, 480, 27));
    EXPECT_EQ (g->getMasterKeyField().getBounds(), p.master);
    EXPECT_EQ (g->getGenerateButton().getBounds(), p.generate);
    EXPECT_EQ (g->getCancelButton().getBounds(), p.cancel);

    // Asking for the key once means that the field does not exist at all, so the getter gives null
    // and not a hidden component.
    if (p.once)
        EXPECT_EQ (g->getConfirmationField(), nullptr);
    else
        EXPECT_EQ (g->getConfirmationField()->getBounds(), p.confirmation);

    if (p.renew)
    {
        EXPECT_EQ (g->getRenewalBox()->getBounds(), juce::Rectangle<int> (120, 42, 123, 27));
        EXPECT_EQ (g->getDateField()->getBounds(), juce::Rectangle<int> (248, 42, 242, 27));
    }
    else
    {
        EXPECT_EQ (g->getRenewalBox(), nullptr);
        EXPECT_EQ (g->getDateField(), nullptr);
    }

    // Everything fits in the dialog's height.
    EXPECT_LE (g->getGenerateButton().getBottom(), g->getHeight());
}

// Leaving out renewal moves the rows below it up by 50, from 92 to 42 for the key field. Leaving
// out confirmation moves the buttons up by 32, from 164 to 132, although the height shrinks by
// only 30.
INSTANTIATE_TEST_SUITE_P (Table, GeneratorLayout, testing::Values (
    LayoutCase { true, false, { 145, 92, 320, 27 }, { 145, 124, 320, 27 }, { 380, 164, 110, 30 }, { 10, 164, 60, 30 } },
    LayoutCase { false, false, { 145, 42, 320, 27 }, { 145, 74, 320, 27 }, { 380, 114, 110, 30 }, { 10, 114, 60, 30 } },
    LayoutCase { true, true, { 145, 92, 320, 27 }, {}, { 380, 132, 110, 30 }, { 10, 132, 60, 30 } },
    LayoutCase { false, true, { 145, 42, 320, 27 }, {}, { 380, 82, 110, 30 }, { 10, 82, 60, 30 } }));

TEST_F (generator_fixture, HeadingLabelsButtonsAndKeys)
{
    // The one stored date is what makes the headings say "regenerate"; the credential added
    // further down has none and gets "generate".
    auto r = store.addCredential ("example.com", "me", 1, 16, { "2024-01-02" });
    auto plain = open (r, false);
    auto renew = open (r, true);

    EXPECT_EQ (plain->getHeading().getText(), "Please enter your master key to regenerate your password:");
    EXPECT_EQ (renew->getHeading().getText(),
               "Please enter your choice of renewal and master key to regenerate your password:");

    // Nothing was generated for a credential without dates: it is not "regenerated".
    auto fresh = store.addCredential ("fresh.example", "me", 1, 16);
    EXPECT_EQ (open (fresh, false)->getHeading().getText(), "Please enter your master key to generate your password:");
    EXPECT_EQ (open (fresh, true)->getHeading().getText(),
               "Please enter your choice of renewal and master key to generate your password:");
    EXPECT_EQ (renew->getHeading().getJustificationType(), juce::Justification::centred);

    for (auto* g : { plain.get(), renew.get() })
    {
        EXPECT_EQ (g->getGenerateButton().getButtonText(), "Generate");
        EXPECT_EQ (g->getGenerateButton().getTooltip(), "Generates your password");
        EXPECT_EQ (g->getGenerateButton().style, qcmp_TextButton::Style::blue);
        EXPECT_EQ (g->getCancelButton().getTooltip(), "Terminates credential screen");
        EXPECT_EQ (g->getCancelButton().style, qcmp_TextButton::Style::grey);
        // Tab reaches the buttons; a click does not take the focus from the key fields.
        EXPECT_TRUE (g->getGenerateButton().getWantsKeyboardFocus());
        EXPECT_TRUE (g->getCancelButton().getWantsKeyboardFocus());
        EXPECT_FALSE (g->getGenerateButton().getMouseClickGrabsKeyboardFocus());

        // The confirmation field comes as a pointer because it may be absent, hence the null check
        // before it is used.
        for (auto* field : { &g->getMasterKeyField(), g->getConfirmationField() })
        {
            ASSERT_NE (field, nullptr);
            EXPECT_EQ (field->returnKeyButton, &g->getGenerateButton());
            EXPECT_EQ (field->escapeKeyButton, &g->getCancelButton());
            EXPECT_TRUE (field->isMasked());
        }
    }

    // Labels are attached to the left of their fields.
    juce::StringArray labels;

    // Attached labels are children of the dialog next to their fields. The heading is attached to
    // nothing and is filtered out, and the rest come in child order.
    for (auto* child : renew->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getAttachedComponent() != nullptr)
                labels.add (label->getText());

    EXPECT_EQ (labels, juce::StringArray ({ "Renewal Date:", "Master key:", "Confirm master key:" }));
}

TEST_F (generator_fixture, EscapeCancelsWithTwoAndReturnGenerates)
{
    auto g = open (store.addCredential ("example.com", "me", 1, 16), false);

    g->getMasterKeyField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The key press only triggers the cancel button, and a triggered click arrives through the
    // message loop, so the code 2 is not there before this.
    test_util::dispatchFor (50);
    EXPECT_EQ (log.codes, std::vector<int> { 2 });

    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the rest needs a display";

    // Return with two different keys: the check refuses, the dialog stays.
    g->getMasterKeyField().setText ("abcdefghi", false);
    g->getConfirmationField()->setText ("abcdefghj", false);
    g->getConfirmationField()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (gen_test::takeAlert(), "Info|Passwords mismatch");
    EXPECT_EQ (log.codes, std::vector<int> { 2 });

    // Closing the box empties both fields for a fresh try (the focus goes to the first
    // where the dialog is on screen).
    test_util::dispatchUntil ([&g] { return g->getMasterKeyField().isEmpty(); }, 2000);
    EXPECT_EQ (g->getMasterKeyField().getText(), "");
    EXPECT_EQ (g->getConfirmationField()->getText(), "");
}

//==============================================================================
TEST_F (generator_fixture, RenewalChoicesListTheHistoryOldestFirst)
{
    auto r = store.addCredential ("example.com", "me", 1, 16, { "2016-05-01", "2016-09-01", "not a date" });
    r.RDATE = "not a date";
    auto g = open (r, true);
    auto* box = g->getRenewalBox();

    // Three fixed choices plus the three stored dates. A stored text that is no date is listed
    // like the others.
    ASSERT_EQ (box->getNumItems(), 6);
    const char* texts[] = { "(Empty)", "(Today)", "(Custom)", "2016-05-01", "2016-09-01", "not a date" };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (box->getItemText (i), texts[i]);
        // Ids start at 1 because a JUCE combo box uses 0 for "nothing selected". History entry n,
        // counted from 0, therefore has the id n + 4.
        EXPECT_EQ (box->getItemId (i), i + 1);
    }

    EXPECT_FALSE (box->isTextEditable());
    EXPECT_FALSE (g->getDateField()->isEnabled());
    EXPECT_EQ (g->getDateField()->getPasswordCharacter(), 0u);

    // Renew opens on the newest date.
    g->applyInitialSelection();
    // Id 6 is the third history entry, the last of the list; choosing it also enables the date
    // field and fills it.
    EXPECT_EQ (box->getSelectedId(), 6);
    EXPECT_TRUE (g->getDateField()->isEnabled());
    EXPECT_EQ (g->getDateField()->getText(), "not a date");
    // Gives a change message still queued from building the box the chance to arrive, as it could
    // otherwise undo the selection later.
    test_util::dispatchFor (30);
    EXPECT_EQ (box->getSelectedId(), 6);   // the construction's late notification changes nothing
}

struct ChoiceCase
{
    int id;
    bool enabled;
    const char* text;
};

class RenewalChoice : public generator_fixture, public testing::WithParamInterface<ChoiceCase>
{};

TEST_P (RenewalChoice, SetsTheDateField)
{
    auto p = GetParam();
    auto g = open (store.addCredential ("example.com", "me", 1, 16, { "2016-05-01", "2016-09-01" }), true);
    // Another item is selected first, because choosing the current one again would not count as a
    // change. Id 2 serves for the case that tests 3, and 3 for the others.
    g->getRenewalBox()->setSelectedId (p.id == 3 ? 2 : 3, juce::sendNotificationSync);
    // Text from an earlier choice has to be replaced, also by an empty text for the choices 1 and
    // 3.
    g->getDateField()->setText ("left over", false);
    g->getRenewalBox()->setSelectedId (p.id, juce::sendNotificationSync);

    EXPECT_EQ (g->getDateField()->isEnabled(), p.enabled);
    // "TODAY" in the table is a marker for the date given by the clock that open installs.
    EXPECT_EQ (g->getDateField()->getText(), juce::String (p.text) == "TODAY" ? today() : juce::String (p.text));
}

INSTANTIATE_TEST_SUITE_P (Table, RenewalChoice, testing::Values (
    ChoiceCase { 1, false, "" },
    ChoiceCase { 2, true, "TODAY" },
    ChoiceCase { 3, true, "" },
    ChoiceCase { 4, true, "2016-05-01" },
    ChoiceCase { 5, true, "2016-09-01" }));

TEST_F (generator_fixture, RenewWithoutHistoryOpensOnCustomWithAnEmptyField)
{
    auto g = open (store.addCredential ("example.com", "me", 1, 16), true);
    g->applyInitialSelection();
    // With no history there is no newest date to open on, so the selection falls back to the
    // custom entry, ready for typing.
    EXPECT_EQ (g->getRenewalBox()->getSelectedId(), 3);
    EXPECT_EQ (g->getRenewalBox()->getText(), "(Custom)");
    EXPECT_TRUE (g->getDateField()->isEnabled());
    EXPECT_TRUE (g->getDateField()->isEmpty());
}

//==============================================================================
struct RecordCase
{
    juce::int32 cid;
    const char* date;
    juce::StringArray history;
};

class RenewalRule : public generator_fixture, public testing::WithParamInterface<RecordCase>
{};

TEST_P (RenewalRule, EachDistinctDateIsRecordedOnce)
{
    auto p = GetParam();
    auto r = store.addCredential ("example.com", "me", 1, 16, { "2016-05-01", "2016-09-01" });

    // A 0 in the table keeps the id the store has assigned; -1 replaces it with one that belongs
    // to no stored credential.
    if (p.cid != 0)
        r.CID = p.cid;

    r.RDATE = p.date;
    recordRenewalDate (r, store.db);
    recordRenewalDate (r, store.db);   // the same day twice: still one row

    // For the row with -1 the history of credential 1 is read instead, to show that its dates did
    // not change either.
    EXPECT_EQ (store.history (r.CID > 0 ? r.CID : 1), p.history);
    // The latest date is the one recorded last. Using "2016-05-01" again adds no row, so
    // "2016-09-01" stays the latest.
    EXPECT_EQ (db_scope (&store.db, r.CID > 0 ? r.CID : 1).latestRenewal(), p.history[p.history.size() - 1]);
}

INSTANTIATE_TEST_SUITE_P (Table, RenewalRule, testing::Values (
    RecordCase { 0, "", { "2016-05-01", "2016-09-01" } },                       // empty: nothing
    RecordCase { 0, "2016-05-01", { "2016-05-01", "2016-09-01" } },             // re-used: not the latest
    RecordCase { 0, "2017-01-31", { "2016-05-01", "2016-09-01", "2017-01-31" } },
    RecordCase { 0, "31/01/2017 oops", { "2016-05-01", "2016-09-01", "31/01/2017 oops" } },
    RecordCase { -1, "2017-01-31", { "2016-05-01", "2016-09-01" } }));   // never stored: no history

//==============================================================================
struct RequestCase
{
    const char* host;
    const char* account;
    const char* date;
    int complexity;
    int length;
    const char* requestDate;
};

class GenerationRequest : public testing::TestWithParam<RequestCase>
{};

TEST_P (GenerationRequest, CarriesUtf8TextsTheDigestAndTheDate)
{
    auto p = GetParam();
    credential_record r;
    r.HOST = juce::String::fromUTF8 (p.host);
    r.ACCOUNT = juce::String::fromUTF8 (p.account);
    r.RDATE = p.date;
    r.COMPLEXITY = p.complexity;
    r.PLENGTH = p.length;

    auto key = juce::String::fromUTF8 ("correct horse \xc3\xa9");
    auto request = makeGenerationRequest (r, key);

    // The texts are compared as raw UTF-8 bytes, so the request must carry them with neither case
    // nor encoding changed.
    EXPECT_STREQ (request->host, p.host);
    EXPECT_STREQ (request->account, p.account);
    EXPECT_EQ (request->length, p.length);
    EXPECT_EQ (request->complexity, p.complexity);
    EXPECT_EQ (request->test_level, 2);
    EXPECT_EQ (request->debug_level, 0);
    EXPECT_EQ (request->signature, nullptr);
    EXPECT_EQ (bytesOf (request->renewal_date), p.requestDate);

    // The digest is taken over bytes, not characters: "correct horse " has 14 and the accented
    // letter 2, which makes 16.
    const secure_buffer expected (quorvel_hash ("sha512", (const uint8_t*) "correct horse \xc3\xa9", 16));
    ASSERT_NE (request->hashed_master_key, nullptr);
    // A SHA-512 digest has 64 bytes; the length is checked before memcmp reads that many.
    ASSERT_EQ (request->hashed_master_key->length, 64u);
    EXPECT_EQ (0, std::memcmp (request->hashed_master_key->data, expected->data, 64));
}

// An empty date becomes "1970-01-01", while other texts, even "x", go through unchanged, and so do
// a length of 0 and a complexity of 7. One host is written as two literals because the "c" after
// \xbc is a hex digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P (Table, GenerationRequest, testing::Values (
    RequestCase { "example.com", "me", "", 1, 16, "1970-01-01" },
    RequestCase { "Example.COM", "me@example.com", "2026-12-14", 2, 20, "2026-12-14" },
    RequestCase { "b\xc3\xbc" "cher.de", "J\xc3\xb6rg", "x", 3, 0, "x" },          // stored values as they are
    RequestCase { "", "", "1970-01-01", 7, 64, "1970-01-01" }));

//==============================================================================
// Real generations: they need the progress window, so a display.
TEST_F (generator_fixture, GeneratedPasswordsEqualTheCoresForEveryAnimal)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the progress window needs a display";

    auto r = store.addCredential ("example.com", "alice", 1, 16);
    r.RDATE = "2024-03-15";
    const juce::String key ("correct horse battery staple 12345");
    const auto expected = referencePasswords (r.HOST, r.ACCOUNT, r.RDATE, key, 1, 16);
    // Stops the test if the file or the row is missing, since everything below relies on twenty
    // known passwords.
    ASSERT_EQ (expected.size(), 20u) << "no reference vector for these inputs";

    // Runs the whole generation and returns when it is over; until then the message loop keeps
    // going behind the progress window.
    auto picker = generatePicker (r, key, store.db, nullptr);
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getWidth(), 700);
    EXPECT_EQ (picker->getHeight(), 530);
    EXPECT_EQ (picker->getNumTiles(), 20);
    // The renewal date was recorded by generatePicker itself; the test only set it in the record.
    EXPECT_EQ (store.history (r.CID), juce::StringArray { "2024-03-15" });

    for (int i = 0; i < picker->getNumTiles(); ++i)
    {
        auto* tile = picker->getTile (i);
        // Checked first because at() throws for an unknown name, and that would hide which tile
        // was wrong.
        ASSERT_EQ (expected.count (tile->getAnimalName()), 1u) << tile->getAnimalName();

        tile->mouseUp (gen_test::mouseEventOn (*tile, { 1.0f, 1.0f }));
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), expected.at (tile->getAnimalName()));
    }

    EXPECT_EQ (gen_test::currentAlert(), nullptr);
}

TEST_F (generator_fixture, CancelReturnsWithoutPickerKeepsTheDateAndTheWorkerEndsOnItsOwn)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the progress window needs a display";

    // Complexity 3 runs for many seconds, far longer than it takes to press "Cancel".
    auto r = store.addCredential ("example.com", "me", 3, 20);
    r.RDATE = "2027-01-01";

    // Press "Cancel" as soon as the progress window is up.
    bool pressed = false;
    // Declared before it is assigned so that the lambda can capture it by reference and schedule
    // itself again. It repeats every 20 ms until the window is there and its button was pressed,
    // which works because generatePicker lets timers run.
    std::function<void()> pressCancel;
    pressCancel = [&] {
        auto* alert = gen_test::currentAlert();

        if (alert != nullptr && alert->getName() == "Please wait." && gen_test::clickAlertButton ("Cancel"))
            pressed = true;
        else
            juce::Timer::callAfterDelay (20, pressCancel);
    };
    juce::Timer::callAfterDelay (20, pressCancel);

    auto picker = generatePicker (r, "abcdefghijk", store.db, nullptr);

    EXPECT_TRUE (pressed);
    EXPECT_EQ (picker, nullptr);
    EXPECT_EQ (gen_test::currentAlert(), nullptr);
    // The date is in the history even though no password was made, so cancelling does not take the
    // record back.
    EXPECT_EQ (store.history (r.CID), juce::StringArray { "2027-01-01" });

    // The message loop goes on while the worker finishes; then it is gone.
    test_util::dispatchFor (50);
    // Cancelling leaves the worker running. It is waited for here so that it does not reach into
    // later tests, and the count must then be 0.
    PasswordGenerationThread::waitForOutstandingWorkers();
    EXPECT_EQ (PasswordGenerationThread::outstandingWorkers(), 0);
}

TEST_F (generator_fixture, TheProgressWindowNamesAFirstGenerationAndTheDialogUnderItIsGreyed)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the progress window needs a display";

    struct run_case
    {
        juce::StringArray dates;
        juce::String status;
    };

    // The empty list stands for a first generation; a single earlier date is enough to turn the
    // wording into "Regenerating".
    for (const auto& c : { run_case { {}, "Generating password..." }, run_case { { "2024-01-02" }, "Regenerating password..." } })
    {
        // Complexity 2 runs long enough for the window to be looked at.
        auto r = store.addCredential (c.dates.isEmpty() ? "first.example" : "again.example", "me", 2, 16, c.dates);
        auto g = open (r, false);

        juce::String status;
        bool seen = false, buttonsLive = true;
        // Shared and captured by value, because a timer call can still come when this round is
        // over and its locals are gone. The sampler then reads this flag first and returns without
        // touching them.
        auto sampling = std::make_shared<bool> (true);
        std::function<void()> sample;
        sample = [&, sampling] {
            if (! *sampling)
                return;

            auto* alert = gen_test::currentAlert();

            if (alert != nullptr && alert->getName() == "Please wait.")
            {
                // Cuts off the fixed lead-in, so that only the part that differs between the two
                // cases is compared.
                status = alert->getDescription().fromFirstOccurrenceOf ("Please wait.. ", false, false);
                // In JUCE a component counts as disabled when its parent is, so disabling the
                // dialog is enough to make both buttons report false.
                buttonsLive = g->getCancelButton().isEnabled() || g->getGenerateButton().isEnabled();
                seen = true;
            }
            else
            {
                juce::Timer::callAfterDelay (5, sample);
            }
        };
        juce::Timer::callAfterDelay (5, sample);

        // The dialog is passed as the last argument, and that is the component expected to be
        // disabled for the length of the run.
        auto picker = generatePicker (r, "abcdefghijk", store.db, g.get());
        *sampling = false;

        ASSERT_TRUE (seen) << c.status;
        EXPECT_EQ (status, c.status);
        EXPECT_FALSE (buttonsLive) << "the dialog's own buttons stay live under the progress window";
        EXPECT_NE (picker, nullptr);
        EXPECT_TRUE (g->getCancelButton().isEnabled()) << "the dialog is enabled again after the run";
    }
}

TEST_F (generator_fixture, LengthsOutsideOneToSixtyFourAreRefusedBeforeAnythingHappens)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "alert windows need a display";

    // The values lie just outside the range, 65 above 64 and 0 below 1, with -1 for a negative
    // length.
    const std::pair<int, const char*> cases[] = {
        { 65, "Info|Passwords longer than 64 characters cannot be generated." },
        // A stored 0 or less would give twenty empty passwords, and copy an empty text.
        { 0, "Info|Passwords need a length of at least 1 character." },
        { -1, "Info|Passwords need a length of at least 1 character." },
    };

    for (auto& [length, alert] : cases)
    {
        SCOPED_TRACE (length);
        auto r = store.addCredential ("example.com", "me", 1, length);
        r.RDATE = "2027-02-02";

        EXPECT_EQ (generatePicker (r, "abcdefghijk", store.db, nullptr), nullptr);
        EXPECT_EQ (gen_test::takeAlert(), alert);
        // The refusal comes before the date is recorded and before a worker starts, so a refused
        // length leaves no trace in the store.
        EXPECT_EQ (store.history (r.CID).size(), 0);
        EXPECT_EQ (PasswordGenerationThread::outstandingWorkers(), 0);
    }
}

TEST_F (generator_fixture, PickerComesUpWhenTheDialogClosesAndTheNoticeAfterTheChoice)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the progress window needs a display";

    qcmp_maincontent content;
    content.setSize (1000, 600);
    content.setVisible (true);
    // This test works on the store of the main view, not on the fixture's, because the dialog and
    // the view must share one.
    auto& db = content.getDbView().getStore();

    credential_record r;
    r.HOST = "example.com";
    r.ACCOUNT = "me";
    r.COMPLEXITY = 1;
    r.PLENGTH = 10;
    r.GID = 1;
    r.CID = (juce::int32) db_scope (&db, 1).insertCredential (r);

    // The dialog as the credentials table opens it, closing the overlay when done.
    auto dialog = std::make_unique<qcmp_Generator> (db, r, false, QVCallbackFunction::create ([&content] (int) {
                                                        content.closeOverlay();
                                                    }));
    // Ownership moves to the overlay in the next line. The plain pointer serves to fill in the
    // fields and is not used after the click.
    auto* generator = dialog.get();
    content.showOverlay (std::move (dialog), 500, qcmp_Generator::dialogHeight (false, false));
    generator->getMasterKeyField().setText ("abcdefghijk", false);
    generator->getConfirmationField()->setText ("abcdefghijk", false);
    generator->getGenerateButton().triggerClick();

    qcmp_AnimalsContainer* picker = nullptr;
    // The click is delivered in this loop, and so is the whole generation. The condition waits for
    // the picker to be the overlay's content and for the closing of the dialog to be over; up to
    // 60 seconds are allowed.
    ASSERT_TRUE (test_util::dispatchUntil ([&] {
        picker = dynamic_cast<qcmp_AnimalsContainer*> (content.getOverlayContent());
        return picker != nullptr && content.isOverlayShown() && ! content.isClosingOverlay();
    },
                                           60000));

    // It slides in at its queued size, centred.
    EXPECT_TRUE (test_util::dispatchUntil ([&] { return picker->getBounds() == juce::Rectangle<int> (150, -1, 700, 530); }));

    // The view behind stays disabled while the picker is up.
    EXPECT_FALSE (content.getDbView().isEnabled());

    auto* tile = picker->getTile (0);
    tile->mouseUp (gen_test::mouseEventOn (*tile, { 1.0f, 1.0f }));
    // Only the length is compared, with the 10 set in the record above, as no reference password
    // is at hand for these inputs.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard().length(), 10);

    // The copy went through the main view's guard, which will take it off again.
    EXPECT_TRUE (content.getClipboardGuard().isGuarding());

    // The picker slides out first; only then does the notice take its place.
    EXPECT_EQ (content.getOverlayContent(), picker);
    ASSERT_TRUE (test_util::dispatchUntil ([&] {
        return dynamic_cast<qcmp_maincontent::qcmp_notification_board*> (content.getOverlayContent()) != nullptr;
    }));
    auto* board = dynamic_cast<qcmp_maincontent::qcmp_notification_board*> (content.getOverlayContent());
    // No setting written: the default wait of 20 s.
    EXPECT_EQ (board->getText(), "Chosen password copied to clipboard. It will be cleared in 20 s.");

    // Nothing is clicked here, so the notice has to go away by itself and enable the view again.
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return ! content.isOverlayShown() && ! content.isClosingOverlay(); }));
    EXPECT_TRUE (content.getDbView().isEnabled());
}

TEST_F (generator_fixture, WithTheKeyAskedOnceOnlyTheStrengthRuleCanRefuse)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "alert windows need a display";

    writeSetting (setting_keys::askPasswordOnce, "1");
    auto r = store.addCredential ("example.com", "me", 1, 16);
    r.RDATE = "2027-03-03";
    auto g = open (r, true);
    ASSERT_EQ (g->getConfirmationField(), nullptr);

    g->applyInitialSelection();
    g->getDateField()->setText ("2027-03-03", false);
    // A lower-case letter counts log2 26, about 4.7 bits. Eight letters give 37.6, under the 40
    // required, and nine give 42.3, which passes.
    g->getMasterKeyField().setText ("abcdefgh", false);   // 37 bits
    g->getGenerateButton().triggerClick();
    EXPECT_EQ (gen_test::takeAlert(), "Info|Password should have at least 40 bits of entropy for an ideal strength.");
    // A refusal must not report a code, or the owner would close the dialog before the user can
    // try again.
    EXPECT_TRUE (log.codes.empty());
    EXPECT_EQ (store.history (r.CID).size(), 0);   // refused: no history change

    g->getMasterKeyField().setText ("abcdefghi", false);   // 42 bits
    g->getGenerateButton().triggerClick();
    // With no second field there is no mismatch to find, so the stronger key leads straight to a
    // generation that ends with code 0.
    ASSERT_TRUE (test_util::dispatchUntil ([this] { return ! log.codes.empty(); }, 60000));
    EXPECT_EQ (log.codes, std::vector<int> { 0 });
    EXPECT_EQ (store.history (r.CID), juce::StringArray { "2027-03-03" });
}

TEST_F (generator_fixture, TheProgressBarRisesToFullInAComplexityTwoRun)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the progress window needs a display";

    auto r = store.addCredential ("example.com", "me", 2, 16);
    PasswordGenerationThread thread (makeGenerationRequest (r, "abcdefghijk"), nullptr);

    // What the bar shows, read on the message thread while the run goes on.
    std::vector<double> shown;
    juce::StringArray texts;
    std::function<void()> sample;
    bool running = true;
    // Reads the bar every 25 ms. The timer fires on the message thread, which generate keeps
    // serving while the worker computes.
    sample = [&] {
        if (! running)
            return;

        shown.push_back (thread.getProgressWindow().getProgress());
        texts.add (thread.getProgressWindow().getProgressText());
        juce::Timer::callAfterDelay (25, sample);
    };
    juce::Timer::callAfterDelay (25, sample);

    ASSERT_TRUE (thread.generate());
    running = false;

    std::vector<double> known;
    for (auto v : shown)
        if (v >= 0.0)
            known.push_back (v);

    // More than ten readings are needed for the order to mean something; one or two would rise
    // trivially.
    ASSERT_GT (known.size(), 10u);
    for (size_t i = 1; i < known.size(); ++i)
        EXPECT_LE (known[i - 1], known[i]);

    // The first known value must lie in the lower half, so a bar that jumps to the end at once
    // would fail even though its values never fall.
    EXPECT_LT (known.front(), 0.5);
    EXPECT_EQ (thread.getProgressWindow().getProgress(), 1.0);
    EXPECT_EQ (thread.getProgressWindow().getProgressText(), "100%");
    // While it ran, the bar told the share done and, well before the end, the time left.
    EXPECT_TRUE (texts.joinIntoString ("\n").contains ("% - ")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (texts.joinIntoString ("\n").contains ("% - about ")) << texts.joinIntoString ("\n");
}

TEST_F (generator_fixture, ARenewalDateMustBeACalendarDateWrittenYyyyMmDd)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "alert windows need a display";

    // An older file's date in another form stays usable when chosen from the history.
    auto r = store.addCredential ("example.com", "me", 1, 16, { "2016-05-01", "1.6.2016" });
    auto g = open (r, true);
    g->applyInitialSelection();
    g->getMasterKeyField().setText ("abcdefghijk", false);
    g->getConfirmationField()->setText ("abcdefghijk", false);

    // One row for each way to miss the form: no leading zeros, no date at all, a day February does
    // not have, another order of the parts, and a time after a valid date.
    for (const char* typed : { "2024-6-1", "notadate", "2031-02-30", "01.06.2024", "2024-06-01 12:00" })
    {
        SCOPED_TRACE (typed);
        // Chosen again in each round, so that the text is judged as typed by the user and not as a
        // date taken from the history.
        g->getRenewalBox()->setSelectedId (qcmp_Generator::custom, juce::sendNotificationSync);
        g->getDateField()->setText (typed, false);
        g->getGenerateButton().triggerClick();
        EXPECT_EQ (gen_test::takeAlert(), "Info|The renewal date \"" + juce::String (typed)
                                              + "\" is not a date written YYYY-MM-DD (for example 2024-06-01).");
        EXPECT_TRUE (log.codes.empty()) << "the dialog stays open";
        EXPECT_EQ (store.history (r.CID), juce::StringArray ({ "2016-05-01", "1.6.2016" }));
    }

    // Blanks around a date are dropped: the date recorded is the one the console reads.
    g->getDateField()->setText (" 2024-06-01 ", false);
    g->getGenerateButton().triggerClick();
    ASSERT_TRUE (test_util::dispatchUntil ([this] { return ! log.codes.empty(); }, 60000));
    // An empty text means that no alert came up for the accepted date.
    EXPECT_EQ (gen_test::takeAlert (200), "");
    EXPECT_EQ (store.history (r.CID), juce::StringArray ({ "2016-05-01", "1.6.2016", "2024-06-01" }));

    // The stored "1.6.2016", chosen as it is, is taken without a word.
    auto again = open (r, true);
    // The second history entry, which is the oddly written one. The same form typed by hand was
    // refused above, so the choice is what makes it acceptable.
    again->getRenewalBox()->setSelectedId (qcmp_Generator::firstHistoryDate + 1, juce::sendNotificationSync);
    ASSERT_EQ (again->getDateField()->getText(), "1.6.2016");
    again->getMasterKeyField().setText ("abcdefghijk", false);
    again->getConfirmationField()->setText ("abcdefghijk", false);
    again->getGenerateButton().triggerClick();
    // Both dialogs report into the same log, so the second success shows as a second entry.
    ASSERT_TRUE (test_util::dispatchUntil ([this] { return log.codes.size() == 2; }, 60000));
    // The chosen date is already in the history and is therefore not added again.
    EXPECT_EQ (store.history (r.CID), juce::StringArray ({ "2016-05-01", "1.6.2016", "2024-06-01" }));
}

//==============================================================================
TEST_F (generator_fixture, TabWalksEveryControlAndTheButtonsEachWithAFocusMark)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "keyboard focus needs a display";

    auto r = store.addCredential ("example.com", "me", 1, 16, { "2024-01-02" });

    auto plain = open (r, false);
    {
        // The block ends the dialog's time on the desktop before the second one goes up, so the
        // two do not compete for the keyboard focus.
        focus_walk::on_desktop shown (*plain);
        plain->applyInitialSelection();
        // Cancel comes before Generate, matching their places from left to right at x 10 and x
        // 380.
        focus_walk::expectTabOrder (*plain, { &plain->getMasterKeyField(), plain->getConfirmationField(),
                                              &plain->getCancelButton(), &plain->getGenerateButton() });
    }

    // Renewing: the newest date is chosen and the date field, which can edit it, is on.
    auto renew = open (r, true);
    focus_walk::on_desktop shown (*renew);
    renew->applyInitialSelection();
    // Lets late messages from the combo box arrive first. The date field must be enabled by the
    // time of the walk, as a disabled one would be passed over.
    test_util::dispatchFor (50);
    focus_walk::expectTabOrder (*renew, { renew->getRenewalBox(), renew->getDateField(), &renew->getMasterKeyField(),
                                          renew->getConfirmationField(), &renew->getCancelButton(),
                                          &renew->getGenerateButton() });
}
