// The on-screen keyboard window of a console: typing into the field that last
// had the focus, or renaming strip after strip (or DCA after DCA) as the
// selection moves. Message thread.

#include "ui/console/Console.h"

#include "ui/widgets/ConsolePalette.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/text/NativeKeyboard.h"

namespace nativeUI
{

namespace
{
bool isInside (const juce::Component* c, const juce::Component* window)
{
    return window != nullptr && c != nullptr && (c == window || window->isParentOf (c));
}

// The window manager activates the keyboard window when it maps it (however
// late on a busy machine) and when a key is touched: in typing mode the field
// takes the focus straight back, so its caret stays where the keys type.
class KeyboardFocusReturn final : public juce::FocusChangeListener
{
public:
    explicit KeyboardFocusReturn (juce::Component::SafePointer<Console> c) : console (c)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ~KeyboardFocusReturn() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

    void globalFocusChanged (juce::Component* focused) override
    {
        if (console == nullptr || !isInside (focused, console->getKeyboardWindow()))
            return;

        auto* keyboard = console->getKeyboard();

        if (keyboard == nullptr || keyboard->isRenaming())
            return;

        if (auto* field = keyboard->getTarget(); field != nullptr && field->isShowing() && !field->hasKeyboardFocus (false))
            field->grabKeyboardFocus();
    }

private:
    juce::Component::SafePointer<Console> console;
};
} // namespace

NativeKeyboard* Console::getKeyboard() const
{
    return keyboardState.window != nullptr ? dynamic_cast<NativeKeyboard*> (keyboardState.window->getContentComponent()) : nullptr;
}

void Console::showKeyboard()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());

    if (focused != nullptr && !isInside (focused, keyboardState.window.get()))
    {
        keyboardState.target = focused;

        if (dynamic_cast<juce::Label*> (focused->getParentComponent()) == nullptr)
            keyboardState.renameLabel = nullptr;
    }

    if (auto* keyboard = getKeyboard())
    {
        keyboard->completeRename();
        keyboardState.window.reset();
    }

    keyboardState.renameMode = keyboardState.renameLabel != nullptr;
    keyboardState.renameShownId = -1;

    std::unique_ptr<NativeKeyboard> keyboard;

    if (auto* label = keyboardState.renameLabel.getComponent())
    {
        // The label takes what was typed in its own editor so far.
        if (label->isBeingEdited())
            label->hideEditor (false);

        juce::Component::SafePointer<juce::Label> safeLabel (label);
        keyboard = std::make_unique<NativeKeyboard> (label->getText(),
                                                     [safeLabel] (juce::String text)
                                                     {
                                                         if (auto* l = safeLabel.getComponent())
                                                             l->setText (text, juce::sendNotificationSync);
                                                     });
    }
    else
    {
        keyboard = std::make_unique<NativeKeyboard> (keyboardState.target.getComponent());
    }

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "VELK KEYBOARD";
    options.dialogBackgroundColour = palette::backgroundColour;
    options.content.setOwned (keyboard.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr;

    if (keyboardState.focusReturn == nullptr)
        keyboardState.focusReturn = std::make_unique<KeyboardFocusReturn> (juce::Component::SafePointer<Console> (this));

    keyboardState.window.reset (options.create());
    keyboardState.window->setLookAndFeel (&surface->getLook());
    keyboardState.window->setAlwaysOnTop (true);
    keyboardState.window->setVisible (true);

    syncRenameKeyboard();
}

void Console::syncRenameKeyboard()
{
    const int id = keyboardState.renamingDca ? StripIds::numStrips + keyboardState.dcaToRename : model().selectedStrip;

    if (!keyboardState.renameMode || keyboardState.window == nullptr || !keyboardState.window->isVisible())
        return;

    auto* keyboard = getKeyboard();

    if (keyboard == nullptr)
        return;

    auto& m = model();
    auto nameOf = [&m] (int shown) -> juce::String&
    { return shown < StripIds::numStrips ? m.strips[(size_t)shown].name : m.dcas[(size_t)(shown - StripIds::numStrips)].name; };

    if (id == keyboardState.renameShownId)
    {
        // A recall, a load, the phone or a label renamed it meanwhile: the
        // keyboard shows that name, and what was typed over the old one goes.
        if (!keyboard->isRenaming() || (nameOf (id) == keyboard->getShownText() && m.nameRecalls == keyboardState.renameShownRecalls))
            return;
    }
    else
    {
        // The previous target keeps what was typed for it.
        keyboard->completeRename();
    }

    keyboardState.renameShownId = id;
    keyboardState.renameShownRecalls = m.nameRecalls;
    const auto name = nameOf (id);

    // What the completion may replace: a name changed since, by anything but
    // this keyboard, is never overwritten.
    struct Shown
    {
        juce::String name;
        juce::uint32 recalls;
    };

    auto shown = std::make_shared<Shown> (Shown{name, m.nameRecalls});
    juce::Component::SafePointer<Console> safe (this);
    keyboard->retarget (name,
                        [safe, id, shown] (juce::String text)
                        {
                            if (safe == nullptr)
                                return;

                            auto& model = safe->model();
                            auto& current = id < StripIds::numStrips ? model.strips[(size_t)id].name
                                                                     : model.dcas[(size_t)(id - StripIds::numStrips)].name;

                            if (current != shown->name || model.nameRecalls != shown->recalls)
                                return;

                            current = boundedName (text);
                            shown->name = current;

                            if (id < StripIds::numStrips)
                                safe->refreshStripViews (id);
                            else
                                safe->applyDca (id - StripIds::numStrips);

                            safe->selectedLabel.setText ("SELECTED\n" + current, juce::dontSendNotification);
                        });

    selectedLabel.setText ("SELECTED\n" + name, juce::dontSendNotification);
    keyboardState.window->setName ("VELK KEYBOARD / " + name);
}

void Console::followKeyboardFocus()
{
    auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());

    if (focused == nullptr || isInside (focused, keyboardState.window.get()))
        return;

    keyboardState.target = focused;

    // A name label's own editor leaves the keyboard as it is.
    if (dynamic_cast<juce::Label*> (focused->getParentComponent()) != nullptr)
        return;

    keyboardState.renameLabel = nullptr;
    keyboardState.renameMode = false;

    if (auto* keyboard = getKeyboard(); keyboard != nullptr && keyboard->getTarget() != focused)
        keyboard->setTarget (focused);
}

void Console::setRenameTarget (juce::Label& label)
{
    keyboardState.renameLabel = &label;
}

void Console::endDcaRename()
{
    keyboardState.renamingDca = false;
}

} // namespace nativeUI
