// The setup page, the audio device page and the about page. Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/pages/AboutPage.h"
#include "ui/pages/ConsolePage.h"
#include "ui/pages/PageLabel.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace nativeUI
{

void Console::showSetup()
{
    const bool previous = setPresentingRootPage (true);

    try
    {
        showSetupPage();
    }
    catch (...)
    {
        setPresentingRootPage (previous);
        throw;
    }

    setPresentingRootPage (previous);
}

void Console::showSetupPage()
{
    auto page = std::make_unique<ConsolePage> ("AUDIO ENGINE", "SYSTEM SETUP / Native engine - independent from Web settings");

    page->addButton ("MIDI / MCU / LEARN", postedCall (*this, &Console::showMidiSurface));
    page->addButton ("USB AUDIO SETTINGS", postedCall (*this, &Console::showAudioDevicePage));
    page->addButton ("OUTPUT PATCH", postedCall (*this, &Console::showPatch));
    page->addButton ("PC / LAN / TALK / MONITOR", postedCall (*this, &Console::showAudioTools));

    int loaded = 0;

    for (auto& slot : engine->masterSlots)
        if (slot.load() != nullptr)
            ++loaded;

    page->tiles.add ("ACTIVE DEVICE\n" + engine->deviceStatusText());
    page->tiles.add ("CONSOLE FORMAT\n48 IN / 20 BUS / 12 MATRIX");
    page->tiles.add ("RACK ENGINE\n" + juce::String (loaded) + " / 8 MASTER INSERTS");
    page->tiles.add ("OUTPUT MAP\n48 USB OUTPUTS / freely assigned");
    page->resized();

    page->left.addRow (makePageLabel ("NETWORK HEAD AMP CONTROLLER / TX manual"));
    page->left.addRow (makeRowButton ("CONFIGURE NETWORK HEADAMP", postedCall (*this, &Console::showHeadAmp)));
    page->left.addRow (makeRowButton ("ABOUT VELK KORVAN", postedCall (*this, &Console::showAbout)));

    // The primary console owns the server; a complete view asks its host's.
    const bool remoteRunning = (host != nullptr ? host : this)->remoteServer.isRunning();
    page->right.addRow (makePageLabel ("IPHONE / ANDROID REMOTE"));
    page->right.addRow (makePageLabel (remoteRunning ? "Remote running / port 47820" : "Remote OFF"));
    page->right.addRow (makeRowButton ("REMOTE START / ADDRESS / PIN", postedCall (*this, &Console::showRemote)));
    page->right.addRow (makePageLabel ("VST3 LIBRARY"));

    juce::Component::SafePointer<Console> safe (this);
    page->right.addRow (makeRowButton ("SCAN VST3 (audio OFF)",
                                       [safe]
                                       {
                                           if (auto* c = safe.getComponent())
                                               c->scanPlugins();
                                       }));
    page->right.addRow (makePageLabel ("PC playback / LAN / TALK / monitor: use top action"));

    for (auto* panel : {&page->left, &page->right})
        for (auto& row : panel->getRows())
            row->getProperties().set ("fontSize", 14);

    presentRouting (page.release(), "SETUP / AUDIO ENGINE");
}

void Console::showAudioDevicePage()
{
    // The engine's own device manager: a device opened here while audio is
    // stopped is the one the next START AUDIO uses.
    // Sample rate and buffer size show on the page itself, no button between.
    // The selector sizes itself to its rows: the page stays 700 x 520 and scrolls.
    auto page = std::make_unique<juce::Viewport>();
    page->setSize (700, 520);
    page->setScrollBarsShown (true, false);
    auto* selector = new juce::AudioDeviceSelectorComponent (engine->getDeviceManager(), 0, 48, 0, 48, false, false, true, false);
    selector->setSize (700 - page->getScrollBarThickness(), 520);
    page->setViewedComponent (selector, true);
    presentRouting (page.release(), "SETUP / AUDIO DEVICE");
}

void Console::showAbout()
{
    presentRouting (new AboutPage(), "ABOUT / VELK KORVAN");
}

} // namespace nativeUI
