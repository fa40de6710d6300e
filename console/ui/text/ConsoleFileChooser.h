#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A file dialog of the console's own: the framework's file box, modal, yet
// the components the console lets through (the on-screen keyboard and the
// buttons that open it) still take touches, so a touch-only user can type the
// file name. Message thread only.
class ConsoleFileChooser final
{
public:
    using AllowWhileOpen = std::function<bool (const juce::Component&)>;

    // patterns: the files offered ("*.json"); flags: the browser's
    // (juce::FileBrowserComponent::openMode, saveMode, warnAboutOverwriting ...).
    ConsoleFileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns, int flags,
                        AllowWhileOpen allowWhileOpen);
    // Closes a box still open: its answer never comes.
    ~ConsoleFileChooser();

    // Shows the box, centred; onChosen gets the chosen file, or juce::File()
    // when the box was cancelled.
    void launch (std::function<void (const juce::File&)> onChosen);

private:
    class Box;

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser; // outlives the box, as the framework's own chooser keeps it
    std::unique_ptr<Box> box;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleFileChooser)
};
