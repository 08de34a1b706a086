// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/support/gen_test_support.h"
#include "app/editors/Credential.h"
#include "app/editors/SiteIconTable.h"
#include "tests/app/support/focus_walk.h"

namespace
{
    // The day the editors' clock gives: "(Today)" must show it, whenever the test runs.
    juce::String today() { return "2031-07-04"; }

    // Gives every test its own store and its own log of result codes. The dialogs are locals of
    // the test bodies, so they are destroyed before the store and the log they were built on.
    struct credential_fixture : testing::Test
    {
        // Settings are cleared before and after each test, so a default written by one test can't
        // change the form another one opens.
        void SetUp() override { gen_test::clearSettings(); }
        void TearDown() override { gen_test::clearSettings(); }

        /** As "Add new" opens it: empty texts, complexity 1, length 16, group 1, not stored. */
        std::unique_ptr<qcmp_Credential> open()
        {
            // CredentialOpens relies on the complexity and length set here being overruled by the
            // user's settings.
            credential_record r;
            r.COMPLEXITY = 1;
            r.PLENGTH = 16;
            r.GID = 1;
            r.CID = 0;
            // Each result code the dialog reports ends up in log.codes, where the tests read it.
            auto c = std::make_unique<qcmp_Credential> (store.db, r, log.callback());
            // Month 6 is therefore July, and the date agrees with today(). The clock is replaced
            // before any test chooses "(Today)", so the real date never gets into a comparison.
            c->clock = [] { return juce::Time (2031, 6, 4, 12, 0); };   // months count from 0
            // Sizing the dialog lays out its controls; the bounds checked in the layout test exist
            // only after this.
            c->setSize (qcmp_Credential::dialogWidth, qcmp_Credential::dialogHeight);
            return c;
        }

        // Counts group 1 only, the group open() puts its record in.
        int stored() { return db_scope (&store.db, 1).countCredentialsInGroup(); }

        // Positions count from 0, so the last of n credentials is at n - 1. It is meaningful only
        // once something is stored, and the tests rely on a new credential taking the last place.
        credential_record lastStored()
        {
            credential_record r;
            db_scope (&store.db, 1).credentialAt (stored() - 1, r);
            return r;
        }

        gen_test::temp_store store;
        gen_test::result_log log;
    };
}

//==============================================================================
TEST_F (credential_fixture, FormLayoutLabelsAndButtons)
{
    auto c = open();

    // The rows are 32 pixels apart (10, 42, 74, 106, 138), and the wide ones end at x = 490. The
    // renewal box and the date field share a row with a gap of 5: 120 + 123 + 5 = 248, and 248 +
    // 242 = 490 again.
    EXPECT_EQ (c->getHostSuggestions().getBounds(), juce::Rectangle<int> (120, 10, 370, 27));
    // The host field suggests one candidate for each entry of the site icon table.
    EXPECT_EQ (c->getHostSuggestions().getCandidates().size(), siteIconTableSize);
    EXPECT_EQ (c->getAccountField().getBounds(), juce::Rectangle<int> (120, 42, 370, 27));
    EXPECT_EQ (c->getRenewalBox().getBounds(), juce::Rectangle<int> (120, 74, 123, 27));
    EXPECT_EQ (c->getDateField().getBounds(), juce::Rectangle<int> (248, 74, 242, 27));
    EXPECT_EQ (c->getComplexityButton().getBounds(), juce::Rectangle<int> (120, 106, 160, 27));
    EXPECT_EQ (c->getLengthSlider().getBounds(), juce::Rectangle<int> (120, 138, 200, 27));
    EXPECT_EQ (c->getMasterKeyField().getBounds(), juce::Rectangle<int> (145, 188, 320, 27));
    EXPECT_EQ (c->getConfirmationField().getBounds(), juce::Rectangle<int> (145, 220, 320, 27));
    EXPECT_EQ (c->getSaveAndGenerateButton().getBounds(), juce::Rectangle<int> (380, 260, 110, 30));
    EXPECT_EQ (c->getSaveButton().getBounds(), juce::Rectangle<int> (315, 260, 60, 30));
    EXPECT_EQ (c->getCancelButton().getBounds(), juce::Rectangle<int> (10, 260, 60, 30));

    juce::StringArray labels;

    // Only labels attached to a control are collected; free-standing ones are passed over. A ">"
    // is added to right-aligned captions, so one string compares both text and alignment, and only
    // "Host:" has it.
    for (auto* child : c->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getAttachedComponent() != nullptr)
                labels.add (label->getText() + (label->getJustificationType() == juce::Justification::centredRight ? ">" : ""));

    EXPECT_EQ (labels, juce::StringArray ({ "Host:>", "Account:", "Renewal Date:", "Complexity:", "Password len.:",
                                            "Master key:", "Confirm master key:" }));

    EXPECT_EQ (c->getSaveAndGenerateButton().getTooltip(), "Saves credentials and generates password");
    EXPECT_EQ (c->getSaveButton().getTooltip(), "Saves credentials.");
    EXPECT_EQ (c->getCancelButton().getTooltip(), "Terminates credential screen");

    for (auto* field : std::initializer_list<qcmp_TextEditor*> { &c->getAccountField(), &c->getMasterKeyField(),
                                                                 &c->getConfirmationField() })
    {
        // These two pointers make Return and Escape in a text field work as the buttons do; the
        // tests below that send keys depend on them.
        EXPECT_EQ (field->returnKeyButton, &c->getSaveAndGenerateButton());
        EXPECT_EQ (field->escapeKeyButton, &c->getCancelButton());
    }

    auto& slider = c->getLengthSlider();
    // The slider reaches below 8, although a default length below 8 from the settings is not
    // accepted. A short password has to be chosen by hand.
    EXPECT_EQ (slider.getMinimum(), 0.0);
    EXPECT_EQ (slider.getMaximum(), 32.0);
    EXPECT_EQ (slider.getInterval(), 1.0);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_EQ (slider.getTextBoxWidth(), 80);
    // The form opens without a renewal date, so its field starts switched off.
    EXPECT_FALSE (c->getDateField().isEnabled());
}

