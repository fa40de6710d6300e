/*
 * Builds a strip's plug-ins off to the side and swaps them in as the last act. stageRackCopy
 * checks the batch and makes a shared Build; step looks for the next record with an id and starts
 * its creation; created restores the new instance and calls step again. When the records run out,
 * install exchanges the slots. An error ends the chain by not calling step, which drops the job
 * together with the instances staged so far.
 */
#include "RackStaging.h"

#include "io/BoundedReader.h"

#include "ConsoleAudioEngine.h"
#include "RackSlotRecords.h"

#include <array>

namespace RackStaging
{

namespace
{
// One staging job, shared by its steps and creation callbacks.
struct Build
{
    juce::Array<juce::var> records;
    // Indexed by the record's position in the batch, not by its slot number.
    std::array<std::shared_ptr<juce::AudioPluginInstance>, 8> staged;
    int next = 0;
    Completion completion;
    // Expires with the engine, so it has to be tested before the raw engine pointer is used in a
    // later callback.
    std::weak_ptr<int> alive;
    ConsoleAudioEngine* engine = nullptr;
};

// Records for slots 2 and 5 of which only the first has an id put staged[0] into slot 2, while the
// null staged[1] empties slot 5. The slot pointer is used untested because stageRackCopy refused
// any address without a slot.
void install (Build& job)
{
    for (int i = 0; i < job.records.size(); ++i)
    {
        const auto& record = job.records.getReference (i);
        auto* slot = RackSlotRecords::findSlot (*job.engine, record["kind"].toString(), (int)record["index"], (int)record["slot"]);
        // The audio thread may still hold the old one: it dies in the engine's timer.
        job.engine->retireInstance (slot->exchange (job.staged[(size_t)i]));
        job.engine->countSlotChange (*slot);
    }

    job.completion (juce::var (true));
}

void step (std::shared_ptr<Build> job);

void created (std::shared_ptr<Build> job, std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
{
    if (job->alive.expired())
        return;

    if (instance == nullptr)
    {
        job->completion (error);
        return;
    }

    const auto& record = job->records.getReference (job->next);
    juce::MemoryBlock state;

    // A record that names a plug-in must bring a decodable state; a missing or empty one fails the
    // whole batch.
    if (!record["state"].isString() || record["state"].toString().isEmpty() ||
        !BoundedReader::decodeBase64 (record["state"].toString(), state))
    {
        job->completion ("Invalid plugin state");
        return;
    }

    auto& engine = *job->engine;

    if (!engine.preparePluginInstance (*instance))
    {
        job->completion ("Unsupported plugin layout");
        return;
    }

    instance->setStateInformation (state.getData(), (int)state.getSize());
    // Comes after the state, which may itself set the parameters; only values that still differ
    // are then written.
    RackSlotRecords::applyPluginParameters (*instance, record);
    job->staged[(size_t)job->next] = std::shared_ptr<juce::AudioPluginInstance> (std::move (instance));
    // Has to advance before step runs, or the same record would be built again.
    ++job->next;
    step (std::move (job));
}

void step (std::shared_ptr<Build> job)
{
    // Records without a plug-in need no creation; run through them at once.
    while (true)
    {
        if (job->alive.expired())
            return;

        // A batch without a single id gets here with no creation in between, so it is installed
        // and answered before stageRackCopy returns.
        if (job->next >= job->records.size())
        {
            install (*job);
            return;
        }

        const auto& record = job->records.getReference (job->next);
        const auto id = record["id"].toString();

        if (id.isNotEmpty())
            break;

        ++job->next;
    }

    auto& engine = *job->engine;
    const auto description = RackSlotRecords::findKnownPlugin (engine, job->records.getReference (job->next)["id"].toString());

    if (!description.has_value())
    {
        job->completion ("Plugin missing from scan list");
        return;
    }

    // The callback's copy of the job is what keeps it alive until the instance arrives.
    engine.getFormatManager().createPluginInstanceAsync (
        *description, engine.sampleRate.load(), engine.blockSize.load(),
        [job] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) mutable
        { created (std::move (job), std::move (instance), error); });
}
} // namespace

void stageRackCopy (ConsoleAudioEngine& engine, const juce::var& records, Completion completion)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* list = records.getArray();

    // The staged array has 8 places, so a longer list must not get past here.
    if (list == nullptr || list->isEmpty() || list->size() > 8)
    {
        completion ("Invalid rack copy");
        return;
    }

    const auto kind = (*list)[0]["kind"].toString();
    const auto index = (*list)[0]["index"];
    std::array<bool, 8> used{};

    for (const auto& record : *list)
    {
        const auto& slotValue = record["slot"];
        const int slot = (int)slotValue;
        // The cast cuts off fractions: 3.0 gives 3 and passes, 3.5 gives 3, which differs from
        // 3.5, and is refused.
        const bool isInteger = (slotValue.isInt() || slotValue.isInt64() || slotValue.isDouble()) && (double)slot == (double)slotValue;
        const bool sameStrip = record["kind"].toString() == kind && record["index"] == index;

        // The range test must stand before used is indexed. A repeated slot is refused because its
        // second exchange would push out the instance just installed by the first.
        if (!isInteger || !juce::isPositiveAndBelow (slot, 8) || used[(size_t)slot] || !sameStrip ||
            RackSlotRecords::findSlot (engine, kind, (int)index, slot) == nullptr)
        {
            completion ("Invalid rack destination");
            return;
        }

        used[(size_t)slot] = true;
    }

    auto job = std::make_shared<Build>();
    job->records = *list;
    job->completion = std::move (completion);
    job->alive = engine.getAliveToken();
    job->engine = &engine;
    step (std::move (job));
}

} // namespace RackStaging
