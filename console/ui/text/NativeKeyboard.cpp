#include "ui/text/NativeKeyboard.h"

namespace
{
const char* const captions[NativeKeyboard::numKeys] = {
    "1",     "2",     "3",         "4",          "5", "6", "7", "8", "9", "0", //
    "q",     "w",     "e",         "r",          "t", "y", "u", "i", "o", "p", //
    "a",     "s",     "d",         "f",          "g", "h", "j", "k", "l", "-", //
    "z",     "x",     "c",         "v",          "b", "n", "m", ".", "_", "/", //
    "SHIFT", "SPACE", "BACKSPACE", "SELECT ALL",                               //
    "LEFT",  "RIGHT", "DELETE",    "ENTER",
};

constexpr int numCharacterKeys = 40;

// A key press as the display hands it on: to the component, then to each of
// its parents until one uses it.
void deliver (juce::Component& first, const juce::KeyPress& key)
{
    for (juce::Component* c = &first; c != nullptr; c = c->getParentComponent())
    {
        const juce::WeakReference<juce::Component> alive (c);

        // A key may close the box it reached.
        if (c->keyPressed (key) || alive == nullptr)
            return;
    }
}
int countButtons (const juce::Component& c)
{
    int n = 0;

    for (auto* child : c.getChildren())
        n += (child->isVisible() && dynamic_cast<juce::Button*> (child) != nullptr ? 1 : 0) + countButtons (*child);

    return n;
}
} // namespace

NativeKeyboard::NativeKeyboard (juce::TextEditor* editor) : target (editor)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    hint.setText ("Ketik ke field terakhir yang dipilih", juce::dontSendNotification);
    addAndMakeVisible (hint);

    renameField.setMultiLine (false);
    renameField.setPasswordCharacter (0);
    addChildComponent (renameField);

    for (int i = 0; i < numKeys; ++i)
    {
        const juce::String caption (captions[i]);
        auto* key = keys.add (new juce::TextButton (caption));
        key->setWantsKeyboardFocus (false);
        key->setMouseClickGrabsKeyboardFocus (false);
        // The caption at construction, whatever SHIFT shows now.
        key->onClick = [this, caption] { pressKey (caption); };
        addAndMakeVisible (key);
    }

    setSize (680, 320);
}

NativeKeyboard::NativeKeyboard (const juce::String& text, std::function<void (juce::String)> onDone) : NativeKeyboard (nullptr)
{
    renameField.setBounds (8, 2, 664, 28);
    renameField.setVisible (true);
    hint.setVisible (false);
    retarget (text, std::move (onDone));
}

NativeKeyboard::~NativeKeyboard() = default;

void NativeKeyboard::pressKey (const juce::String& key)
{
    if (key == "SHIFT")
    {
        shift = !shift;

        for (int i = 0; i < numCharacterKeys; ++i)
        {
            const auto text = keys[i]->getButtonText();
            keys[i]->setButtonText (shift ? text.toUpperCase() : text.toLowerCase());
        }

        return;
    }

    const juce::Component::SafePointer<NativeKeyboard> alive (this);

    if (beforeKey)
        beforeKey();

    if (alive == nullptr)
        return;

    if (auto* box = holdingBox.getComponent())
    {
        // ENTER takes a box's one answer (a message's OK), never one of a
        // question's: the framework makes a question's first answer its
        // Return, and a second touch on ENTER must not overwrite a file or
        // delete a scene behind a question that has just come up.
        if (key == "ENTER" && countButtons (*box) == 1)
            deliver (*box, juce::KeyPress (juce::KeyPress::returnKey));

        return;
    }

    auto* field = target.getComponent();

    if (field == nullptr)
    {
        hint.setText ("Field sudah ditutup. Pilih field lalu buka keyboard kembali.", juce::dontSendNotification);
        return;
    }

    // A field no longer shown (its page left, its window closed) takes no
    // key: the user cannot see what it would change.
    if (field != &renameField && !field->isShowing())
        return;

    const juce::Component::SafePointer<juce::TextEditor> safeField (field);

    if (key == "BACKSPACE")
        deliver (*field, juce::KeyPress (juce::KeyPress::backspaceKey));
    else if (key == "DELETE")
        deliver (*field, juce::KeyPress (juce::KeyPress::deleteKey));
    else if (key == "LEFT")
        deliver (*field, juce::KeyPress (juce::KeyPress::leftKey));
    else if (key == "RIGHT")
        deliver (*field, juce::KeyPress (juce::KeyPress::rightKey));
    else if (key == "ENTER")
        deliver (*field, juce::KeyPress (juce::KeyPress::returnKey));
    else if (key == "SELECT ALL")
        field->selectAll();
    else if (key == "SPACE")
        field->insertTextAtCaret (" ");
    else
        field->insertTextAtCaret (shift ? key.toUpperCase() : key);

    // ENTER may have closed the field's box, or the keyboard with it.
    if (alive == nullptr || safeField == nullptr)
        return;

    // The touch on the key took the display's focus from the field. The
    // framework answers a field's focus loss by queueing its text as it then
    // stood, and writes that text back into the field when the queue gets to
    // it: on a busy machine, after this key. Bringing that text up to date
    // now keeps the key typed.
    field->getTextValue();

    // A window manager that focuses the touched keyboard took the field's
    // focus; give it back so the caret stays where the user sees it.
    if (field != &renameField && field->isShowing() && !field->hasKeyboardFocus (false))
        field->grabKeyboardFocus();
}

void NativeKeyboard::retarget (const juce::String& text, std::function<void (juce::String)> onDone)
{
    renameField.onReturnKey = nullptr;
    renameField.setBounds (8, 2, getWidth() - 16, 28);
    renameField.setVisible (true);
    hint.setVisible (false);
    renameField.setText (text, false);
    shownText = text;
    target = &renameField;
    renameField.onReturnKey = [this, onDone = std::move (onDone)]
    {
        // Unchanged text is no rename: handing it on again would write a name
        // back over whatever renamed the target since it was shown.
        const auto typed = renameField.getText();

        if (typed == shownText)
            return;

        shownText = typed;

        if (onDone)
            onDone (typed);
    };
    renameField.selectAll();
}

void NativeKeyboard::completeRename()
{
    if (isRenaming() && renameField.onReturnKey)
        renameField.onReturnKey();
}

void NativeKeyboard::setTarget (juce::TextEditor* editor)
{
    completeRename();
    renameField.onReturnKey = nullptr;
    renameField.setVisible (false);
    hint.setVisible (true);
    target = editor;
    hint.setText ("Ketik ke field yang dipilih", juce::dontSendNotification);
}

void NativeKeyboard::resized()
{
    const int w = getWidth();
    renameField.setBounds (8, 2, w - 16, 28);
    hint.setBounds (8, 4, w - 16, 25);

    for (int i = 0; i < numCharacterKeys; ++i)
        keys[i]->setBounds (8 + (w - 16) * (i % 10) / 10, 34 + 48 * (i / 10), (w - 16) / 10 - 4, 43);

    for (int c = 0; c < 8; ++c)
        keys[numCharacterKeys + c]->setBounds (8 + (w - 16) * (c % 4) / 4, 230 + 44 * (c / 4), (w - 16) / 4 - 4, 40);
}