struct DefaultsCase
{
    // A null pointer means the setting is not written at all, which differs from writing an
    // unusable text.
    const char* complexity;
    const char* length;
    int level;
    int value;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one credential_fixture already derives from.
class CredentialOpens : public credential_fixture, public testing::WithParamInterface<DefaultsCase>
{};

TEST_P (CredentialOpens, WithTheUsersDefaultsNotTheRecords)
{
    auto p = GetParam();

    // The settings must be written before open(), because the form takes its defaults from them
    // while it is being built.
    if (p.complexity != nullptr) writeSetting (setting_keys::defaultComplexity, p.complexity);
    if (p.length != nullptr) writeSetting (setting_keys::defaultPasswordLength, p.length);

    auto c = open();
    EXPECT_EQ (c->getComplexityButton().getLevel(), p.level);
    EXPECT_EQ ((int) c->getLengthSlider().getValue(), p.value);
}

// The third to last and the last rows but one cover values out of range and words: "0" and "40",
// "4" and "5" or "high" and "long" all end at 1 and 16, each field falling back by itself.
INSTANTIATE_TEST_SUITE_P (Table, CredentialOpens, testing::Values (
    DefaultsCase { nullptr, nullptr, 1, 16 },
    DefaultsCase { "3", "8", 3, 8 },
    DefaultsCase { "2", "32", 2, 32 },
    DefaultsCase { "0", "40", 1, 16 },
    DefaultsCase { "4", "5", 1, 16 },
    DefaultsCase { "high", "long", 1, 16 },
    DefaultsCase { "1", "24", 1, 24 }));

//==============================================================================
struct EmptyCase
{
    const char* host;
    const char* account;
    bool stores;
};

class CredentialEmptyFields : public credential_fixture, public testing::WithParamInterface<EmptyCase>
{};

TEST_P (CredentialEmptyFields, RefuseWithoutStoringAndSpacesCount)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "alert windows need a display";

    auto p = GetParam();

    // Both buttons must treat the fields alike. With the key fields left empty, Save & Generate
    // only stores, so the two rounds can expect the same result.
    for (bool generate : { false, true })
    {
        auto c = open();
        c->getHostField().setText (p.host, false);
        c->getAccountField().setText (p.account, false);
        // The store is kept between the two rounds while the dialog is new, so each round compares
        // with its own starting count: 0, then 1 for a row that stores.
        auto before = stored();

        (generate ? c->getSaveAndGenerateButton() : c->getSaveButton()).triggerClick();
        test_util::dispatchFor (30);

        if (p.stores)
        {
            EXPECT_EQ (stored(), before + 1);
            // The text comes back exactly as typed; a single space is neither trimmed nor taken
            // for empty.
            EXPECT_EQ (lastStored().HOST, p.host);
            EXPECT_EQ (lastStored().ACCOUNT, p.account);
            EXPECT_EQ (log.codes.back(), 0);
        }
        else
        {
            EXPECT_EQ (gen_test::takeAlert(), "Info|Credentials cannot be empty");
            EXPECT_EQ (stored(), before);
        }
    }

