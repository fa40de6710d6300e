// The current value 0-100 of what a mapping row controls on a strip: what
// the dispatch compares and steps from, and what feedback sends. Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"

namespace nativeUI
{

// The first source that answers wins: head amp gain, phantom, the lamp state from buttonFeedback,
// then the strip or DCA value. What has no value gives 0.
float Console::mappingValue (const GenericMidiMapping& row, int s)
{
    const auto e = effectiveMapping (row);
    auto& m = model();

    if (e.action == 80)
    {
        if (s < 0 || s >= StripIds::numInputs)
            return 0.0f;

        const auto [lo, hi] = headAmpRange();
        // With a range of 0 to 60, a gain of 30 gives 50. The hi > lo test avoids dividing by
        // zero.
        return hi > lo ? juce::jlimit (0.0f, 100.0f, (m.headAmpGain[(size_t)s] - lo) * 100.0f / (hi - lo)) : 0.0f;
    }

    if (row.action == 81)
        return s >= 0 && s < StripIds::numInputs && m.headAmpPhantom[(size_t)s] == 1 ? 100.0f : 0.0f;

    const int lit = buttonFeedback (row, s);

    // A lamp state of 0 is a full answer too; only -1 goes on to the strip.
    if (lit >= 0)
        return (float)lit;

    if (s >= 0 && s < StripIds::numStrips)
    {
        const auto& strip = m.strips[(size_t)s];

        switch (e.action)
        {
        case 1:
        case 5:
        {
            const int i = e.action == 1 ? faderSendIndex (s) : sendOnFaderTarget (s);
            // Without a send to control, the row shows the strip's own fader.
            return i >= 0 ? dbToFaderPosition (m.sends[(size_t)s][(size_t)i].db) : strip.fader;
        }
        case 2:
            // Pan runs from -1 to 1, so -0.5 gives 25.
            return (strip.pan + 1.0f) * 50.0f;
        case 33:
            // Trim runs from -24 to 24, so 0 sits at 50.
            return (strip.trim + 24.0f) * 100.0f / 48.0f;
        case 3:
            return strip.mute ? 100.0f : 0.0f;
        case 34:
            return strip.polarity ? 100.0f : 0.0f;
        case 35:
            return strip.assignLr ? 100.0f : 0.0f;
        case 36:
            // Reversed on purpose of the lamp: 100 means the slot is active, 0 that it is
            // bypassed.
            return strip.bypass[(size_t)juce::jlimit (0, 7, e.slot)] ? 0.0f : 100.0f;
        case 4:
            return isPfl (s) ? 100.0f : 0.0f;
        case 7:
            return m.selectedStrip == s ? 100.0f : 0.0f;
        case 10:
            return mixingWindows.sendOnFader.active ? 100.0f : 0.0f;
        case 37:
            if (auto instance = engine->slotInstance (strip.kind, strip.index, e.slot))
            {
                const auto& parameters = instance->getParameters();

                // An empty slot or an index past the plugin's last parameter ends in 0.
                if (e.parameter < parameters.size())
                    return parameters[e.parameter]->getValue() * 100.0f;
            }
            return 0.0f;
        default:
            return 0.0f;
        }
    }

    // DCAs answer for mute, fader and selection alone.
    if (s >= StripIds::numStrips && s < StripIds::numStrips + StripIds::numDcas)
    {
        const auto& dca = m.dcas[(size_t)(s - 99)];

        if (e.action == 3)
            return dca.mute ? 100.0f : 0.0f;

        if (e.action == 1)
            return dca.fader;

        if (e.action == 7)
            return midi.midiSelectedDca == s - 99 ? 100.0f : 0.0f;
    }

    return 0.0f;
}

} // namespace nativeUI
