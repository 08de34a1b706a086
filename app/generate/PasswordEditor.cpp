// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/generate/PasswordEditor.h"
#include "app/style/LookAndFeel.h"
#include "core/quorvel.h"

#include <cmath>
#include <limits>

//==============================================================================
namespace
{
    /** The character classes a text uses and its length in code points. */
    struct KeySpace
    {
        bool digit = false, lower = false, upper = false, punctuation = false,
             space = false, tab = false, other = false;
        int length = 0;

        void add (juce::juce_wchar c)
        {
            ++length;

            // First matching class wins; only ASCII counts as digit, letter or punctuation.
            if (c >= '0' && c <= '9') digit = true;
            else if (c >= 'a' && c <= 'z') lower = true;
            else if (c >= 'A' && c <= 'Z') upper = true;
            else if (c > 0x20 && c < 0x7f) punctuation = true;
            else if (c == ' ') space = true;
            else if (c == '\t') tab = true;
            else other = true;
        }

        double estimate() const
        {
            auto pool = 26 * ((int) lower + (int) upper) + 32 * (int) punctuation + 10 * (int) digit
                      + (int) tab + (int) space + (int) other;

            return std::pow ((double) pool, (double) length);
        }
    };

    int bitsOf (double keySpace)
    {
        auto bits = std::floor (std::log (keySpace) / std::log (2.0));

        // A key long enough to overflow the estimate is strong enough for any check.
        if (! (bits < (double) std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();

        return (int) bits;
    }

    /** Hands the field's characters to visit one at a time. getText() would assemble the
        whole key in a buffer that the toolkit frees without wiping; a range of one
        character leaves no more than that character behind. */
    template <typename Visit>
    void forEachCharacter (const juce::TextEditor& field, Visit&& visit)
    {
        for (int i = 0, total = field.getTotalNumChars(); i < total; ++i)
            visit (field.getTextInRange ({ i, i + 1 })[0]);
    }
}

double estimateKeySpace (const juce::String& text)
{
    KeySpace space;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        space.add (p.getAndAdvance());

    return space.estimate();
}

int strengthBits (const juce::String& text)
{
    return bitsOf (estimateKeySpace (text));
}

juce::String masterKeyProblem (const juce::String& master, const juce::String& confirmation)
{
    auto bits = strengthBits (master);

    if (master != confirmation)
        return "Passwords mismatch";

    // The generation's work grows with the square of the key's length in bytes.
    if (master.getNumBytesAsUTF8() > (size_t) max_master_key_bytes)
        return "The master key can be at most " + juce::String (max_master_key_bytes) + " bytes long";

    if (bits < minimumMasterKeyBits)
        return "Password should have at least 40 bits of entropy for an ideal strength.";

    return {};
}

bool checkMasterKey (const juce::String& master, const juce::String& confirmation)
{
    auto problem = masterKeyProblem (master, confirmation);

    if (problem.isEmpty())
        return true;

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Info", problem, "Ok");
    return false;
}

bool checkMasterKey (const juce::String& master, const juce::String& confirmation,
                     qcmp_PasswordEditor& first, qcmp_PasswordEditor* second)
{
    auto problem = masterKeyProblem (master, confirmation);

    if (problem.isEmpty())
        return true;

    const bool mismatch = master != confirmation;
    juce::Component::SafePointer<qcmp_PasswordEditor> one (&first), two (second);

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::NoIcon)
                                      .withTitle ("Info")
                                      .withMessage (problem)
                                      .withButton ("Ok"),
                                  [one, two, mismatch] (int) {
                                      if (mismatch)
                                          for (auto* field : { one.getComponent(), two.getComponent() })
                                              if (field != nullptr)
                                                  field->clear();

                                      if (one != nullptr && one->isShowing())
                                          one->grabKeyboardFocus();
                                  });
    return false;
}

//==============================================================================
qcmp_PasswordEditor::qcmp_PasswordEditor()
    : qcmp_TextEditor ((juce::juce_wchar) '*')
{
    maskToggle.setWantsKeyboardFocus (false);
    maskToggle.setMouseClickGrabsKeyboardFocus (false);
    maskToggle.addListener (this);
    addAndMakeVisible (maskToggle);

    // Keep typed text clear of the bit count and the toggle.
    setBorder ({ 1, 1, 1, 131 });
}

qcmp_PasswordEditor::~qcmp_PasswordEditor()
{
    maskToggle.removeListener (this);
}

juce::String qcmp_PasswordEditor::getKey() const
{
    juce::String key;

    // Room for the whole key at once, so growing leaves no partial copies behind.
    key.preallocateBytes ((size_t) getTotalNumChars() * 4);
    forEachCharacter (*this, [&key] (juce::juce_wchar c) { key += c; });
    return key;
}

juce::Colour qcmp_PasswordEditor::meterColour (int bits)
{
    return juce::Colour (0xff8b0000).interpolatedWith (juce::Colour (0xff90ee90), juce::jlimit (0.0f, 1.0f, (float) bits / 100.0f));
}

int qcmp_PasswordEditor::meterWidth (int bits, int fieldWidth)
{
    return juce::jlimit (0, 100, bits) * (fieldWidth - 10) / 100;
}

void qcmp_PasswordEditor::textEditorTextChanged (juce::TextEditor&)
{
    repaint();
}

void qcmp_PasswordEditor::paintOverChildren (juce::Graphics& g)
{
    qcmp_TextEditor::paintOverChildren (g);

    // Runs on every repaint (each caret blink): the strength comes from the characters one by one,
    // never from a copy of the whole key.
    KeySpace space;
    forEachCharacter (*this, [&space] (juce::juce_wchar c) { space.add (c); });

    auto bits = bitsOf (space.estimate());
    auto w = getWidth(), h = getHeight();

    g.setColour (meterColour (bits));
    g.fillRoundedRectangle (5.0f, (float) (h - 5), (float) meterWidth (bits, w), 3.0f, 2.0f);

    if (bits > 0)
    {
        g.setColour (juce::Colour (0xff808080));
        g.setFont (quorvel_laf::monoFont());
        g.drawFittedText (juce::String (bits) + " bits", w - 130, 0, 60, h,
                          juce::Justification::centredRight, 1);
    }
}

void qcmp_PasswordEditor::resized()
{
    qcmp_TextEditor::resized();
    maskToggle.setBounds (getWidth() - 60, 0, 60, getHeight());
}

bool qcmp_PasswordEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('h', juce::ModifierKeys::ctrlModifier, 0))
    {
        buttonClicked (&maskToggle);
        return true;
    }

    return qcmp_TextEditor::keyPressed (key);
}

void qcmp_PasswordEditor::buttonClicked (juce::Button*)
{
    // Only the displayed form changes; text and caret stay.
    if (isMasked())
    {
        setPasswordCharacter (0);
        maskToggle.setButtonText ("Mask");
    }
    else
    {
        setPasswordCharacter ((juce::juce_wchar) '*');
        maskToggle.setButtonText ("Unmask");
    }
}
