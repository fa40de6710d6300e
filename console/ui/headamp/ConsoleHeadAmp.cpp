// Head-amp control of the input channels: which head amp each channel
// controls, gain writes snapped to the protocol, phantom power only after a
// question naming both head amps, and the input panels' head-amp sections.
// Message thread.

#include "ui/console/Console.h"

#include "session/SessionHooks.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/text/Dialogs.h"
#include "ui/widgets/InputPanel.h"
#include "ui/console/Strip.h"

#include <cmath>

namespace nativeUI
{

namespace
{
constexpr int numInputs = StripIds::numInputs;

bool isInput (int i) noexcept
{
    return juce::isPositiveAndBelow (i, numInputs);
}

// A MIDI stage box is ruled out first, so the protocol name counts only for a mixer.
bool isWing (NativeHeadAmp& amp)
{
    return !amp.isMidiStagebox() && amp.getProtocol() == "wing";
}

// The whole status as one text, so that two moments can be compared with a single test.
juce::String statusText (NativeHeadAmp& amp)
{
    return juce::JSON::toString (amp.status(), true);
}
} // namespace

// Brings channel i's head-amp input and target in line with its present source. When either has
// changed, the noted gain and phantom state are forgotten, because they belonged to another head
// amp. Repeating the call without a change keeps them.
void Console::followHeadAmpSource (int i)
{
    if (!isInput (i))
        return;

    auto& m = model();
    auto& amp = headAmp();
    const int source = m.strips[(size_t)i].input;
    // PC playback and NO INPUT have no head amp and become -1; source 5 stays 5.
    const int p = isInput (source) ? source : -1;

    amp.queryUsbRouting (p);
    const auto t = amp.target (p);

    auto forget = [&m, i]
    {
        // Zero is only a placeholder here, told from a real 0 dB by the known flag. For phantom,
        // -1 means unknown, 0 off and 1 on.
        m.headAmpGain[(size_t)i] = 0.0f;
        m.headAmpGainKnown[(size_t)i] = false;
        m.headAmpPhantom[(size_t)i] = -1;
    };

    if (m.headAmpTarget[(size_t)i] != t)
    {
        m.headAmpTarget[(size_t)i] = t;
        forget();
    }

    if (m.headAmpInput[(size_t)i] != p)
    {
        m.headAmpInput[(size_t)i] = p;
        forget();
    }
}

// Reads the input noted by followHeadAmpSource(), so that must have run since the source last
// changed. A stage box answers for itself; a mixer must be connected, and its protocol and bank
// limit which inputs count.
bool Console::hasHeadAmp (int i)
{
    if (!isInput (i))
        return false;

    const int p = model().headAmpInput[(size_t)i];

    if (!isInput (p))
        return false;

    auto& amp = headAmp();

    if (amp.isMidiStagebox())
        return amp.hasInput (p);

    if (!amp.isConnected())
        return false;

    const auto protocol = amp.getProtocol();
    const auto bank = amp.getBank();

    // On this bank the routing decides: an input whose target cannot be named has no head amp to
    // control.
    if (protocol == "wing" && bank == "USB")
        return amp.target (p).isNotEmpty();

    // Inputs count from 0, so this admits the first 16.
    if (protocol == "xr18" || protocol == "mr18")
        return p < 16;

    if (bank == "LCL" && (protocol == "m32" || protocol == "wing"))
        return p < (protocol == "m32" ? 32 : 24);

    return true;
}

std::pair<float, float> Console::headAmpRange()
{
    auto& amp = headAmp();

    if (amp.isMidiStagebox())
        return {-2.5f, 45.0f};

    if (isWing (amp))
        return {-3.0f, 45.5f};

    return {-12.0f, 60.0f};
}

// Returns true only if each needed write went out. The gain is first brought onto the device's
// steps: on a stage box 11 dB is 5.4 steps above -2.5, rounds to 5 and becomes 10 dB. For a linked
// pair, false can also mean that the first head amp was written and the second was not.
bool Console::setHeadAmpGain (int i, float db)
{
    if (!isInput (i) || !std::isfinite (db))
        return false;

    auto& m = model();
    auto& amp = headAmp();
    const bool stagebox = amp.isMidiStagebox();

    // The stage boxes step in 2.5 dB; a half step goes away from zero.
    if (stagebox)
        db = juce::jlimit (-2.5f, 45.0f, std::round ((db + 2.5f) / 2.5f) * 2.5f - 2.5f);

    // A recall still under way is stopped, so that it cannot write over the gain set by hand.
    cancelHeadAmpRecall();

    // Flipping the lowest bit gives the other half of the pair: 4 gives 5 and 5 gives 4.
    const int partner = i ^ 1;
    const bool linked = m.stereoLinks[(size_t)i / 2];
    // Both channels are brought up to date before hasHeadAmp() reads their noted inputs.
    followHeadAmpSource (i);
    followHeadAmpSource (partner);

    // A linked pair is refused as a whole before anything is written, so its halves do not drift
    // apart for want of a head amp.
    if (!hasHeadAmp (i) || (linked && !hasHeadAmp (partner)))
        return false;

    if (!stagebox)
    {
        const auto [lo, hi] = headAmpRange();
        // Limited first, then rounded to half decibels: 10.3 becomes 20.6, rounds to 21 and gives
        // 10.5. The limits lie on half steps themselves, so rounding cannot leave the range.
        db = std::round (juce::jlimit (lo, hi, db) * 2.0f) / 2.0f;
    }

    const int p = m.headAmpInput[(size_t)i];
    const auto label = amp.target (p);

    if (!amp.setHeadAmp (p, db, false, true, false))
        return false;

    // Noted only after a successful write, and by label, so that other channels fed by the same
    // head amp show the new gain too.
    noteHeadAmpGain (label, db);

    if (!linked)
        return true;

    const int pp = m.headAmpInput[(size_t)partner];
    const auto partnerLabel = amp.target (pp);

    // One head amp behind both channels is written once.
    if (partnerLabel == label)
        return true;

    if (!amp.setHeadAmp (pp, db, false, true, false))
        return false;

    noteHeadAmpGain (partnerLabel, db);
    return true;
}

void Console::noteHeadAmpGain (const juce::String& label, float db)
{
    // An empty label names no head amp; it would match all channels whose target is unresolved.
    if (label.isEmpty() || !std::isfinite (db))
        return;

    auto& m = model();

    forChannelsOf (label,
                   [&m, db] (int j)
                   {
                       m.headAmpGain[(size_t)j] = db;
                       m.headAmpGainKnown[(size_t)j] = true;
                   });
}

void Console::noteHeadAmpPhantom (const juce::String& label, bool on)
{
    if (label.isEmpty())
        return;

    auto& m = model();
    forChannelsOf (label, [&m, on] (int j) { m.headAmpPhantom[(size_t)j] = on ? 1 : 0; });
}

// Calls update for each channel whose present source leads to this head amp. It goes by the
// strip's input rather than the noted one, so channels not yet followed are found as well.
void Console::forChannelsOf (const juce::String& label, const std::function<void (int channel)>& update)
{
    auto& m = model();
    auto& amp = headAmp();

    for (int j = 0; j < numInputs; ++j)
    {
        const int source = m.strips[(size_t)j].input;

        if (isInput (source) && amp.target (source) == label)
        {
            // The target is stored along with the value. Otherwise the next followHeadAmpSource()
            // would see a new target and forget what was just noted.
            m.headAmpTarget[(size_t)j] = label;
            update (j);
        }
    }
}

// Works in two steps: it notes everything the question is about, then the answer writes only if
// all of it still holds. A linked pair is switched together, to the state derived from channel i.
void Console::confirmLinkedPhantom (int i)
{
    if (!isInput (i))
        return;

    cancelHeadAmpRecall();

    auto& m = model();
    auto& amp = headAmp();
    const int partner = i ^ 1;
    const bool linked = m.stereoLinks[(size_t)i / 2];

    if (!hasHeadAmp (i) || (linked && !hasHeadAmp (partner)))
    {
        showSessionAlert ("Configure HA source untuk kedua channel stereo dahulu.");
        return;
    }

    // An unknown state (-1) is treated like off, so the question then offers to enable.
    const bool on = m.headAmpPhantom[(size_t)i] != 1;
    const int p = m.headAmpInput[(size_t)i];
    const int pp = linked ? m.headAmpInput[(size_t)partner] : -1;
    const auto label = amp.target (p);
    const auto partnerLabel = linked ? amp.target (pp) : juce::String();
    // A snapshot for the answer to compare with, since the dialog returns at once and the
    // equipment may change while it is open.
    const auto status = statusText (amp);

    const auto text = juce::String (on ? "Enable" : "Disable") + " +48V HA " + label + (linked ? " + HA " + partnerLabel : juce::String()) +
                      "? Verify BOTH connected devices. TX only.";

    juce::Component::SafePointer<Console> safe (this);

    Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Phantom power", text, {"YES", "NO"}},
                   [safe, i, partner, linked, on, p, pp, label, partnerLabel, status] (int result)
                   {
                       if (result != 1 || safe == nullptr)
                           return;

                       auto& model = safe->model();
                       auto& amp = safe->headAmp();

                       // Anything that changed while the question was open drops
                       // the action: the answer was about other equipment.
                       if (model.stereoLinks[(size_t)i / 2] != linked || model.headAmpInput[(size_t)i] != p ||
                           (linked && model.headAmpInput[(size_t)partner] != pp) || statusText (amp) != status || amp.target (p) != label ||
                           (linked && amp.target (pp) != partnerLabel))
                           return;

                       // The state is noted only if its write succeeded. The partner's write is
                       // tried in either case, and each head amp is noted by itself.
                       if (amp.setHeadAmp (p, 0.0f, on, false, true))
                           safe->noteHeadAmpPhantom (label, on);

                       if (linked && amp.setHeadAmp (pp, 0.0f, on, false, true))
                           safe->noteHeadAmpPhantom (partnerLabel, on);
                   });
}

