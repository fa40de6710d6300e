/*
 * Turns console state into MIDI messages in two steps: scaling functions reduce text, levels,
 * colours and fader values to small integers, and builder functions pack such integers into
 * messages. Nothing is stored or sent here, so the caller decides when a message goes out.
 */
#include "McuFeedback.h"

#include <cmath>

namespace McuFeedback
{

juce::String lcdText (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (lcdCellWidth + 1);
    int count = 0;

    // Counts characters, not UTF-8 bytes: "Bühne" becomes "B?hne" and two spaces.
    for (auto p = text.getCharPointer(); !p.isEmpty() && count < lcdCellWidth; ++count)
    {
        const auto c = p.getAndAdvance();
        result += (c >= 32 && c <= 126) ? (juce::juce_wchar)c : (juce::juce_wchar)'?';
    }

    return result.paddedRight (' ', lcdCellWidth);
}

juce::String storedLcdText (const juce::String& text)
{
    return lcdText (text).trimEnd();
}

int mcuMeterSegment (float level) noexcept
{
    if (!std::isfinite (level) || level <= 0.0f)
        return 0;

    const double db = std::max (20.0 * std::log10 ((double)level), -90.0);

    if (db <= -60.0)
        return 0;

    // A peak of 0.5 is about -6.02 dB: 53.98 / 5 = 10.8, rounded up to segment 11.
    return juce::jlimit (1, 12, (int)std::ceil ((db + 60.0) / 5.0));
}

int overloadState (float level) noexcept
{
    return std::isfinite (level) && level >= 1.0f ? overloadOn : overloadOff;
}

int scribbleColourCode (juce::Colour colour)
{
    struct Entry
    {
        juce::uint32 argb;
        int code;
    };

    static constexpr Entry table[] = {{0xff146475, 6}, {0xff922d35, 1}, {0xff9b4f16, 3}, {0xff847014, 3}, {0xff216839, 2},
                                      {0xff215b99, 4}, {0xff643c8d, 5}, {0xff983c72, 5}, {0xff444c50, 7}};

    // Exact matches come first, because hue alone can differ from the table: ff9b4f16 is 3 here,
    // but its hue rounds to index 0, code 1.
    for (const auto& e : table)
        if (colour.getARGB() == e.argb)
            return e.code;

    if (colour.getBrightness() < 0.08f)
        return 0;

    if (colour.getSaturation() < 0.2f)
        return 7;

    static constexpr int byHue[] = {1, 3, 2, 6, 4, 5};
    // Rounds to the nearest sixth of the hue circle: 0.95 gives floor (6.2) = 6, which wraps to
    // index 0 like pure red.
    const int k = ((int)std::floor (colour.getHue() * 6.0f + 0.5f)) % 6;
    return byHue[(k + 6) % 6];
}

int scribbleColourCode (const juce::String& colourText)
{
    return scribbleColourCode (juce::Colour::fromString (colourText));
}

int scaledValue (float value, int full) noexcept
{
    if (!std::isfinite (value))
        return 0;

    return juce::jlimit (0, full, (int)std::nearbyint ((double)value * full / 100.0));
}

int ringValue (float value, bool hasStrip) noexcept
{
    if (!hasStrip)
        return 0;

    const double v = std::isfinite (value) ? (double)value : 0.0;
    // 50 becomes 5 + 1 = 6; a strip at 0 still gives 1, since 0 means no strip.
    return juce::jlimit (1, 11, (int)std::nearbyint (v * 0.1) + 1);
}

namespace
{
juce::MidiMessage sysEx (juce::uint8 command, juce::uint8 first, const juce::uint8* data, int size)
{
    // Manufacturer 00 00 66, device 14 (X-Touch / MCU extender family).
    juce::uint8 bytes[16] = {0xf0, 0x00, 0x00, 0x66, 0x14, command};
    // The header fills six bytes. Both callers end at 15 of the 16, so a longer payload needs a
    // larger array.
    int n = 6;

    if (command == 0x12)
        bytes[n++] = first;

    for (int k = 0; k < size; ++k)
        bytes[n++] = data[k];

    bytes[n++] = 0xf7;
    return juce::MidiMessage (bytes, n);
}
} // namespace

juce::MidiMessage lcdCell (int position, const juce::String& text)
{
    const auto seven = lcdText (text);
    juce::uint8 chars[lcdCellWidth];

    for (int k = 0; k < lcdCellWidth; ++k)
        chars[k] = (juce::uint8)seven[k];

    return sysEx (0x12, (juce::uint8)juce::jlimit (0, 127, position), chars, lcdCellWidth);
}

juce::MidiMessage scribbleColours (const std::array<int, numStrips>& codes)
{
    juce::uint8 c[numStrips];

    for (int k = 0; k < numStrips; ++k)
        c[k] = (juce::uint8)juce::jlimit (0, 7, codes[(size_t)k]);

    return sysEx (0x72, 0, c, numStrips);
}

juce::MidiMessage meter (int position, int value)
{
    // Position 3 with value 12 is 60. The value must stay within 0-15, or it runs into the next
    // position.
    return juce::MidiMessage::channelPressureChange (1, juce::jlimit (0, 127, position * 16 + value));
}

juce::MidiMessage rowValue (int type, int channel, int number, int value)
{
    const int ch = juce::jlimit (1, 16, channel);

    // Pitch bend carries no number, so that argument is ignored and the value uses 14 bits.
    if (type == 3)
        return juce::MidiMessage::pitchWheel (ch, juce::jlimit (0, 16383, value));

    if (type == 2)
        return juce::MidiMessage::noteOn (ch, juce::jlimit (0, 127, number), (juce::uint8)juce::jlimit (0, 127, value));

    // Any type other than 2 or 3 ends up here as a controller.
    return juce::MidiMessage::controllerEvent (ch, juce::jlimit (0, 127, number), juce::jlimit (0, 127, value));
}

} // namespace McuFeedback