    // A refusal reports no code, since the dialog stays open. Two rounds that store report one
    // code each.
    EXPECT_EQ (log.codes.size(), p.stores ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P (Table, CredentialEmptyFields, testing::Values (
    EmptyCase { "", "", false },
    EmptyCase { "example.com", "", false },
    EmptyCase { "", "me", false },
    EmptyCase { " ", " ", true },
    EmptyCase { "example.com", "me", true }));

struct LongCase
{
    // std::string keeps the exact number of bytes, which is what the limit is about.
    std::string host, account;
    bool stores;
};

// The limit is checked on both sides and for each field alone: 512 two-byte letters make 1024
// bytes and are stored, while 513 make 1026 and are refused, though that is far fewer than 1024
// letters.
class CredentialLongTexts : public credential_fixture, public testing::WithParamInterface<LongCase>
{};

TEST_P (CredentialLongTexts, RefuseBeyond1024BytesAndKeepTheForm)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "alert windows need a display";

    auto p = GetParam();
    // The size passed here is in bytes, so 1024 bytes of two-byte letters become a string of 512
    // characters.
    const auto host = juce::String::fromUTF8 (p.host.data(), (int) p.host.size());
    const auto account = juce::String::fromUTF8 (p.account.data(), (int) p.account.size());

    for (bool generate : { false, true })
    {
        auto c = open();
        c->getHostField().setText (host, false);
        c->getAccountField().setText (account, false);
        auto before = stored();

        (generate ? c->getSaveAndGenerateButton() : c->getSaveButton()).triggerClick();
        test_util::dispatchFor (30);

        if (p.stores)
        {
            EXPECT_EQ (stored(), before + 1);
            EXPECT_EQ (lastStored().HOST, host);
            EXPECT_EQ (lastStored().ACCOUNT, account);
        }
        else
        {
            EXPECT_EQ (gen_test::takeAlert(), "Info|Host and account can each be at most 1024 bytes long");
            EXPECT_EQ (stored(), before);
            // Refusing must not cost the user the typed text, even when it is far too long.
            EXPECT_EQ (c->getHostField().getText(), host) << "the form stays as typed";
            EXPECT_EQ (c->getAccountField().getText(), account);
        }
    }

    EXPECT_EQ (log.codes.size(), p.stores ? 2u : 0u);
}

namespace
{
    // Repeats a piece of several bytes, which the std::string constructor used in the table can't
    // do since it repeats a single char. A count of 0 gives an empty string.
    std::string times (const std::string& piece, int count)
    {
        std::string s;

        for (int i = 0; i < count; ++i)
            s += piece;

        return s;
    }
}

// Bytes, not letters, are counted: "\xc3\xa9" is one letter of two bytes.
INSTANTIATE_TEST_SUITE_P (Table, CredentialLongTexts, testing::Values (
    LongCase { std::string (1024, 'h'), times ("\xc3\xa9", 512), true },
    LongCase { std::string (1025, 'h'), "me", false },
    LongCase { "example.com", std::string (1025, 'a'), false },
    LongCase { "example.com", times ("\xc3\xa9", 513), false },
    LongCase { std::string (128 * 1024, 'h'), std::string (128 * 1024, 'a'), false }));

TEST_F (credential_fixture, SaveStoresTheFormAndDropsTheDate)
{
    // Starting from 2 makes the stored 3 differ both from the setting and from the 1 in the
    // record, so it can only come from the click.
    writeSetting (setting_keys::defaultComplexity, "2");
    auto c = open();
    c->getHostField().setText ("example.com", false);
    c->getAccountField().setText ("me", false);
    // Id 2 is "(Today)" and id 1 is "(Empty)". The synchronous notification has the date field
    // filled and enabled before the next line looks at it.
    c->getRenewalBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (c->getDateField().getText(), today());
    EXPECT_TRUE (c->getDateField().isEnabled());

    c->getComplexityButton().triggerClick();   // 2 -> 3
    c->getLengthSlider().setValue (5.0);       // below 8 by hand is allowed
    // Lets the posted click arrive, so the level is 3 before Save reads the form.
    test_util::dispatchFor (30);

    c->getSaveButton().triggerClick();
    test_util::dispatchFor (30);

    ASSERT_EQ (stored(), 1);
    auto r = lastStored();
    EXPECT_EQ (r.HOST, "example.com");
    EXPECT_EQ (r.ACCOUNT, "me");
    EXPECT_EQ (r.COMPLEXITY, 3);
    EXPECT_EQ (r.PLENGTH, 5);
    // Save alone writes no renewal row. The date survives only in the dialog's own record, which
    // is checked two lines further down.
    EXPECT_EQ (store.history (r.CID).size(), 0);
    // The record was opened with CID 0; after storing it carries the id the store gave.
    EXPECT_EQ (c->getRecord().CID, r.CID);
    EXPECT_EQ (c->getRecord().RDATE, today());
    EXPECT_EQ (log.codes, std::vector<int> { 0 });
}

TEST_F (credential_fixture, EmptyChoiceDisablesAndEmptiesTheDate)
{
    auto c = open();
    // "(Today)" is chosen first so that there is a date to remove; on a fresh form the field would
    // be empty anyway.
    c->getRenewalBox().setSelectedId (2, juce::sendNotificationSync);
    c->getRenewalBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (c->getDateField().isEnabled());
    EXPECT_TRUE (c->getDateField().isEmpty());
    EXPECT_EQ (c->getRenewalBox().getNumItems(), 2);
}

TEST_F (credential_fixture, SaveAndGenerateWithEmptyKeysOnlyStores)
{
    auto c = open();
    c->getHostField().setText ("example.com", false);
    c->getAccountField().setText ("me", false);
    c->getRenewalBox().setSelectedId (2, juce::sendNotificationSync);

    // The key goes straight to the field's handler, so this works without keyboard focus and needs
    // no display.
    c->getAccountField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));   // Return = Save & Generate
    test_util::dispatchFor (50);

    ASSERT_EQ (stored(), 1);
    EXPECT_EQ (store.history (lastStored().CID).size(), 0);   // no generation, so no renewal row
    EXPECT_EQ (log.codes, std::vector<int> { 0 });
}

