#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

// The bytes an X-Touch in MCU mode understands: LCD cells and scribble
// colours as SysEx, meters as channel pressure, and the value scaling of
// motor faders, LEDs and V-Pot rings. Pure functions; message thread (the
// feedback pass) and tests.
namespace McuFeedback
{
inline constexpr int numStrips = 8;
inline constexpr int lcdCellWidth = 7;
inline constexpr int lowerRowStart = 56;
inline constexpr int overloadOn = 14;
inline constexpr int overloadOff = 15;

// Exactly 7 characters: 32-126 as themselves, any other character "?",
// cut after 7, padded with spaces.
juce::String lcdText (const juce::String& text);

// The upper LCD text as stored: lcdText without trailing white space.
juce::String storedLcdText (const juce::String& text);

// Linear peak to meter value 0-12: 5 dB a segment, (-60, -55] is 1, above 0 dBFS stays 12.
int mcuMeterSegment (float level) noexcept;

// 14 at or above 0 dBFS, else 15 (not finite counts as off).
int overloadState (float level) noexcept;

// X-Touch colour code 0-7 of a stored colour text ("ff146475"): the console's
// nine channel colours by table, anything else by hue.
int scribbleColourCode (const juce::String& colourText);
int scribbleColourCode (juce::Colour colour);

// V-Pot ring 1-11 of a value 0-100; 0 with no strip.
int ringValue (float value, bool hasStrip) noexcept;

// value 0-100 to 0..full, rounded half to even and clamped.
int scaledValue (float value, int full) noexcept;

// F0 00 00 66 14 12 pp t1..t7 F7; text is passed through lcdText.
juce::MidiMessage lcdCell (int position, const juce::String& text);
// F0 00 00 66 14 72 c1..c8 F7; each code clamped to 0-7.
juce::MidiMessage scribbleColours (const std::array<int, numStrips>& codes);
// Channel pressure on channel 1: position * 16 + value.
juce::MidiMessage meter (int position, int value);

// A row's feedback by message type (1 CC, 2 Note, 3 Pitch Bend), channel 1-16.
juce::MidiMessage rowValue (int type, int channel, int number, int value);
} // namespace McuFeedback
