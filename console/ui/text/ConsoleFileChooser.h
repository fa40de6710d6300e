#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace nativeUI
{

// The console's file dialog (the session files, the MIDI mapping files): the
// framework's own file box as one of our windows, modal, yet the keyboard
// controls (Dialogs::isKeyboardControl) still take touches, so a touch-only
// user can type the file name. Message thread only.
class ConsoleFileChooser final
{
public:
    // patterns: the files offered ("*.json"); flags: the browser's
    // (juce::FileBrowserComponent::openMode, saveMode, warnAboutOverwriting ...).
    ConsoleFileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns, int flags);
    // Closes a box still open: its answer never comes.
    ~ConsoleFileChooser();

    // Shows the box in front of the window it blocks, centred on it;
    // onChosen gets the chosen file, or juce::File() when the box was
    // cancelled.
    void launch (std::function<void (const juce::File&)> onChosen);

private:
    class Box;

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser; // outlives the box, as the framework's own chooser keeps it
    std::unique_ptr<Box> box;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleFileChooser)
};

} // namespace nativeUI
