#pragma once

#include <cstddef>

// The system's cryptographic random source (getrandom on Linux). Fills the
// whole buffer or answers false; never falls back to a weaker generator.
// Any thread.
bool fillSecureRandom (void* destination, size_t numBytes);