// Ties a panel to channel i. The number is kept as a property on the panel, where
// syncHeadAmpPanels() reads it to see whether the callbacks still belong to the right channel.
void Console::bindHaPanel (InputPanel& panel, int i)
{
    syncHeadAmpPanel (panel, i);
    panel.getProperties().set ("haChannel", i);

    juce::Component::SafePointer<Console> safe (this);

    panel.onHeadAmpSource = [safe, i] (int input)
    {
        if (safe == nullptr || !isInput (i))
            return;

        safe->model().headAmpInput[(size_t)i] = input;
        // The known phantom state belonged to the earlier input.
        safe->model().headAmpPhantom[(size_t)i] = -1;
    };

    panel.onHeadAmpGain = [safe, i] (float db)
    {
        // A channel without a head amp is passed over in silence; the message is for a write that
        // was tried or refused.
        if (safe != nullptr && safe->hasHeadAmp (i) && !safe->setHeadAmpGain (i, db))
            safe->setStatus ("HA TX failed / check controller");
    };

    panel.onPhantom = [safe, i]
    {
        if (safe != nullptr)
            safe->confirmLinkedPhantom (i);
    };
}

void Console::syncHeadAmpPanel (InputPanel& panel, int i)
{
    followHeadAmpSource (i);

    auto& m = model();
    auto& amp = headAmp();
    const bool input = isInput (i);
    const bool enabled = hasHeadAmp (i);
    // For an id that is not an input the arrays must not be indexed; the panel then gets neutral
    // values and is shown as disabled.
    const int source = input ? m.headAmpInput[(size_t)i] : -1;
    const float gain = input ? m.headAmpGain[(size_t)i] : 0.0f;

    panel.syncHeadAmp (source, gain, input ? m.headAmpPhantom[(size_t)i] : -1, enabled, isWing (amp));

    if (amp.isMidiStagebox())
    {
        // The flag is raised while range and value change, and goes back to its former value at
        // the end of the block.
        const juce::ScopedValueSetter<bool> quiet (panel.updating, true);
        panel.headAmpGain.setRange (-2.5, 45.0, 2.5);
        // The value is set again after the range, so it sits on the 2.5 dB steps just chosen.
        panel.headAmpGain.setValue (gain, juce::dontSendNotification);
    }

    // The source always follows the channel's input.
    panel.headAmpSource.setEnabled (false);

    // Every stage-box set-up reports its bank as "USB", like the WING's USB bank.
    const bool usbBank = amp.isMidiStagebox() ? true : amp.getBank() == "USB";

    if (usbBank)
    {
        const auto label = amp.target (source);
        panel.headAmpSource.setText ("USB " + juce::String (source + 1) + " -> " +
                                         (label.isNotEmpty() ? label : juce::String ("HA UNRESOLVED")),
                                     juce::dontSendNotification);
    }

    panel.headAmpSource.setTooltip ("AUTO: HA follows USB input number in configured LOCAL/AES bank. PC playback has no HA.");
}

