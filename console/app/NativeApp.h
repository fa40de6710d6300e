#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace nativeUI
{
class WindowStacking;
}

// The console program's application object: the command-line gate, the main
// window and the way a quit request reaches the console's close dialog.
class NativeApp final : public juce::JUCEApplication
{
public:
    // Held from before the main window is made until after it and every
    // window of its console have gone (a base constructed first and
    // destroyed last): the framework's own message boxes come up by the rule
    // for every box meanwhile, and no window of ours sees the look change.
    struct FrameworkBoxes
    {
        std::shared_ptr<void> rule;
        FrameworkBoxes();
    };

    // The main window: owns the primary console; its close button only asks
    // the application to quit.
    class Window final : private FrameworkBoxes, public juce::DocumentWindow, private juce::Timer
    {
    public:
        Window();
        void closeButtonPressed() override;

        static juce::Rectangle<int> placementFor (const juce::Displays::Display* primary);

    private:
        // The window manager tells the frame's size only after the window is
        // shown: until then (or a short while) the frame is fitted again.
        void timerCallback() override;

        // One for the whole program, the complete view included.
        juce::TooltipWindow tooltipWindow;
        juce::Rectangle<int> placement; // the whole window, frame included
        int framePolls = 0;
        // Every other window of ours stacks above this one.
        std::shared_ptr<nativeUI::WindowStacking> stacking;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
    };

    NativeApp() = default;

    const juce::String getApplicationName() override { return "VELK KORVAN"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}
    bool backButtonPressed() override { return false; }

    void launchMixer();

private:
    std::unique_ptr<Window> mainWindow;
};
