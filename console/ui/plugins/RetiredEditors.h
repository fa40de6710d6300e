#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace nativeUI
{

// Hosted plug-in editors that were closed, kept until the messages already
// posted for them have run. JUCE's X11 embedding posts calls to itself when
// the plug-in's window is configured; an editor deleted before they run
// leaves them a freed object on the next message-loop turn. A closed editor
// leaves the screen at once and is deleted two turns later, before the
// instance it edits, which it keeps alive meanwhile. Message thread.
class RetiredEditors final : private juce::DeletedAtShutdown
{
public:
    ~RetiredEditors() override;

    // An editor for the instance: one of its own still waiting here comes
    // back (a plug-in may refuse a second view while the first lives), else
    // its own editor, else JUCE's generic one.
    static std::unique_ptr<juce::AudioProcessorEditor> editorFor (juce::AudioPluginInstance&);

    static void retire (std::unique_ptr<juce::AudioProcessorEditor>, std::shared_ptr<juce::AudioPluginInstance>);

    // Deletes every waiting editor now: only where no message loop runs after.
    static void flush();

    static int waiting();

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (RetiredEditors)

private:
    RetiredEditors() = default;

    struct Retired
    {
        std::uint64_t id;
        std::shared_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<juce::AudioProcessorEditor> editor; // declared after: it goes first
    };

    static void step (std::uint64_t id, bool last);
    static void destroy (Retired&);

    std::vector<Retired> editors;
    std::uint64_t nextId = 0;
};

} // namespace nativeUI
