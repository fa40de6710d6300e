// The setup page, the audio device page and the about page. Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/pages/AboutPage.h"
#include "ui/pages/ConsolePage.h"
#include "ui/pages/PageLabel.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace nativeUI
{
namespace
{
// The device page: JUCE's selector in a view that scrolls. The selector asks
// the device manager for a device picked on its drop-downs, and the manager
// keeps its state only for a device that opens; the engine hears of each
// pick first, so that one which cannot open now (a server gone, a card
// another program holds) is still the choice, and START AUDIO says why.
class DevicePageView final : public juce::Viewport, private juce::ComboBox::Listener
{
public:
    explicit DevicePageView (ConsoleAudioEngine& engineToUse) : engine (engineToUse)
    {
        // Sample rate and buffer size show on the page itself, no button between.
        // The selector sizes itself to its rows: the page stays 700 x 520 and scrolls.
        setSize (700, 520);
        setScrollBarsShown (true, false);
        selector = new juce::AudioDeviceSelectorComponent (engine.getDeviceManager(), 0, 48, 0, 48, false, false, true, false);
        selector->setSize (700 - getScrollBarThickness(), 520);
        setViewedComponent (selector, true);

        // Another device type gets drop-downs of its own.
        selector->addComponentListener (&panelWatch);
        watchDropDowns();
    }

    ~DevicePageView() override
    {
        // The drop-downs go before their listener.
        selector->removeComponentListener (&panelWatch);
        setViewedComponent (nullptr);
    }

private:
    // The selector's drop-down beside the label with this text, if any.
    juce::ComboBox* dropDown (const juce::String& label) const
    {
        std::function<juce::ComboBox*(juce::Component&)> find = [&] (juce::Component& parent) -> juce::ComboBox*
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* l = dynamic_cast<juce::Label*> (child); l != nullptr && l->getText() == label)
                    if (auto* box = dynamic_cast<juce::ComboBox*> (l->getAttachedComponent()))
                        return box;

                if (auto* box = find (*child))
                    return box;
            }

            return nullptr;
        };

        return find (*selector);
    }

    juce::ComboBox* outputDropDown() const
    {
        auto* box = dropDown ("Output:");
        return box != nullptr ? box : dropDown ("Device:");
    }

    void watchDropDowns()
    {
        for (auto* box : {outputDropDown(), dropDown ("Input:")})
            if (box != nullptr)
                box->addListener (this);
    }

    struct PanelWatch final : juce::ComponentListener
    {
        explicit PanelWatch (DevicePageView& p) : page (p) {}

        void componentChildrenChanged (juce::Component&) override
        {
            // A new type's panel makes its drop-downs after it is added.
            juce::Component::SafePointer<DevicePageView> safe (&page);
            juce::MessageManager::callAsync (
                [safe]
                {
                    if (auto* p = safe.getComponent())
                        p->watchDropDowns();
                });
        }

        DevicePageView& page;
    };

    // Runs before the selector acts on the pick: the set-up it asks the
    // device manager for, built as the selector builds it.
    void comboBoxChanged (juce::ComboBox* box) override
    {
        auto& manager = engine.getDeviceManager();
        auto asked = manager.getAudioDeviceSetup();
        auto* output = outputDropDown();
        auto* input = dropDown ("Input:");
        const auto nameIn = [] (const juce::ComboBox& b) { return b.getSelectedId() < 0 ? juce::String() : b.getText(); };

        if (output != nullptr)
            asked.outputDeviceName = nameIn (*output);

        if (input != nullptr)
            asked.inputDeviceName = nameIn (*input);

        if (auto* type = manager.getCurrentDeviceTypeObject(); type != nullptr && !type->hasSeparateInputsAndOutputs())
            asked.inputDeviceName = asked.outputDeviceName;

        if (box == input)
            asked.useDefaultInputChannels = true;
        else
            asked.useDefaultOutputChannels = true;

        engine.noteDevicePick (asked);
    }

    ConsoleAudioEngine& engine;
    juce::AudioDeviceSelectorComponent* selector = nullptr;
    PanelWatch panelWatch{*this};
};
} // namespace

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
    // stopped is the one the next START AUDIO uses, and so is one picked
    // here that did not open.
    presentRouting (new DevicePageView (*engine), "SETUP / AUDIO DEVICE");
}

void Console::showAbout()
{
    presentRouting (new AboutPage(), "ABOUT / VELK KORVAN");
}

} // namespace nativeUI
