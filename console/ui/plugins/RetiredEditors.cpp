#include "ui/plugins/RetiredEditors.h"

#include <algorithm>

namespace nativeUI
{

JUCE_IMPLEMENT_SINGLETON (RetiredEditors)

RetiredEditors::~RetiredEditors()
{
    for (auto& retired : editors)
        destroy (retired);

    clearSingletonInstance();
}

std::unique_ptr<juce::AudioProcessorEditor> RetiredEditors::editorFor (juce::AudioPluginInstance& instance)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* self = getInstanceWithoutCreating())
    {
        auto& list = self->editors;
        const auto found = std::find_if (list.begin(), list.end(), [&] (const Retired& r) { return r.instance.get() == &instance; });

        if (found != list.end())
        {
            auto editor = std::move (found->editor);
            list.erase (found);
            // At its own size, as a new one would be, whatever scale the surface gave it.
            editor->setScaleFactor (1.0f);
            return editor;
        }
    }

    // Never one of ours still waiting above: those came back first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (instance);

    return editor;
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
    self->editors.push_back ({id, std::move (instance), std::move (editor)});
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

    auto retired = std::move (*found);
    list.erase (found);
    destroy (retired);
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
