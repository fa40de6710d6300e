#pragma once

#include "ui/text/KeyboardState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class NativeKeyboard;

namespace nativeUI
{
class Console;

// A console's on-screen keyboard window and where its keys go: the field of
// the box in front, a box that holds them, the field the user touched while
// it shows, or the name being renamed, strip after strip (or DCA after DCA)
// as the selection moves. A field the user can no longer see (its page left,
// closed or covered by another window of ours, its box gone) takes no key,
// and none does until the user touches a field or a name. Message thread.
class ConsoleKeyboard
{
public:
    explicit ConsoleKeyboard (Console& owner);
    ~ConsoleKeyboard();

    // Opens (or reopens) the window: KEYBOARD on the console or a page.
    void show();
    bool isOpen() const noexcept { return keyboardState.window != nullptr && keyboardState.window->isVisible(); }
    void hide();
    // Deletes the window, before the look it uses goes.
    void close();
    juce::DialogWindow* getWindow() const noexcept { return keyboardState.window.get(); }
    NativeKeyboard* getKeyboard() const;

    // The tick: the keys pointed where they go, the window clear of the box
    // in front and its title naming what takes the keys; a rename follows
    // the selection.
    void follow();
    // Points a rename-mode keyboard at the current rename target.
    void syncRename();
    // A name label whose inline editor opened: the next keyboard renames.
    void setRenameTarget (juce::Label& label);
    // A DCA's name is the rename target (DCA RENAME, a touch on its name).
    void renameDca (int dca);
    // A strip was selected: the rename target is the selected strip again.
    void endDcaRename() noexcept { keyboardState.renamingDca = false; }
    // The DCA the keyboard renames, or -1.
    int getRenameDca() const noexcept { return keyboardState.renamingDca ? keyboardState.dcaToRename : -1; }

    // Where the keys go now, by the one rule: the box in front and its
    // field, if any.
    struct KeysGoTo
    {
        juce::Component* box = nullptr;
        juce::TextEditor* field = nullptr;
    };
    KeysGoTo pointKeys();
    void showTitle();

    // The title while nothing takes the keys: no field, box or name.
    static constexpr const char* noFieldTitle = "VELK KEYBOARD / NO FIELD";

private:
    // The text field with the focus that may take the keys, if any.
    juce::TextEditor* focusedField() const;
    // Notes whether the keys have a field now.
    void noteField();

    Console& console;
    KeyboardState keyboardState;

    JUCE_DECLARE_NON_COPYABLE (ConsoleKeyboard)
};

} // namespace nativeUI
