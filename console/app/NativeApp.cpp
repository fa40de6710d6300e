#include "app/NativeApp.h"

#include "app/CommandLineGate.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "engine/Vst3ScanChild.h"
#include "session/SceneBankActions.h"
#include "session/SessionFileActions.h"
#include "ui/console/Console.h"
#include "ui/plugins/RetiredEditors.h"
#include "ui/text/Dialogs.h"
#include "ui/x11/WindowStacking.h"

bool NativeApp::moreThanOneInstanceAllowed()
{
    return CommandLineGate::allowsSecondInstance (getCommandLineParameters());
}

void NativeApp::initialise (const juce::String&)
{
    // The exact arguments: the joined command line has lost where each began.
    const auto gate = CommandLineGate::parse (getCommandLineParameterArray());

    switch (gate.mode)
    {
    case CommandLineGate::Mode::scanChild:
        setApplicationReturnValue (runVst3ScanChild (gate.modulePath, gate.resultPath));
        quit();
        return;

    case CommandLineGate::Mode::quit:
        quit();
        return;

    case CommandLineGate::Mode::mixer:
        launchMixer();
        return;
    }
}

void NativeApp::launchMixer()
{
    // Before the engine and the console read the folder; only this, the one
    // console on the machine, may: a scan child runs beside a console's save.
    // Every file the console writes there, each by its writer's own constant.
    removeLeftoverTemporaryFiles (getDataFolder(), {SceneBankActions::bankDataFile, SessionFileActions::lastSavedDataFile,
                                                    SessionFileActions::resumeMarkerDataFile, ConsoleAudioEngine::deviceSettingsDataFile,
                                                    nativeUI::Console::midiConfigDataFile, KnownPluginStore::listDataFile});
    mainWindow = std::make_unique<Window>();
}

void NativeApp::shutdown()
{
    // A file dialog still held at quit would otherwise be destroyed with the
    // statics, after JUCE itself is gone.
    SessionFileActions::discardChooser();
    mainWindow.reset();

    // No message runs after this: the closed editors go now, before their instances.
    nativeUI::RetiredEditors::flush();
}

void NativeApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* console = dynamic_cast<nativeUI::Console*> (mainWindow->getContentComponent()))
        {
            console->requestClose();
            return;
        }

    quit();
}

NativeApp::FrameworkBoxes::FrameworkBoxes() : rule (nativeUI::Dialogs::frameworkBoxesByTheRule()) {}

NativeApp::Window::Window()
    : juce::DocumentWindow ("VELK KORVAN Native Preview", juce::Colour (0xff091115), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new nativeUI::Console (true, nullptr), true);
    setResizable (true, true);
    setResizeLimits (1100, 650, 7680, 4320);

    placement = placementFor (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());

    if (placement.isEmpty())
        centreWithSize (1440, 850);
    else
        setBounds (placement);

    setVisible (true);
    stacking = nativeUI::WindowStacking::shared();
    stacking->setMainWindow (this);

    if (!placement.isEmpty())
        startTimer (50);
}

void NativeApp::Window::timerCallback()
{
    // The user went full screen first: the placement is theirs now.
    if (isFullScreen() || isMinimised())
    {
        stopTimer();
        return;
    }

    // Bounds are the client area; the frame goes around it and must fit too.
    const auto frame = getPeer() != nullptr ? getPeer()->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();

    if (frame && (*frame).getTopAndBottom() + (*frame).getLeftAndRight() > 0)
    {
        stopTimer();
        setBounds ((*frame).subtractedFrom (placement));
        return;
    }

    // No frame within three seconds: no window manager draws one.
    if (++framePolls >= 60)
        stopTimer();
}

juce::Rectangle<int> NativeApp::Window::placementFor (const juce::Displays::Display* primary)
{
    if (primary == nullptr)
        return {};

    const auto user = primary->userArea;
    return {user.getX() + 8, user.getY() + 8, juce::jmax (0, user.getWidth() - 16), juce::jmax (0, user.getHeight() - 16)};
}

void NativeApp::Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
