#pragma once

#include <juce_osc/juce_osc.h>

#include <cstddef>
#include <optional>

// Decodes one OSC datagram that holds a single message with int32 ("i"),
// float32 ("f"), string ("s") or blob ("b") arguments. Anything else (a
// bundle, another type tag, a size that is not a multiple of 4, a string
// without its terminator, bytes past the last argument, an address JUCE
// rejects) answers nothing. Any thread; never throws, never reads outside
// [data, data + size).
std::optional<juce::OSCMessage> decodeOscMessage (const void* data, size_t size);
