#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace velktest
{
// Runs the message loop until the predicate holds or the time runs out.
// Answers whether the predicate held.
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs);

// Runs the message loop for a while.
void pump (int milliseconds);

// The private HOME this test process runs in.
juce::File testHome();

// Directory that holds the built project (CMake binary dir).
juce::File buildDir();
} // namespace velktest
