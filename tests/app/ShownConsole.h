#pragma once

#include "ComponentSearch.h"
#include "app/NativeApp.h"
#include "engine/ChildProcessRunner.h"
#include "ui/console/Console.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velktest
{
class OwnJackServer;
}

// The console's main window of this process, driven by real clicks on the
// test display, as a person uses the program, and the real program started
// on the test's home. Message thread.
namespace shownconsole
{
// A shown component of this process's windows that matches.
template <typename Type> Type* shownAnywhere (const std::function<bool (Type&)>& matches)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);

        if (!window->isShowing())
            continue;

        if (auto* c = dynamic_cast<Type*> (window); c != nullptr && matches (*c))
            return c;

        if (auto* found = velktest::findIn<Type> (*window, [&] (Type& t) { return t.isShowing() && matches (t); }))
            return found;
    }

    return nullptr;
}

juce::TextButton* shownButton (const juce::String& text);

// An item of the popup menu that is open now, by its text.
juce::Component* openMenuItem (const juce::String& text);

// The device page's drop-down beside the label with this text ("Output:", "Input:").
juce::ComboBox* deviceDropDown (const juce::String& label);

// Restores the framework's quit when the test ends, however it ends.
struct QuitRecorder
{
    QuitRecorder();
    ~QuitRecorder();

    int quits = 0;
    std::function<void()> previous;
};

// The console's main window of this process, as the program opens it at
// start: the saved session's device, or the default one.
struct ShownConsole
{
    std::unique_ptr<NativeApp::Window> window = std::make_unique<NativeApp::Window>();
    nativeUI::Console* console = dynamic_cast<nativeUI::Console*> (window->getContentComponent());

    // Empty once the window is placed and has tried to start audio, else why not.
    juce::String shown();

    bool audioRuns (int timeoutMs = 10000);

    // The "Audio" alert on the screen, or none.
    static juce::AlertWindow* audioAlert();

    // The text of the "Audio" alert once one shows, closed by a click on its
    // OK; empty when none shows.
    static juce::String closeAudioAlert (int timeoutMs = 10000);

    // START AUDIO or STOP AUDIO by a click; true when audio then runs as asked.
    bool pressStartAudio (bool running);

    // SETUP, then USB AUDIO SETTINGS: empty once the device page shows, else why not.
    juce::String openDevicePage();

    // An item of a drop-down of the device page picked from its menu ("system"
    // for "Output:"): empty once the drop-down shows it (or, not waited for, once
    // the click was handled: a pick that fails to open is not shown), else why not.
    juce::String pickOnDevicePage (const juce::String& label, const juce::String& item, bool untilShown = true);

    // BACK until the page window closes: empty once it has, else why not.
    juce::String closePages();

    // The close dialog's SAVE by a click: empty once the program ended, else why not.
    juce::String closeWithSave (QuitRecorder& quit);
};

// The console's ports once they are what is asked, else as they are after 20 s.
juce::StringArray portsOnceThey (const velktest::OwnJackServer& server, const std::function<bool (const juce::StringArray&)>& are);

// JACK system both ways on a 48 x 48 server: every port connected.
bool isWhole (const juce::StringArray& ports);

// The real program started on the test's home: empty once its main window
// shows, else why not. A console elsewhere on the machine takes the single
// instance: the start cannot be checked then, and the test says so.
juce::String startProgram (ChildProcessRunner& program);
} // namespace shownconsole
