/*
 * Passes a tempo to the plug-ins in the engine's slots. tapDelayPlugins visits each slot and first
 * tries setDelayPluginBpm, which writes the tempo into parameters it recognises by plug-in and
 * parameter name. Where that fails, it presses any tap parameter, and a timer releases it later.
 * Two helpers stand apart: one tells whether a beat lamp is lit, the other reads a typed tempo.
 */
#include "DelayPluginTempo.h"

#include "ConsoleAudioEngine.h"

#include <cmath>
#include <optional>

namespace
{
constexpr int pulseMs = 40;

juce::String trimmedName (const juce::AudioProcessorParameter& p)
{
    return p.getName (96).trim();
}

void setInGesture (juce::AudioProcessorParameter& p, float value)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (value);
    p.endChangeGesture();
}

// The choice whose text is "BPM", if any; the first of 0, 0.01 ... 1.
void switchSyncToBpm (juce::AudioProcessorParameter& p)
{
    for (int n = 0; n <= 100; ++n)
    {
        const float v = (float)n / 100.0f;

        if (p.getText (v, 80).trim().equalsIgnoreCase ("BPM"))
        {
            setInGesture (p, v);
            return;
        }
    }
}

// The smallest value whose text reads at least bpm, found by bisection.
void setBpmByText (juce::AudioProcessorParameter& p, double bpm)
{
    // Relies on the displayed number rising with the value. hi is either 1 or a point that read at
    // least bpm, so it is the result. If the text runs evenly from 0 to 400 and bpm is 100, 0.5
    // reads 200 and 0.25 reads 100, and hi then stays at 0.25.
    float lo = 0.0f, hi = 1.0f;

    for (int i = 0; i < 22; ++i)
    {
        const float mid = (lo + hi) / 2.0f;
        const double v = p.getText (mid, 80).getDoubleValue();

        if (bpm > v)
            lo = mid;
        else
            hi = mid;
    }

    setInGesture (p, hi);
}

// Holds the instance, so a plug-in removed meanwhile still gets its release.
// JUCE's first timer after an idle spell can fire early: wait out the rest.
void releaseTapLater (std::shared_ptr<juce::AudioPluginInstance> instance, int i, double dueMs)
{
    const int wait = juce::jmax (1, (int)std::ceil (dueMs - juce::Time::getMillisecondCounterHiRes()));

    juce::Timer::callAfterDelay (wait,
                                 [instance, i, dueMs]
                                 {
                                     if (juce::Time::getMillisecondCounterHiRes() < dueMs)
                                     {
                                         releaseTapLater (instance, i, dueMs);
                                         return;
                                     }

                                     // The index is looked up afresh and checked, in case the list
                                     // has become shorter since the press.
                                     const auto& ps = instance->getParameters();

                                     if (i < ps.size())
                                         setInGesture (*ps.getUnchecked (i), 0.0f);
                                 });
}

// Counts parameters, not plug-ins, so an instance with both names adds 2.
int pulseTapParameters (const std::shared_ptr<juce::AudioPluginInstance>& instance)
{
    int pulses = 0;
    const auto parameters = instance->getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters.getUnchecked (i);
        const auto name = trimmedName (*p).toLowerCase();

        if (name != "tap" && name != "tap tempo")
            continue;

        setInGesture (*p, 1.0f);
        ++pulses;

        releaseTapLater (instance, i, juce::Time::getMillisecondCounterHiRes() + pulseMs);
    }

    return pulses;
}
} // namespace

namespace DelayPluginTempo
{

bool setDelayPluginBpm (juce::AudioPluginInstance& instance, double bpm)
{
    const auto name = instance.getName();
    const juce::ScopedLock lock (instance.getCallbackLock());
    bool set = false;

    if (name.equalsIgnoreCase ("VELK halmond"))
    {
        for (auto* p : instance.getParameters())
        {
            if (trimmedName (*p) == "Mixer BPM")
            {
                // The parameter's 0 to 1 stands for 0 to 400: 120 gives 0.3, and 10 is first
                // raised to 20 and gives 0.05.
                setInGesture (*p, (float)(juce::jlimit (20.0, 400.0, bpm) / 400.0));
                set = true;
            }
        }

        return set;
    }

    if (!name.containsIgnoreCase ("H-Delay") && !name.equalsIgnoreCase ("VELK Ferrow"))
        return false;

    for (auto* p : instance.getParameters())
    {
        const auto parameterName = trimmedName (*p);

        // Sync alone leaves set false, so the caller still falls back to tapping.
        if (parameterName.equalsIgnoreCase ("Sync"))
            switchSyncToBpm (*p);
        else if (parameterName.equalsIgnoreCase ("BPM") || parameterName.equalsIgnoreCase ("Manual BPM"))
        {
            setBpmByText (*p, bpm);
            set = true;
        }
    }

    return set;
}

int tapDelayPlugins (ConsoleAudioEngine& engine, double bpm)
{
    const double t = juce::jlimit (30.0, 300.0, bpm);
    int count = 0;

    auto visit = [&] (PluginSlot& slot)
    {
        // The local copy keeps the instance alive during the visit even if the slot is emptied
        // meanwhile.
        const auto instance = slot.load();

        if (instance == nullptr)
            return;

        if (setDelayPluginBpm (*instance, t))
            ++count;
        else
            count += pulseTapParameters (instance);
    };

    for (auto& row : engine.channelSlots)
        for (auto& slot : row)
            visit (slot);

    for (auto& slot : engine.masterSlots)
        visit (slot);

    for (auto& row : engine.rackSlots)
        for (auto& slot : row)
            visit (slot);

    return count;
}

bool tempoBeatLit (double nowMs, double startMs, double bpm)
{
    if (!std::isfinite (bpm) || bpm <= 0.0)
        return false;

    // At 120 a beat lasts 500 ms: 1040 ms after the start leaves 40 and is lit, 1230 leaves 230
    // and is not. A time before the start counts as 0.
    return std::fmod (juce::jmax (nowMs - startMs, 0.0), 60000.0 / bpm) < 100.0;
}

std::optional<double> parseTempoText (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Signs, exponents and commas are refused, so -5 and 1e3 give no value while 120.5 passes.
    if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789."))
        return std::nullopt;

    return trimmed.getDoubleValue();
}

} // namespace DelayPluginTempo