void Console::syncHeadAmpPanels()
{
    auto sync = [this] (InputPanel& panel, int id)
    {
        if (!panel.isVisible())
            return;

        // Callbacks are replaced only when the panel shows another channel; otherwise a refresh of
        // the values is enough.
        if ((int)panel.getProperties().getWithDefault ("haChannel", -1) != id)
            bindHaPanel (panel, id);
        else
            syncHeadAmpPanel (panel, id);
    };

    sync (surface->getInputPanel(), model().selectedStrip);

    const auto& panels = surface->getDeckPanels();
    const auto& strips = surface->getStrips();

    // Panels and strips belong together by position, and the loop ends with the shorter list.
    for (int k = 0; k < panels.size() && (size_t)k < strips.size(); ++k)
        sync (*panels[k], strips[(size_t)k]->getStripId());
}

// Makes all noted gains and phantom states unknown. This is done apart from followHeadAmpSource(),
// which forgets only on a change and would keep old values if the same targets came back.
void Console::resetHeadAmpState()
{
    auto& m = model();
    m.headAmpGainKnown.fill (false);
    m.headAmpPhantom.fill (-1);

    for (int i = 0; i < numInputs; ++i)
        followHeadAmpSource (i);
}

void Console::headAmpUpkeep()
{
    auto& amp = headAmp();
    auto& lease = amp.getLease();
    // The lease is brought up to date first, so the question whether it is active is answered for
    // this moment.
    lease.upkeep (amp.now(), remoteServer.isRunning());

    // While the lease is active, a head-amp recall is not allowed to go on.
    if (lease.isActive())
        cancelHeadAmpRecall();

    // Repeated for all channels, because a target can change through the device's routing without
    // any edit here.
    for (int i = 0; i < numInputs; ++i)
        followHeadAmpSource (i);
}

void Console::installHeadAmpSessionHooks()
{
    // The hooks sit in a shared object and may be called after this console is gone; they then do
    // nothing.
    juce::Component::SafePointer<Console> safe (this);
    auto& hooks = SessionHooks::get();

    hooks.cancelHeadAmpRecall = [safe]
    {
        if (safe != nullptr)
            safe->cancelHeadAmpRecall();
    };

    hooks.recallHeadAmpPreset = [safe] (const juce::var& document)
    {
        if (safe != nullptr)
            safe->recallHeadAmpPreset (document);
    };
}

} // namespace nativeUI
