#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace nativeUI
{

// An asynchronous message box the console asks for.
struct DialogRequest
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon;
    juce::String title;
    juce::String message;
    // Empty: the framework's default OK button. Three buttons answer 1, 2, 0
    // in button order, like the framework's yes/no/cancel box.
    juce::StringArray buttons;
};

// A box with one text field the console asks for (a scene's new name, the
// tempo). ENTER in the field answers as the first button.
struct TextRequest
{
    juce::String title;
    juce::String message;
    // The field's component name and its text when the box opens.
    juce::String fieldName;
    juce::String text;
    // Button texts; the first answers 1, the second 0.
    juce::StringArray buttons;
    // Asked while the box is open (empty: never): once it answers true, what
    // the box is about has gone (a scene deleted elsewhere) and the box
    // closes by itself, answering Dialogs::subjectGoneResult with the field's text.
    std::function<bool()> subjectGone;
};

// A box with several named text fields (a mapping's slot and parameter).
// ENTER in any field answers as the first button.
struct FieldsRequest
{
    juce::String title;
    juce::String message;
    // Field component names and their texts when the box opens, in order.
    juce::StringArray fieldNames;
    juce::StringArray texts;
    // Button texts; the first answers 1, the second 0.
    juce::StringArray buttons;
};

// Every alert and question of the console goes through here, so that tests
// can answer them and a quit can be observed. The boxes with text fields (and
// the console's file dialogs) are modal, yet the keyboard controls still take
// touches while they are open, so a touch-only user can type into them.
// Message thread only.
namespace Dialogs
{
// What a text box answers when it closed because its subject went.
constexpr int subjectGoneResult = -1;

// Marks the on-screen keyboard's window or a button that opens it as a
// keyboard control.
void markKeyboardControl (juce::Component& control);

// Whether c is a keyboard control or lies inside one: what a modal box of
// the console lets through.
bool isKeyboardControl (const juce::Component& c);

// Lets the keyboard controls through a modal box that does not let them
// through itself (the framework's own message boxes, the file chooser's
// overwrite warning and New Folder box): a hidden child of the box takes the
// modal place just above it, letting through what the box does and the
// keyboard controls, until the box's modal state ends. Nothing for a box that
// lets them through already, or one not shown as a window.
void letKeyboardThrough (juce::Component& box);

using Presenter = std::function<void (const DialogRequest&, std::function<void (int)> onResult)>;

// Shows a message box; onResult (may be empty) gets the pressed button's code.
void show (const DialogRequest& request, std::function<void (int)> onResult = {});

// Replaces how message boxes are shown; an empty presenter restores the
// framework's. Answers the previous one.
Presenter setPresenter (Presenter presenter);

using TextPresenter = std::function<void (const TextRequest&, std::function<void (int, const juce::String&)> onResult)>;

// Shows a text box; onResult gets the pressed button's code and the field's text.
void askText (const TextRequest& request, std::function<void (int, const juce::String&)> onResult);

// Replaces how text boxes are shown; an empty presenter restores the
// framework's. Answers the previous one.
TextPresenter setTextPresenter (TextPresenter presenter);

using FieldsPresenter = std::function<void (const FieldsRequest&, std::function<void (int, const juce::StringArray&)> onResult)>;

// Shows a box of text fields; onResult gets the pressed button's code and
// the fields' texts in request order.
void askFields (const FieldsRequest& request, std::function<void (int, const juce::StringArray&)> onResult);
FieldsPresenter setFieldsPresenter (FieldsPresenter presenter);

// The framework's own look, but the message boxes it makes come up by the
// rule for every box (BoxShowing) and keep their buttons inside: the
// framework centres a box that belongs to no component on the window active
// last, which can be the on-screen keyboard.
class BoxRuleLook final : public juce::LookAndFeel_V4
{
public:
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType icon,
                                          int numButtons, juce::Component* associated) override;
};

// While the holder lives, the framework's own message boxes that belong to no
// component of ours (the device page's "Error when trying to open audio
// device!") come up by the rule for every box (BoxShowing), in front of the
// window they block and centred on it: the framework's default look is one
// that does so, drawing as the framework's own. The program holds one from
// before its first window to after its last: a change of the default look
// remakes every window on the desktop.
std::shared_ptr<void> frameworkBoxesByTheRule();

// Ends the program through the application (or the handler tests install).
void quitApplication();
std::function<void()> setQuitHandler (std::function<void()> handler);
} // namespace Dialogs

// The short error or notice box titled "Native session" (warning icon, OK).
void showSessionAlert (const juce::String& message);

} // namespace nativeUI
