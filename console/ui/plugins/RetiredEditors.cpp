#include "ui/plugins/RetiredEditors.h"

#include <algorithm>
#include <iterator>

#include <sys/eventfd.h>
#include <unistd.h>

namespace nativeUI
{

namespace
{
constexpr int polls = 3;
}

JUCE_IMPLEMENT_SINGLETON (RetiredEditors)

RetiredEditors::RetiredEditors()
{
    pollFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (pollFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (pollFd, [this] (int) { polled(); });
}

RetiredEditors::~RetiredEditors()
{
    for (auto& retired : editors)
        destroy (retired);

    if (pollFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (pollFd);
        ::close (pollFd);
    }

    clearSingletonInstance();
}

void RetiredEditors::askForPoll()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (pollFd, &one, sizeof (one));
}

void RetiredEditors::polled()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read (pollFd, &count, sizeof (count));
    bool again = false;

    // The first call can come in the very pass the editor retired in; by the
    // third, every source polled after the retirement has had its callback,
    // whatever order the loop keeps them in.
    for (auto& retired : editors)
    {
        if (retired.polls >= polls)
            continue;

        if (++retired.polls == polls)
            juce::MessageManager::callAsync ([id = retired.id] { step (id, false); });
        else
            again = true;
    }

    if (again)
        askForPoll();
}

juce::String RetiredEditors::moduleOf (const juce::AudioPluginInstance& instance)
{
    const auto file = instance.getPluginDescription().fileOrIdentifier;
    return file.isNotEmpty() ? file : juce::String::toHexString ((juce::pointer_sized_int)&instance);
}

std::unique_ptr<juce::AudioProcessorEditor> RetiredEditors::editorFor (juce::AudioPluginInstance& instance)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* self = getInstance();
    const auto module = moduleOf (instance);
    auto& list = self->editors;
    const auto found = std::find_if (list.begin(), list.end(), [&] (const Retired& r) { return r.instance.get() == &instance; });

    if (found != list.end())
    {
        auto editor = std::move (found->editor);
        list.erase (found);
        // At its own size, as a new one would be, whatever scale the surface gave it.
        editor->setScaleFactor (1.0f);
        // Still attached to its plug-in: the held ones may join it now.
        ++self->open[module];
        self->showHeld (module);
        return editor;
    }

    // Never one of ours still waiting above: those came back first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (instance);

    const bool closedWait = std::any_of (list.begin(), list.end(), [&] (const Retired& r) { return r.module == module; });

    if (closedWait && self->open[module] == 0)
        self->held.push_back ({editor.get(), module});
    else
        ++self->open[module];

    return editor;
}

void RetiredEditors::placed (juce::AudioProcessorEditor& editor)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* self = getInstanceWithoutCreating())
        for (auto& h : self->held)
            if (h.editor == &editor)
                editor.setVisible (false);
}

void RetiredEditors::showHeld (const juce::String& module)
{
    auto waiting = std::move (held);
    held.clear();

    for (auto& h : waiting)
    {
        if (h.module != module)
        {
            held.push_back (std::move (h));
        }
        else if (h.editor != nullptr)
        {
            ++open[module];
            h.editor->setVisible (true);
        }
    }
}

void RetiredEditors::retire (std::unique_ptr<juce::AudioProcessorEditor> editor, std::shared_ptr<juce::AudioPluginInstance> instance)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (editor == nullptr)
        return;

    jassert (instance != nullptr);

    // Off the screen now: without a parent the embedding unmaps the plug-in's window.
    editor->setVisible (false);

    if (auto* parent = editor->getParentComponent())
        parent->removeChildComponent (editor.get());

    auto* self = getInstance();
    const auto id = ++self->nextId;
    auto module = moduleOf (*instance);
    auto& held = self->held;
    const auto wasHeld = std::find_if (held.begin(), held.end(), [&] (const Held& h) { return h.editor == editor.get(); });

    // One held back never showed, so never counted as open.
    if (wasHeld != held.end())
        held.erase (wasHeld);
    else
        self->open[module] = juce::jmax (0, self->open[module] - 1);

    self->editors.push_back ({id, std::move (module), 0, false, std::move (instance), std::move (editor)});

    if (self->pollFd >= 0)
        self->askForPoll();
    else
        juce::MessageManager::callAsync ([id] { step (id, false); });
}

void RetiredEditors::step (std::uint64_t id, bool last)
{
    auto* self = getInstanceWithoutCreating();

    if (self == nullptr)
        return;

    auto& list = self->editors;
    const auto found = std::find_if (list.begin(), list.end(), [id] (const Retired& r) { return r.id == id; });

    if (found == list.end())
        return;

    // Calls the embedding posted after the retirement queue behind the first
    // step; the second runs after them in the same pass over the queue, with
    // no window event read in between, so nothing can follow it.
    if (!last)
    {
        juce::MessageManager::callAsync ([id] { step (id, true); });
        return;
    }

    found->ready = true;
    const auto module = found->module;
    const auto ofModule = [&] (const Retired& r) { return r.module == module; };

    // Deleting one detaches the plug-in from the loop for all its editors:
    // none may still be shown or still have events of its own to read.
    if (self->open[module] > 0 || std::any_of (list.begin(), list.end(), [&] (const Retired& r) { return ofModule (r) && !r.ready; }))
        return;

    const auto firstGoing = std::stable_partition (list.begin(), list.end(), [&] (const Retired& r) { return !ofModule (r); });
    std::vector<Retired> going (std::make_move_iterator (firstGoing), std::make_move_iterator (list.end()));
    list.erase (firstGoing, list.end());

    for (auto& retired : going)
        destroy (retired);

    self->showHeld (module);
}

void RetiredEditors::destroy (Retired& retired)
{
    // A no-op when it was never the active one; then the editor, then the instance.
    retired.instance->editorBeingDeleted (retired.editor.get());
    retired.editor.reset();
    retired.instance.reset();
}

void RetiredEditors::flush()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* self = getInstanceWithoutCreating())
    {
        auto list = std::move (self->editors);
        self->editors.clear();

        for (auto& retired : list)
            destroy (retired);
    }
}

int RetiredEditors::waiting()
{
    auto* self = getInstanceWithoutCreating();
    return self != nullptr ? (int)self->editors.size() : 0;
}

} // namespace nativeUI