TEST_F (credential_fixture, CancelStoresNothing)
{
    auto c = open();
    c->getHostField().setText ("example.com", false);
    c->getAccountField().setText ("me", false);
    c->getAccountField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    test_util::dispatchFor (50);

    EXPECT_EQ (stored(), 0);
    // Code 2 reports a cancelled dialog, where 0 reports a stored credential. Escape reaches the
    // Cancel button through the field's escapeKeyButton.
    EXPECT_EQ (log.codes, std::vector<int> { 2 });
}

TEST_F (credential_fixture, MismatchStoresNothingThenTheFixedFormStoresOnce)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "alert and progress windows need a display";

    auto c = open();
    c->getHostField().setText ("example.com", false);
    c->getAccountField().setText ("me", false);
    c->getRenewalBox().setSelectedId (2, juce::sendNotificationSync);
    c->getLengthSlider().setValue (8.0);
    // The two keys differ only in the case of the last letter, so the comparison has to be
    // case-sensitive.
    c->getMasterKeyField().setText ("abcdefghijk", false);
    c->getConfirmationField().setText ("abcdefghijK", false);

    c->getSaveAndGenerateButton().triggerClick();
    EXPECT_EQ (gen_test::takeAlert(), "Info|Passwords mismatch");
    EXPECT_EQ (stored(), 0);
    // No code yet: the dialog is still open and can be corrected.
    EXPECT_TRUE (log.codes.empty());

    // Closing the box empties both key fields for a fresh try.
    ASSERT_TRUE (test_util::dispatchUntil ([&c] { return c->getMasterKeyField().isEmpty() && c->getConfirmationField().isEmpty(); }, 2000));

    // A weak key is refused the same way.
    c->getConfirmationField().setText ("abc", false);
    // Both fields hold the same short key, so the comparison passes and the strength check is what
    // refuses it.
    c->getMasterKeyField().setText ("abc", false);
    c->getSaveAndGenerateButton().triggerClick();
    EXPECT_EQ (gen_test::takeAlert(), "Info|Password should have at least 40 bits of entropy for an ideal strength.");
    EXPECT_EQ (stored(), 0);

    c->getMasterKeyField().setText ("abcdefghijk", false);
    c->getConfirmationField().setText ("abcdefghijk", false);
    c->getSaveAndGenerateButton().triggerClick();
    // Generating runs on while messages are dispatched and may take long, hence the limit of two
    // minutes. The code in the log marks its end.
    ASSERT_TRUE (test_util::dispatchUntil ([this] { return ! log.codes.empty(); }, 120000));

    // One credential in all: neither of the two refused attempts left one behind.
    EXPECT_EQ (stored(), 1);
    // Unlike a plain save, a finished generation adds one renewal row with the chosen date.
    EXPECT_EQ (store.history (lastStored().CID), juce::StringArray { today() });
    EXPECT_EQ (log.codes, std::vector<int> { 0 });
}

