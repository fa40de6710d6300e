#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The on-screen keyboard of a touch console. Typing mode sends its keys to a
// text field of the console; rename mode edits a text of its own and hands it
// to a completion on ENTER and whenever it switches to another target, but
// only when it differs from the text last shown or handed on: a text nobody
// typed is never written back. Neither the keyboard nor its keys ever take the
// focus, so the field keeps its caret. Keys act as a physical keyboard's do:
// the editing keys and ENTER reach the field as key presses, and what the
// field does not use goes on to its parents. Message thread only.
class NativeKeyboard final : public juce::Component
{
public:
    // Typing mode; target may be null.
    explicit NativeKeyboard (juce::TextEditor* target);
    // Rename mode.
    NativeKeyboard (const juce::String& text, std::function<void (juce::String)> onDone);
    ~NativeKeyboard() override;

    // One key touch by its caption at construction ("a", "SHIFT", "ENTER" ...).
    void pressKey (const juce::String& key);
    // Enters (or stays in) rename mode with a new text and completion.
    void retarget (const juce::String& text, std::function<void (juce::String)> onDone);
    // Typing mode for a new field; a rename in progress completes first.
    void setTarget (juce::TextEditor* editor);

    bool isRenaming() const noexcept { return target == &renameField; }
    // Runs the completion of a rename in progress, if any text was typed.
    void completeRename();
    // The text rename mode was given, or last handed to its completion.
    const juce::String& getShownText() const noexcept { return shownText; }

    juce::TextEditor* getTarget() const noexcept { return target.getComponent(); }
    juce::TextEditor& getRenameField() noexcept { return renameField; }
    juce::Label& getHint() noexcept { return hint; }
    juce::TextButton& getKey (int index) noexcept { return *keys[index]; }
    bool isShiftOn() const noexcept { return shift; }

    // Run before every key but SHIFT acts: the owner points the keys where
    // they go at that moment.
    std::function<void()> beforeKey;

    // While a box with nothing to type into is in front, the keys type
    // nothing anywhere and ENTER answers only a box with one answer; null
    // lets them type again.
    void holdFor (juce::Component* box) { holdingBox = box; }
    juce::Component* getHoldingBox() const noexcept { return holdingBox.getComponent(); }

    static constexpr int numKeys = 48;

    void resized() override;

private:
    juce::Component::SafePointer<juce::TextEditor> target;
    juce::Component::SafePointer<juce::Component> holdingBox;
    juce::Label hint;
    juce::TextEditor renameField;
    juce::String shownText;
    juce::OwnedArray<juce::TextButton> keys;
    bool shift = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeKeyboard)
};
