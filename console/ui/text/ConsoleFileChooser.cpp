#include "ui/text/ConsoleFileChooser.h"

#include "ui/text/AlertButtons.h"
#include "ui/text/Dialogs.h"
#include "ui/x11/BoxShowing.h"
#include "ui/x11/PlacedWindow.h"

namespace nativeUI
{

namespace
{
// The framework's own look, whose message boxes (the overwrite warning, made
// with the chooser's look just before the framework shows it) come up as
// every box does and keep their buttons inside.
class WarningLook final : public juce::LookAndFeel_V4
{
public:
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType icon,
                                          int numButtons, juce::Component* associated) override
    {
        auto* box = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, icon, numButtons, associated);
        BoxShowing::prepare (*box);
        AlertButtons::keepInside (*box);
        return box;
    }
};
} // namespace

class ConsoleFileChooser::Box final : public PlacedWindow<juce::FileChooserDialogBox>
{
public:
    Box (const juce::String& title, juce::FileBrowserComponent& browser, bool warnAboutOverwriting)
        : PlacedWindow (title, {}, browser, warnAboutOverwriting, browser.findColour (juce::AlertWindow::backgroundColourId))
    {
        setLookAndFeel (&look);
    }

    ~Box() override { setLookAndFeel (nullptr); }

    bool canModalEventBeSentToComponent (const juce::Component* target) override
    {
        return target != nullptr && Dialogs::isKeyboardControl (*target);
    }

private:
    WarningLook look;
};

ConsoleFileChooser::ConsoleFileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns, int flags)
    : filter (patterns, {}, {}), browser (flags, start, &filter, nullptr),
      box (std::make_unique<Box> (title, browser, (flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0))
{
    // Each key touched on the on-screen keyboard gives the field the focus
    // back: selecting all on focus would make every key replace the name.
    for (auto* child : browser.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            field->setSelectAllWhenFocused (false);
}

ConsoleFileChooser::~ConsoleFileChooser()
{
    box->exitModalState (0);
}

void ConsoleFileChooser::launch (std::function<void (const juce::File&)> onChosen)
{
    // The framework's size for the box; placed, like every box, in front of
    // the window it blocks and centred on it, not on the screen.
    box->centreWithDefaultSize (nullptr);
    BoxShowing::prepare (*box);
    juce::Component::SafePointer<Box> safeBox (box.get());
    auto* owner = &browser;

    // Gone with its chooser before this runs: no answer.
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create (
                              [safeBox, owner, onChosen] (int result)
                              {
                                  if (safeBox == nullptr)
                                      return;

                                  const auto file =
                                      result != 0 && owner->getNumSelectedFiles() > 0 ? owner->getSelectedFile (0) : juce::File();
                                  safeBox->setVisible (false);

                                  if (onChosen)
                                      onChosen (file);
                              }),
                          false);
}

} // namespace nativeUI