//==============================================================================
TEST_F (credential_fixture, TabWalksEveryControlAndTheButtonsEachWithAFocusMark)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "keyboard focus needs a display";

    auto c = open();
    // Keyboard focus needs a component on the desktop. Being declared after the dialog, this
    // object is destroyed before it.
    focus_walk::on_desktop shown (*c);

    // With "(Empty)" the date field is off and left out.
    focus_walk::expectTabOrder (*c, { &c->getHostField(), &c->getAccountField(), &c->getRenewalBox(),
                                      &c->getComplexityButton(), &c->getLengthSlider(), &c->getMasterKeyField(),
                                      &c->getConfirmationField(), &c->getCancelButton(), &c->getSaveButton(),
                                      &c->getSaveAndGenerateButton() });

    // "(Today)" switches it on: it comes right after the box.
    c->getRenewalBox().setSelectedId (2, juce::sendNotificationSync);
    test_util::dispatchFor (50);
    focus_walk::expectTabOrder (*c, { &c->getHostField(), &c->getAccountField(), &c->getRenewalBox(),
                                      &c->getDateField(), &c->getComplexityButton(), &c->getLengthSlider(),
                                      &c->getMasterKeyField(), &c->getConfirmationField(), &c->getCancelButton(),
                                      &c->getSaveButton(), &c->getSaveAndGenerateButton() });
}

TEST_F (credential_fixture, TheDateFieldKeepsNoFocusBorderOnceTheKeyboardLeftIt)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "keyboard focus needs a display";

    // The same dialog never given the keyboard shows the date field as it must look.
    auto calm = open();
    // No notification is sent; the handler is called directly instead. The field gets its date and
    // is enabled, but this dialog is never on the desktop, so it can't take the keyboard.
    calm->getRenewalBox().setSelectedId (2, juce::dontSendNotification);
    calm->comboBoxChanged (&calm->getRenewalBox());
    auto& calmDate = calm->getDateField();
    ASSERT_TRUE (calmDate.isEnabled());
    // Both dialogs have the same size and date, so the two images can be compared pixel by pixel.
    auto expected = calmDate.createComponentSnapshot (calmDate.getLocalBounds());

    auto c = open();
    focus_walk::on_desktop shown (*c);
    auto& date = c->getDateField();
    c->getRenewalBox().setSelectedId (2, juce::sendNotificationSync);
    test_util::dispatchFor (100);   // the box hands the keyboard to the field once its menu closed
    ASSERT_TRUE (date.hasKeyboardFocus (false));
    // The field is 242 by 27, so more than 269 marked pixels are wanted, which is over half of its
    // outline. This shows that there was a border to lose.
    EXPECT_GT (focus_walk::focusMarkPixels (date), date.getWidth() + date.getHeight());

    // Tab away, then again with the mouse: the field looks as it does without the keyboard.
    for (int way = 0; way < 2; ++way)
    {
        if (way == 0)
            focus_walk::press (*c, focus_walk::tab);
        else
        {
            // The first round left the field without the keyboard, so it has to get it back before
            // losing it in the other way.
            date.grabKeyboardFocus();
            test_util::dispatchFor (30);
            c->getAccountField().grabKeyboardFocus();
            test_util::dispatchFor (30);
        }

        // With true, the children of the field count as well, so no inner editor may hold the
        // keyboard either.
        ASSERT_FALSE (date.hasKeyboardFocus (true));
        auto now = date.createComponentSnapshot (date.getLocalBounds());
        int differing = 0;

        // A colour distance of up to 8 is tolerated for each pixel, but not a single pixel may
        // differ by more.
        for (int y = 0; y < now.getHeight(); ++y)
            for (int x = 0; x < now.getWidth(); ++x)
                differing += test_util::distance (now.getPixelAt (x, y), expected.getPixelAt (x, y)) > 8 ? 1 : 0;

        EXPECT_EQ (differing, 0) << (way == 0 ? "after Tab" : "after a click elsewhere");
    }
}
