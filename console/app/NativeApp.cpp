#include "app/NativeApp.h"

#include "app/CommandLineGate.h"
#include "engine/Vst3ScanChild.h"
#include "ui/Console.h"

bool NativeApp::moreThanOneInstanceAllowed()
{
    return CommandLineGate::allowsSecondInstance (getCommandLineParameters());
}

void NativeApp::initialise (const juce::String& commandLine)
{
    const auto gate = CommandLineGate::parse (commandLine);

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
    mainWindow = std::make_unique<Window>();
}

void NativeApp::shutdown()
{
    mainWindow.reset();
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

NativeApp::Window::Window()
    : juce::DocumentWindow ("VELK KORVAN Native Preview", juce::Colour (0xff091115), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new nativeUI::Console (true, nullptr), true);
    setResizable (true, true);
    setResizeLimits (1100, 650, 7680, 4320);

    const auto area = placementFor (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());

    if (area.isEmpty())
        centreWithSize (1440, 850);
    else
        setBounds (area);

    setVisible (true);
}

juce::Rectangle<int> NativeApp::Window::placementFor (const juce::Displays::Display* primary)
{
    if (primary == nullptr)
        return {};

    const auto user = primary->userArea;
    return { user.getX() + 8, user.getY() + 8, juce::jmax (0, user.getWidth() - 16), juce::jmax (0, user.getHeight() - 16) };
}

void NativeApp::Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
