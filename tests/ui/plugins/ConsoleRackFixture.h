#pragma once

// A non-persistent console with the project's test bundles at hand: loads
// through the console's own pick, slot reads by strip id, picker helpers.

#include "RackRig.h"
#include "UiTestSupport.h"

#include "ui/plugins/RackControls.h"

namespace velktest
{
class ConsoleRacks : public velktest::ClockedConsoleTest
{
protected:
    ConsoleAudioEngine& engine() { return console.getEngine(); }

    std::shared_ptr<juce::AudioPluginInstance> slot (int stripId, int s)
    {
        const auto& r = m.strips[(size_t)stripId];
        return engine().slotInstance (r.kind, r.index, s);
    }

    // Selects strip and slot, opens the picker from PLUGIN LIST and picks
    // the plug-in at 1-based index n of the list the picker got.
    juce::Component* openPicker (int stripId, int s)
    {
        m.selectedStrip = stripId;
        m.selectedSlot = s;
        console.getRackControls().rowButton (nativeUI::RackControls::pluginList).triggerClick();
        velktest::pumpUntil ([&] { return console.getOpenPicker() != nullptr; }, 2000);
        return console.getOpenPicker();
    }

    void loadAndWait (int stripId, int s, const juce::String& bundle)
    {
        const auto id = racktest::addToKnownList (engine(), bundle);
        const auto list = engine().scannedPluginList();
        int n = 0;

        for (int i = 0; i < list.size(); ++i)
            if (list[i]["id"].toString() == id)
                n = i + 1;

        console.pickPlugin (stripId, s, list, n);
        EXPECT_TRUE (m.rackBusy) << "busy while the load runs";
        EXPECT_TRUE (velktest::pumpUntil ([&] { return !m.rackBusy; }, 10000));
    }

    void closePickers()
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                box->dismiss();
        velktest::pump (100);
    }
};
} // namespace velktest
