// The console's 25 Hz tick: follows what changed outside its own controls.
// Message thread. A secondary console skips the MIDI, remote and load
// statistics work, and everything after the send window while it is hidden.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/DelayPluginTempo.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/plugins/JogControls.h"
#include "ui/plugins/RackControls.h"
#include "ui/scenes/SceneBankPage.h"
#include "ui/widgets/DcaStrip.h"

namespace nativeUI
{

void Console::timerCallback()
{
    auto& m = model();
    auto& e = *engine;

    if (isPrimary())
    {
        followDeviceStop();
        pollMidiSurface();
    }

    followSendsWindow();

    if (!isPrimary() && !isShowing())
        return;

    const bool selectionChanged = m.selectedStrip != lastSeenSelection;

    if (selectionChanged)
    {
        // The rename target returns to the selected strip.
        keyboard.endDcaRename();

        // The selection frame leaves the old strip and lands on the new one.
        surface->repaintStripsShowing (lastSeenSelection);
        surface->repaintStripsShowing (m.selectedStrip);
        followSendOnFaderSelection (m.selectedStrip);

        lastSeenSelection = m.selectedStrip;

        if (channelView)
            selectChannel (m.selectedStrip);
    }

    // The label follows a new selection and a rename of the selected strip
    // (here or on the other console), and nothing else: a DCA selected from
    // the surface or named for renaming keeps its name there until then.
    const auto& selectedName = m.strips[(size_t)m.selectedStrip].name;
    const bool renamed = m.selectedStrip == labelNameSeen.strip && selectedName != labelNameSeen.name;
    labelNameSeen = {m.selectedStrip, selectedName};

    if (selectionChanged || renamed)
    {
        const auto selectedText = "SELECTED\n" + selectedName;

        if (selectedLabel.getText() != selectedText)
        {
            selectedLabel.setText (selectedText, juce::dontSendNotification);
            repaint(); // the channel view's painted title shows the name too
        }
    }

    // NAME COLOR names the strip it colours.
    syncColourWindowTitle();

    consoleButtons[tempoButton]->setButtonText (juce::String (m.tempo, 1) + " BPM");
    startAudioButton.setButtonText (m.audioRunning ? "STOP AUDIO" : "START AUDIO");

    // Talkback only while held (mouse or the surface's talk hold) on a live, unmuted console.
    const bool held = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || m.talkHold;

    if (!held || !m.audioRunning || m.muteAll)
        e.talkActive.exchange (false);

    consoleButtons[talkButton]->setToggleState (e.talkActive.load(), juce::dontSendNotification);

    if (isPrimary())
        tick();

    startAudioButton.setEnabled (!m.scanBusy && !m.rackBusy);

    const double now = clock();
    const bool tapLit = DelayPluginTempo::tempoBeatLit (now, m.lastTapMs, m.tempo);
    consoleButtons[tapButton]->setToggleState (tapLit, juce::dontSendNotification);
    consoleButtons[secondTapButton]->setToggleState (tapLit, juce::dontSendNotification);

    if (isPrimary() && now - m.cpuLoad.lastTime >= 250.0)
    {
        const auto stats = e.loadStats();
        auto* device = e.getDeviceManager().getCurrentAudioDevice();
        const double cpu = device != nullptr ? e.getDeviceManager().getCpuUsage() * 100.0 : 0.0;
        m.cpuLoad.update (now, isAudioLive(), cpu, (double)stats["peak"], (juce::int64)stats["overruns"]);
    }

    if (now - lastCpuLabelMs >= 250.0)
    {
        lastCpuLabelMs = now;
        // AUDIO ON only while the device runs the engine; silent channels
        // with audio on say why where audio on is said.
        const bool live = isAudioLive();
        const auto text = m.audioRunning && e.isAudioStarting() ? juce::String (CpuLoadMeter::startingText)
                                                                : m.cpuLoad.labelText (live, live && e.deviceTakesNoInput());

        if (cpuLabel.getText() != text)
            cpuLabel.setText (text, juce::dontSendNotification);

        cpuLabel.setColour (juce::Label::textColourId, juce::Colour (0xff66df89));
    }

    // A status line about the racks follows their changes.
    refreshRackStatus();

    // The selected strip's rack texts at most every 250 ms while they show.
    if (now - pluginViews.lastRackRefreshMs >= 250.0)
    {
        if (surface->isChannelDeckShown())
            surface->refreshRack();

        // A scan or job started on the other console shows here too.
        pluginViews.rackControls->refresh();
        pluginViews.lastRackRefreshMs = now;
    }

    // The jog follows the selected slot's plug-in while an editor area shows.
    // A rack job (a recall above all) may be replacing that plug-in: the jog
    // keeps what it watches until the job is over, as the editor does.
    {
        auto watched = pluginViews.jogControls->parameter().watched();

        if (!m.rackBusy)
        {
            const auto& record = m.strips[(size_t)m.selectedStrip];
            watched = channelView || editorDeckShown() ? e.slotInstance (record.kind, record.index, m.selectedSlot) : nullptr;
        }

        pluginViews.jogControls->sync (std::move (watched));
    }

    refreshSendOnFaderNames();

    // SEND ON FADER blinks while it is on.
    if (mixingWindows.sendOnFaderButton != nullptr)
        mixingWindows.sendOnFaderButton->setToggleState (
            mixingWindows.sendOnFader.active && (juce::Time::getMillisecondCounter() / 400) % 2 == 0, juce::dontSendNotification);

    keyboard.follow();

    // The embedded editor follows the selection; a follow put off by a job retries.
    syncEditor();

    if (pluginViews.syncDeferred)
        syncSelectedSlotEditor();

    syncMirror();
    surface->refresh();
    syncHeadAmpPanels();
    refreshDcaStrips();
    // The scene pages follow what the phone, the other console or a rename changed.
    SceneBankPage::follow (*this);
}

} // namespace nativeUI
