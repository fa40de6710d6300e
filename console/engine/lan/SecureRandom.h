#pragma once

#include <cstddef>

// The system's cryptographic random source (getrandom on Linux). Any thread
// but the audio thread. Answers false when the bytes could not be drawn.
namespace lan
{
bool fillSecureRandom (void* destination, size_t numBytes) noexcept;
}
