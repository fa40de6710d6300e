#include "ui/text/ConsoleFileChooser.h"

#include "ui/text/Dialogs.h"
#include "ui/x11/BoxShowing.h"
#include "ui/x11/PlacedWindow.h"

namespace nativeUI
{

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
    // The overwrite warning, made with the chooser's look just before the
    // framework shows it, comes up as every box does.
    Dialogs::BoxRuleLook look;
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
