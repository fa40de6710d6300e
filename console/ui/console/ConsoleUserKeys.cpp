// User keys, tap tempo and the stereo pair dialog. Message thread.

#include "ui/console/Console.h"

#include "ui/console/ConsoleSurface.h"
#include "ui/text/Dialogs.h"

#include <cmath>
#include <numeric>

namespace nativeUI
{
namespace
{
// Calls the handler directly, so a user key takes the same path as the on-screen button while the
// button's own toggle state and listeners are left alone.
void click (juce::Button& button)
{
    if (button.onClick)
        button.onClick();
}
} // namespace

// Looks up the key's stored code and runs its action. Strip mute codes only pick a strip here and
// share one toggle step further down; a code that matches no branch changes nothing.
void Console::runUserKey (int key)
{
    if (key < 0 || key >= StripIds::numUserKeys)
        return;

    auto& m = model();
    const int code = m.userKeys[(size_t)key];

    // A key with no code yet goes to configureKey, and nothing is run or refreshed.
    if (code == 0)
    {
        configureKey (key);
        return;
    }

    // -1 means the code mutes no strip. Codes from 100 up carry the strip id as an offset, so 112
    // picks strip 12.
    int muteStrip = -1;

    if (code == 1)
        tap();
    else if (code == 2)
        click (*consoleButtons[clearSoloButton]);
    else if (code == 3)
        click (*consoleButtons[muteAllButton]);
    else if (code == 4)
        click (channelButton);
    else if (code == 5)
        showSessionMenu();
    else if (code == 6)
        showPatch();
    else if (code == 7)
        showSetup();
    else if (code == 8)
        muteStrip = 49;
    else if (code == 9)
        muteStrip = 50;
    else if (code == 10)
        muteStrip = m.selectedStrip;
    else if (code >= 100 && code < 100 + StripIds::numStrips)
        muteStrip = code - 100;
    else if (code >= 200 && code < 200 + StripIds::numDcas)
    {
        // DCA codes start at 200, so 203 toggles m.dcas[3]. It is applied here because DCAs are
        // not part of m.strips.
        auto& dca = m.dcas[(size_t)(code - 200)];
        dca.mute = !dca.mute;
        applyDca (code - 200);
        refreshDcaStrips();
    }

    // This range check also covers the fixed ids 49 and 50 and the selected strip, which were not
    // checked above.
    if (muteStrip >= 0 && muteStrip < StripIds::numStrips)
    {
        auto& strip = m.strips[(size_t)muteStrip];
        strip.mute = !strip.mute;
        applyStrip (muteStrip);
        refreshStripViews (muteStrip);
    }

    // A mute key's label and lamp follow the new state.
    refreshUserKeys();
}

void Console::refreshUserKeys()
{
    if (surface != nullptr)
        surface->refreshUserKeys();
}

// Sets the tempo from the mean of up to four recent tap intervals.
void Console::tap()
{
    auto& m = model();
    const double now = clock();
    const double d = now - m.lastTapMs;

    // 200 to 2000 ms corresponds to 300 down to 30 BPM, the range setTempo clamps to. A first tap
    // or one outside these limits keeps the tempo and drops the collected intervals.
    if (m.lastTapMs > 0.0 && d >= 200.0 && d <= 2000.0)
    {
        m.tapIntervals.push_back (d);

        if (m.tapIntervals.size() > 4)
            m.tapIntervals.erase (m.tapIntervals.begin());

        // The list holds at least the interval just added, so the division is by one or more.
        // Intervals of 480, 520, 490 and 510 ms average 500 ms, which gives 120 BPM.
        const double mean = std::accumulate (m.tapIntervals.begin(), m.tapIntervals.end(), 0.0) / (double)m.tapIntervals.size();
        m.tempo = 60000.0 / mean;
    }
    else
    {
        m.tapIntervals.clear();
    }

    // Stored for a rejected tap too, so the next interval is measured from it.
    m.lastTapMs = now;
    tapDelayPlugins();
    showTempo();
}

void Console::setTempo (double bpm)
{
    // NaN compares false with both limits and would pass through jlimit into the shared tempo.
    if (!std::isfinite (bpm))
        return;

    auto& m = model();
    m.tempo = juce::jlimit (30.0, 300.0, bpm);
    // The next tap starts a new measurement from here.
    m.lastTapMs = clock();
    m.tapIntervals.clear();
    showTempo();
    tapDelayPlugins();
}

void Console::showTempo()
{
    const auto text = juce::String (model().tempo, 1) + " BPM";

    // Both consoles share the tempo.
    for (auto* console : {this, host != nullptr ? host : secondConsole})
        if (console != nullptr)
            console->consoleButtons[tempoButton]->setButtonText (text);
}

void Console::requestStereoPair (int channel, bool link)
{
    auto& m = model();

    if (channel < 0 || channel >= StripIds::numInputs || m.rackBusy)
        return;

    if (!link)
    {
        setStereoLink (channel, false);
    }
    else if (m.scanBusy)
    {
        showSessionAlert ("Tunggu scan selesai untuk link stereo.");
    }
    else
    {
        // Integer division finds the even member of the pair: channels 4 and 5 both give 4.
        const int left = channel / 2 * 2;
        DialogRequest request;
        request.icon = juce::MessageBoxIconType::QuestionIcon;
        request.title = "Stereo pair";
        request.buttons = {"YES", "NO"};
        request.message =
            "Link " + m.strips[(size_t)left].name + " + " + m.strips[(size_t)left + 1].name + " from " + m.strips[(size_t)channel].name +
            "? PAN becomes L/R; patch/name stay independent. " +
            (m.audioRunning ? "AUDIO TETAP ON. Controls and all 8 rack slots copied from source. Destination rack changes after "
                              "preparation. Level/routing changes may be audible."
                            : "All 8 rack slots will also be copied.");

        // The answer arrives later, when this console may already be gone.
        juce::Component::SafePointer<Console> safe (this);
        Dialogs::show (request,
                       [safe, channel] (int result)
                       {
                           auto* c = safe.getComponent();

                           if (c == nullptr)
                               return;

                           // A job may have started while the box was open.
                           if (result == 1 && !c->model().rackBusy && !c->model().scanBusy)
                           {
                               c->noteHeldBack();
                               c->setStereoLink (channel, true);
                               c->surface->refreshStereoButton();
                               c->copyLinkedRack (channel, false);
                           }
                           else
                           {
                               // Declined or overtaken by a job: the panels go back to the link
                               // state that really holds.
                               c->syncInputPanels (channel);
                           }
                       });
        // The sync below is skipped because the callback handles the display once there is an
        // answer.
        return;
    }

    syncInputPanels (channel);
}

void Console::syncInputPanels (int stripId)
{
    if (surface == nullptr)
        return;

    // The panel's stereo control shows the real link state again.
    surface->refreshStereoButton();

    if (model().selectedStrip == stripId)
        surface->syncInputPanel (surface->getInputPanel(), stripId);

    const auto& strips = surface->getStrips();
    const auto& panels = surface->getDeckPanels();

    // Deck panels pair with strips by index, so the loop stops at the shorter list.
    for (int i = 0; i < panels.size() && (size_t)i < strips.size(); ++i)
        if (strips[(size_t)i]->getStripId() == stripId)
            surface->syncInputPanel (*panels[i], stripId);
}

} // namespace nativeUI
