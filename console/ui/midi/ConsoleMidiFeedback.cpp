// Surface feedback: what the X-Touch (or a generic surface with feedback)
// shows of the console: scribble colours, meters and LCD text of the eight
// bank strips, and motor faders, LEDs and V-Pot rings of the mapping rows,
// each sent only when it changed, with slow repeats for a surface that was
// switched on late. Message thread, from the primary's 25 Hz tick.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/DelayPluginTempo.h"
#include "midi/McuFeedback.h"

#include <cmath>

namespace nativeUI
{

namespace
{
// One strip's meter is updated at most once in this time; a change seen sooner waits for a later
// tick.
constexpr double meterMinIntervalMs = 40.0;
// An unchanged segment goes out again after this long, so a steady level is still reported to the
// surface.
constexpr double meterRepeatMs = 100.0;
constexpr double displayRepeatMs = 2000.0;

// True for ids that may index m.strips directly; the -1 of an empty bank position fails here.
constexpr bool isMixerStrip (int s) noexcept
{
    return s >= 0 && s < StripIds::numStrips;
}
// DCAs follow the mixer strips in the same id space: s - 99 gives the index 0-7 into m.dcas.
constexpr bool isDca (int s) noexcept
{
    return s >= 99 && s <= 106;
}

// Member index of a strip in a DCA (inputs 0-47, FX 48-55, groups 56-63), or -1.
int dcaMemberIndex (int s) noexcept
{
    using namespace StripIds;

    if (s >= 0 && s < numInputs)
        return s;
    // The third FX strip, firstFx + 2, lands on member 50.
    if (s >= firstFx && s < firstFx + numFx)
        return 48 + s - firstFx;
    if (s >= firstGroup && s < firstGroup + numGroups)
        return 56 + s - firstGroup;
    // Other strips have no member slot, so callers must test for -1 before they index with the
    // result.
    return -1;
}
} // namespace

// Maps one of the surface's physical positions to a strip id through the scrolled bank list. With
// bankOffset 8, position 3 reads entry 11. An index outside the list gives -1, which callers treat
// as an empty position.
int Console::midiBankStrip (int position) const
{
    const int index = midiSurface.bankOffset + position;
    return juce::isPositiveAndBelow (index, (int)midi.midiBankStrips.size()) ? midi.midiBankStrips[(size_t)index] : -1;
}

// Takes the louder of the left and right meters for a stereo strip. The meters are separate
// atomics, so the two sides may come from slightly different moments.
float Console::midiStripLevel (int s) const
{
    using namespace StripIds;
    const auto& m = model();

    // A stopped engine reads as silence, whatever the meter values still hold.
    if (!m.audioRunning)
        return 0.0f;

    const auto& mix = engine->mixState;
    auto peak = [] (const std::atomic<float>& l, const std::atomic<float>& r) { return std::max (l.load(), r.load()); };

    if (s >= 0 && s < numInputs)
        return peak (mix.inputMeterL[s], mix.inputMeterR[s]);
    if (s == master)
        return peak (mix.masterMeterL, mix.masterMeterR);
    if (s == mono)
        return std::max (mix.monoMeter.load(), 0.0f);
    if (s == phones)
        return peak (mix.monitorMeterL, mix.monitorMeterR);
    // The range tests rely on the id order groups, buses, FX, matrices, each block ending where
    // the next begins. Master, mono and phones must be answered before them, because the last
    // range runs up to numStrips.
    if (s >= firstGroup && s < firstBus)
        return peak (mix.groupMeterL[s - firstGroup], mix.groupMeterR[s - firstGroup]);
    if (s >= firstBus && s < firstFx)
        return peak (mix.busMeterL[s - firstBus], mix.busMeterR[s - firstBus]);
    if (s >= firstFx && s < firstMatrix)
        return peak (mix.fxMeterL[s - firstFx], mix.fxMeterR[s - firstFx]);
    if (s >= firstMatrix && s < numStrips)
        return peak (mix.matrixMeterL[s - firstMatrix], mix.matrixMeterR[s - firstMatrix]);
    if (isDca (s))
    {
        const auto [l, r] = dcaMeter (s - 99);
        return std::max (l, r);
    }

    return 0.0f;
}

// Compares the wanted state with the surface's feedback cache and with each row's lastSent, and
// sends the differences. The bank strips come first, if they are driven at all, then the mapping
// rows. With the output closed neither cache nor rows are touched, so nothing counts as sent that
// was not.
void Console::refreshMidiFeedback()
{
    auto& surface = midiSurface;

    if (!surface.isOutputOpen())
        return;

    auto& cache = surface.feedback;
    const auto& m = model();
    auto& rows = midi.genericMappings.rows;
    const double now = clock();

    bool drive = midi.xTouchDisplay;

    // A pitch bend row on channels 1-8 with target 108 or higher also turns the strip display on,
    // even when the xTouchDisplay flag is off.
    for (const auto& r : rows)
        drive = drive || (r.type == GenericMidiMapping::pitchBend && r.channel >= 1 && r.channel <= 8 && r.target >= 108);

    if (drive)
    {
        // Positions without a strip keep colour code 0.
        std::array<int, McuFeedback::numStrips> colours{};

        for (int j = 0; j < McuFeedback::numStrips; ++j)
        {
            const int s = midiBankStrip (j);
            const auto jj = (size_t)j;

            if (isMixerStrip (s))
                colours[jj] = McuFeedback::scribbleColourCode (m.strips[(size_t)s].nameColour);
            else if (isDca (s))
                colours[jj] = McuFeedback::scribbleColourCode (m.dcas[(size_t)(s - 99)].colour);

            // An empty position counts as level 0, so its meter falls when the bank moves past the
            // last strip.
            const float level = isMixerStrip (s) || isDca (s) ? midiStripLevel (s) : 0.0f;

            // These skips must stay below the colour choice. Above it, a throttled strip would
            // leave code 0 in the array, and the comparison after the loop would send a wrong
            // colour.
            if (now - cache.meterSendTime[jj] < meterMinIntervalMs)
                continue;

            const int segment = McuFeedback::mcuMeterSegment (level);

            // A segment sent at 1000 ms and unchanged since is skipped at 1080 and repeated at
            // 1120; a changed one passes as soon as the 40 ms are over.
            if (segment == cache.meterSegment[jj] && now - cache.meterSendTime[jj] < meterRepeatMs)
                continue;

            surface.send (McuFeedback::meter (j, segment));
            // The overload state travels in the same kind of meter message as the segment, but
            // goes out only when it changes. It is looked at only on ticks that send the segment.
            const int overload = McuFeedback::overloadState (level);

            if (overload != cache.overload[jj])
            {
                surface.send (McuFeedback::meter (j, overload));
                cache.overload[jj] = overload;
            }

            cache.meterSegment[jj] = segment;
            cache.meterSendTime[jj] = now;
        }

        // All eight colours share one message, so a change on one strip resends the whole set.
        if (colours != cache.colours || now - cache.colourSendTime >= displayRepeatMs)
        {
            surface.send (McuFeedback::scribbleColours (colours));
            cache.colours = colours;
            cache.colourSendTime = now;
        }

        for (int j = 0; j < McuFeedback::numStrips; ++j)
        {
            const auto jj = (size_t)j;
            // The converted text is what gets compared and cached, so the cache holds exactly what
            // was sent.
            const auto top = McuFeedback::lcdText (midi.lcdTop[jj]);

            if (top != cache.lcdTop[jj] || now - cache.lcdSendTime[jj] >= displayRepeatMs)
            {
                cache.lcdSendTime[jj] = now;
                surface.send (McuFeedback::lcdCell (McuFeedback::lcdCellWidth * j, top));
                cache.lcdTop[jj] = top;
            }

            const int s = midiBankStrip (j);
            // An empty position gets an empty name, which replaces the name of the strip shown
            // there before.
            const auto bottom = McuFeedback::lcdText (isMixerStrip (s) ? m.strips[(size_t)s].name
                                                      : isDca (s)      ? m.dcas[(size_t)(s - 99)].name
                                                                       : juce::String());

            // lcdSendTime holds both rows: entries 0-7 for the top cells, 8-15 for the bottom
            // ones, so each cell repeats on its own clock.
            if (bottom != cache.lcdBottom[jj] || now - cache.lcdSendTime[8 + jj] >= displayRepeatMs)
            {
                cache.lcdSendTime[8 + jj] = now;
                surface.send (McuFeedback::lcdCell (McuFeedback::lowerRowStart + McuFeedback::lcdCellWidth * j, bottom));
                cache.lcdBottom[jj] = bottom;
            }
        }
    }

    for (auto& row : rows)
    {
        // Feedback 0 is off. Relative encoders (mode 2 and up) have no position to be driven to,
        // so they get feedback only as a ring.
        if (row.feedback == 0 || (row.mode >= 2 && row.feedback != 2))
            continue;

        int s = mappingTarget (row);

        // A target outside strips and DCAs does not skip the row: it goes on with value 0, which
        // darkens an LED left lit by an earlier target.
        if (s < 0 || s > 106)
            s = -1;

        // A fader in the hand gets no motor.
        if (row.type == GenericMidiMapping::pitchBend && row.channel >= 1 && row.channel <= 9 && surface.touched[(size_t)(row.channel - 1)])
            continue;

        // Ring rows answer on a controller 32 above their own number, whatever the row's type: a
        // row on 16 sends to 48. The limit keeps the sum within 127.
        if (row.feedback == 2)
        {
            const int ring = McuFeedback::ringValue (s >= 0 ? mappingValue (row, s) : 0.0f, s >= 0);

            if (ring != row.lastSent)
            {
                row.lastSent = ring;
                surface.send (
                    McuFeedback::rowValue (GenericMidiMapping::controlChange, row.channel, juce::jlimit (0, 127, row.number + 32), ring));
            }

            continue;
        }

        float v = s >= 0 ? mappingValue (row, s) : 0.0f;

        // Without a target the value stays 0; inverting it would light the LED of a control that
        // has nothing to show.
        if (row.invert && s >= 0)
            v = 100.0f - v;

        // Pitch bend carries 14 bits, the other types 7.
        int value = McuFeedback::scaledValue (v, row.type == GenericMidiMapping::pitchBend ? 16383 : 127);

        // A member of a muted DCA flashes its Mute LED (velocity 1).
        if (value == 0 && row.type == GenericMidiMapping::note && row.action == 3 && !row.invert && isMixerStrip (s) &&
            !m.strips[(size_t)s].mute)
        {
            const int member = dcaMemberIndex (s);

            // The member test comes first, since -1 must not reach the array index.
            for (const auto& dca : m.dcas)
                if (member >= 0 && dca.mute && dca.members[(size_t)member])
                    value = 1;
        }

        // A row skipped while its fader is touched keeps its old lastSent, so the motor catches up
        // here after release.
        if (value != row.lastSent)
        {
            row.lastSent = value;
            row.lastSentTime = now;
            surface.send (McuFeedback::rowValue (row.type, row.channel, row.number, value));
        }
    }
}

// Gives the lamp state of a row's action: 100 lit, 0 dark, or -1 when the action has none here and
// mappingValue must read the strip or DCA instead. It looks at the row's own action, not the
// effective one.
int Console::buttonFeedback (const GenericMidiMapping& row, int s)
{
    const auto& m = model();
    const double now = clock();
    const int a = row.action;
    auto lit = [] (bool on) { return on ? 100 : 0; };
    // For actions that leave no state behind: the lamp stays on until the row's ledUntil time has
    // passed.
    auto flashing = [&] { return lit (now < row.ledUntil); };
    auto stripMuted = [&] (int id) { return isMixerStrip (id) && m.strips[(size_t)id].mute; };
    const auto windows = functionPageWindows();
    auto pageOpen = [&] (int action) { return openFunctionWindow (action, windows) != FunctionWindow::none; };

    // Action 103 is lit while layer 3 is shown; the channel view darkens all of these.
    if (a >= 100 && a <= 110)
        return lit (!channelView && currentLayer == a - 100);

    // Actions 16-31 are user keys 0-15. The lamp follows the code assigned to the key, so action
    // 18 reads userKeys[2].
    if (a >= 16 && a <= 31)
    {
        const int code = m.userKeys[(size_t)(a - 16)];

        if (code == 1)
            return lit (DelayPluginTempo::tempoBeatLit (now, m.lastTapMs, m.tempo));
        if (code == 3)
            return lit (m.muteAll);
        if (code == 8)
            return lit (stripMuted (StripIds::mono));
        if (code == 9)
            return lit (stripMuted (StripIds::phones));
        if (code == 10)
            return lit (stripMuted (m.selectedStrip));
        // Codes 100-198 are strips 0-98, so 105 shows the mute of strip 5; codes 200-207 are DCAs
        // 0-7 in the same way.
        if (code >= 100 && code <= 198)
            return lit (stripMuted (code - 100));
        if (code >= 200 && code <= 207)
            return lit (m.dcas[(size_t)(code - 200)].mute);
        return flashing();
    }

    switch (a)
    {
    case 6:
        return lit (DelayPluginTempo::tempoBeatLit (now, m.lastTapMs, m.tempo));
    case 10:
        return lit (mixingWindows.sendOnFader.active);
    case 12:
        return lit (channelView);
    case 14:
    case 15:
    case 60:
    case 68:
    case 69:
    case 79:
        return lit (pageOpen (a));
    case 32:
        return lit (windows.metersVisible);
    case 38:
        // The tolerance lets a pan that came through float arithmetic still count as centred.
        return lit (isMixerStrip (s) && std::abs (m.strips[(size_t)s].pan) < 0.001f);
    case 39:
        return lit (isMixerStrip (s) && mixingWindows.sendOnFader.linkedChannels[(size_t)s]);
    case 41:
        return lit (!channelView);
    case 42:
        return lit (windows.keyboardVisible);
    case 43:
    {
        auto* window = hostWindow();
        return lit (window != nullptr && window->isFullScreen());
    }
    case 50:
        return lit (windows.sendsVisible);
    case 56:
    case 57:
        return lit (m.muteAll);
    case 58:
        // Not simply the opposite of mute all: with audio stopped this lamp is dark as well.
        return lit (m.audioRunning && !m.muteAll);
    case 59:
        return lit (engine->talkActive.load());
    case 64:
        return lit (!channelView && deckView == routingDeck);
    case 65:
        return lit (!channelView && deckView == inputDeck);
    case 66:
        return lit (!channelView && deckView == rackDeck);
    case 67:
        return lit (!channelView && deckView == channelDeck);
    case 71:
    case 72:
    case 73:
    case 74:
        // Actions 71-74 stand for encoder modes 0-3; mode 4 has the separate action 82.
        return lit (midi.midiEncoderMode == a - 71);
    case 82:
        return lit (midi.midiEncoderMode == 4);
    case 77:
        return lit (midi.midiFineHold);
    case 78:
        return lit (midi.midiFineToggle);
    case 8:
    case 9:
    case 11:
    case 13:
    case 40:
    case 44:
    case 45:
    case 46:
    case 47:
    case 48:
    case 49:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 61:
    case 62:
    case 63:
    case 70:
        return flashing();
    default:
        // Hands the decision back to mappingValue; returning 0 instead would hide faders, pans and
        // mutes from it.
        return -1;
    }
}

} // namespace nativeUI
