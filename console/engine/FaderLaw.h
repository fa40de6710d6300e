#pragma once

// The console's one level scale: fader positions 0..100 <-> dB, and dB -> gain.
// Pure functions, safe on any thread (no allocation).

float faderPositionToDb (float position) noexcept;
float dbToFaderPosition (float db) noexcept;

// 10^(dB/20) when dB > -90, else 0 (computed as 10^(dB * 0.05) in single precision).
float faderDbToGain (float db) noexcept;

// Fader position straight to linear gain (position -> dB -> gain).
float faderPositionToGain (float position) noexcept;

// The engine's level rule: 0 at and below -90 dB, limited to +10 dB, else 10^(dB/20).
float levelRuleGain (float db) noexcept;

// Position 0..100 at which a fader draws a meter level (linear peak, 1.0 = full
// scale). The reference scale reads -18 dBFS as 0 dB and 0 dBFS as +10 dB; the
// plain scale reads level - offset dB through the fader law.
float faderMeterPosition (float level, bool referenceScale, float referenceOffsetDb) noexcept;
