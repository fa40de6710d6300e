#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace nativeUI
{

// Hosted plug-in editors that were closed, kept until it is safe to delete
// them, before the instance each edits, which it keeps alive meanwhile:
// - JUCE's X11 embedding posts calls to itself when the plug-in's window is
//   configured; an editor deleted before they run leaves them a freed object.
// - A plug-in reads its own window events only when the loop polls its
//   connection: a button release sent just before the close must reach the
//   plug-in's window while it exists, or the plug-in's mouse stays held and
//   swallows the next press on any of its editors. So every event source is
//   polled twice first.
// - A JUCE-built plug-in detaches its event loop from the host for all of its
//   editors when any one of them is deleted, leaving the others dead to
//   clicks and repaints. So a module's closed editors wait while one of its
//   editors is shown, and a new editor of a module whose closed ones still
//   wait (none shown) is held hidden until they are gone: a view is attached
//   to the plug-in only once it shows.
// A closed editor leaves the screen at once. Message thread.
class RetiredEditors final : private juce::DeletedAtShutdown
{
public:
    ~RetiredEditors() override;

    // An editor for the instance: one of its own still waiting here comes
    // back (a plug-in may refuse a second view while the first lives), else
    // its own editor, else JUCE's generic one.
    static std::unique_ptr<juce::AudioProcessorEditor> editorFor (juce::AudioPluginInstance&);

    // Called once the editor from editorFor is in its holder's components,
    // before they show: one that must wait is hidden until it may show.
    static void placed (juce::AudioProcessorEditor&);

    static void retire (std::unique_ptr<juce::AudioProcessorEditor>, std::shared_ptr<juce::AudioPluginInstance>);

    // Deletes every waiting editor now: only where no message loop runs after.
    static void flush();

    static int waiting();

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (RetiredEditors)

private:
    RetiredEditors();

    struct Retired
    {
        std::uint64_t id;
        juce::String module;
        int polls = 0;
        bool ready = false;
        std::shared_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<juce::AudioProcessorEditor> editor; // declared after: it goes first
    };

    struct Held
    {
        juce::Component::SafePointer<juce::AudioProcessorEditor> editor;
        juce::String module;
    };

    static juce::String moduleOf (const juce::AudioPluginInstance&);
    void showHeld (const juce::String& module);
    static void step (std::uint64_t id, bool last);
    static void destroy (Retired&);
    void polled();
    void askForPoll();

    std::vector<Retired> editors;
    std::uint64_t nextId = 0;
    // Editors handed out, shown and not retired yet, by module.
    std::map<juce::String, int> open;
    // New editors held hidden until their module's closed ones are gone.
    std::vector<Held> held;
    // Readable while an editor waits for the loop's next poll; -1 without one.
    int pollFd = -1;
};

} // namespace nativeUI
