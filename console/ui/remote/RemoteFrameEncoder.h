#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RemoteControlServer;

namespace nativeUI
{

// The phone's plug-in window frame: a JPEG of the captured editor in the
// frame text. Runs on the server's frame thread and touches only its own
// copies and the server's frame text (under the server's main lock).
class RemoteFrameEncoder final
{
public:
    static constexpr float jpegQuality = 0.65f;

    // The frame text: the metadata's members, then "image" (base64 JPEG)
    // when the image is valid and encodes. One line, at most 15 decimals.
    static juce::String frameText (const juce::Image& image, const juce::var& metadata);

    // Encodes and stores the text when the server still runs the job's
    // generation, then frees the encoder. Frame thread.
    static void run (RemoteControlServer& server, const juce::Image& image, const juce::var& metadata, juce::uint64 generation);
};

} // namespace nativeUI
