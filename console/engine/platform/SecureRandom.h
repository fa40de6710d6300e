#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The operating system's cryptographic random source (getrandom on Linux),
// for secrets and ids that someone on the venue's network must not predict:
// pairing PINs and tokens, lease grant codes, LAN nonces and stream ids.
// Never falls back to a weaker generator. Any thread but the audio thread.
namespace SecureRandom
{
// Fills the buffer; false when the source failed.
bool fill (void* buffer, size_t numBytes) noexcept;

// A uniform integer in [0, limit), limit > 0; none when the source failed.
std::optional<uint64_t> below (uint64_t limit) noexcept;
} // namespace SecureRandom
