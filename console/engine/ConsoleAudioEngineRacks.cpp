// The engine's plug-in slots: loading, installing, retiring and moving
// instances, and the known plug-in list it owns. Message thread, except
// completePendingSlotSwap, which the audio callback calls first every block.

#include "ConsoleAudioEngine.h"

#include "PluginScanner.h"

namespace
{
juce::var resultObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        object->setProperty (name, value);

    return juce::var (object);
}

bool validSlot (int slot) noexcept
{
    // One unsigned comparison covers both ends: -1 turns into 4294967295 and fails just as
    // numSlots itself does.
    return (unsigned)slot < (unsigned)ConsoleAudioEngine::numSlots;
}
} // namespace

// Turns a kind and index into a slot array and its parallel bypass flags. An unknown place gives
// an empty row, so callers test row.slots for null before indexing it.
ConsoleAudioEngine::SlotRow ConsoleAudioEngine::findSlotRow (const juce::String& kind, int index, bool masterIndexMustBeZero)
{
    if (kind == "channel")
    {
        if ((unsigned)index >= (unsigned)numInputs)
            return {};

        return {channelSlots[index], mixState.channelSlotBypass[index]};
    }

    if (kind == "master")
    {
        // For master the index selects nothing; only swapRackSlots passes true and so refuses an
        // index other than 0.
        if (masterIndexMustBeZero && index != 0)
            return {};

        return {masterSlots, mixState.masterSlotBypass};
    }

    const auto rack = rackIndexForStrip (kind, index);

    if (rack < 0)
        return {};

    return {rackSlots[rack], rackSlotBypass[rack]};
}

void ConsoleAudioEngine::loadChannelPlugin (int channel, int slot, const juce::String& pluginId, PluginCompletion completion)
{
    if ((unsigned)channel >= (unsigned)numInputs || !validSlot (slot))
    {
        completion ("Invalid channel or insert slot");
        return;
    }

    requestPluginLoad (channelSlots[channel][slot], pluginId, false, std::move (completion),
                       [channel, slot] (const juce::String& name) {
                           return resultObject ({{"ok", true}, {"name", name}, {"channel", channel}, {"insert", slot}});
                       });
}

void ConsoleAudioEngine::loadRackPlugin (int slot, const juce::String& pluginId, PluginCompletion completion)
{
    if (!validSlot (slot))
    {
        completion ("Invalid rack index");
        return;
    }

    requestPluginLoad (masterSlots[slot], pluginId, false, std::move (completion),
                       [slot] (const juce::String& name) {
                           return resultObject ({{"ok", true}, {"name", name}, {"rack", slot}});
                       });
}

void ConsoleAudioEngine::loadStripPlugin (const juce::String& kind, int index, int slot, const juce::String& pluginId,
                                          PluginCompletion completion)
{
    const auto rack = rackIndexForStrip (kind, index);

    if (rack < 0 || !validSlot (slot))
    {
        completion ("Invalid strip or slot");
        return;
    }

    requestPluginLoad (rackSlots[rack][slot], pluginId, true, std::move (completion),
                       [] (const juce::String& name) {
                           return resultObject ({{"ok", true}, {"name", name}});
                       });
}

// Shared by the three loaders, which check the indices first since target must be a real slot. An
// unknown id is answered before this returns, everything else from the creation callback.
// stripTexts picks the error wording and answer builds the success value.
void ConsoleAudioEngine::requestPluginLoad (PluginSlot& target, const juce::String& pluginId, bool stripTexts, PluginCompletion completion,
                                            std::function<juce::var (const juce::String&)> answer)
{
    // The lock is held while the instance is requested, so a scan's merge
    // cannot change the list between the look-up and the request.
    const juce::ScopedLock sl (pluginStore.getLock());
    const auto description = pluginStore.findLocked (pluginId);

    if (!description.has_value())
    {
        completion (stripTexts ? "Plugin is not in the scan library" : "Plugin is not in the current scan list");
        return;
    }

    // The callback captures this and a reference to a slot, and both dangle once the engine is
    // destroyed. The weak token lets it find that out without touching either.
    std::weak_ptr<int> alive = aliveToken;

    formatManager.createPluginInstanceAsync (
        *description, sampleRate.load(), blockSize.load(),
        [this, alive, &target, stripTexts, completion = std::move (completion),
         answer = std::move (answer)] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
        {
            if (alive.expired())
                return; // the engine is going: nothing is installed or answered

            if (instance == nullptr)
            {
                // With stripTexts the error goes out as received, even when empty; otherwise an
                // empty one is replaced by a general text.
                completion (stripTexts || error.isNotEmpty() ? error : juce::String ("Plugin could not be loaded"));
                return;
            }

            if (!preparePluginInstance (*instance))
            {
                instance.reset();
                completion (stripTexts ? "Plugin requires an unsupported bus layout"
                                       : "Plugin requires an unsupported audio bus layout (maximum stereo).");
                return;
            }

            const auto name = instance->getName();
            installInSlot (target, std::move (instance));
            completion (answer (name));
        });
}

bool ConsoleAudioEngine::preparePluginInstance (juce::AudioPluginInstance& instance)
{
    JUCE_ASSERT_MESSAGE_THREAD

    instance.disableNonMainBuses();

    auto layout = instance.getBusesLayout();

    // A plug-in without inputs, such as an instrument, has no bus 0 to change, hence the test.
    if (!layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    if (!layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    instance.setBusesLayout (layout); // a refusal leaves the plug-in's own layout, checked next

    const auto inputs = instance.getTotalNumInputChannels();
    const auto outputs = instance.getTotalNumOutputChannels();

    // Zero inputs pass, zero outputs do not: 0 in and 2 out is accepted, 2 in and 6 out is
    // refused.
    if (inputs > 2 || outputs < 1 || outputs > 2)
        return false;

    // Read again here, since the rate or block size may have changed while the instance was being
    // created.
    const auto rate = sampleRate.load();
    const auto samples = (int)blockSize.load();
    instance.setRateAndBufferSizeDetails (rate, samples);
    instance.prepareToPlay (rate, samples);

    // JUCE's VST3 hosting sizes its per-bus channel lists on an instance's
    // first block: one block of silence here keeps that allocation off the
    // audio thread.
    juce::AudioBuffer<float> silence (juce::jmax (inputs, outputs), samples);
    // A new AudioBuffer holds undefined samples. It has the channel count of the larger side
    // because processBlock reads and writes the same buffer: 1 in and 2 out needs 2 channels.
    silence.clear();
    juce::MidiBuffer midi;
    instance.processBlock (silence, midi);
    return true;
}

void ConsoleAudioEngine::retireInstance (std::shared_ptr<juce::AudioPluginInstance> instance)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (instance != nullptr)
        retiredInstances.push_back (std::move (instance));
}

void ConsoleAudioEngine::installInSlot (PluginSlot& slot, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    JUCE_ASSERT_MESSAGE_THREAD

    std::shared_ptr<juce::AudioPluginInstance> incoming (std::move (instance));
    // The exchange publishes the new instance and hands back the old one together. A null incoming
    // empties the slot, which is how unloadPlugin works.
    auto previous = slot.exchange (std::move (incoming));
    countSlotChange (slot);

    // The audio thread may still be processing the old instance: it dies in
    // the timer once nothing else holds it.
    if (previous != nullptr)
        retiredInstances.push_back (std::move (previous));
}

bool ConsoleAudioEngine::unloadPlugin (const juce::String& kind, int index, int slot)
{
    const auto row = findSlotRow (kind, index, false);

    if (row.slots == nullptr || !validSlot (slot))
        return false;

    installInSlot (row.slots[slot], nullptr);
    // Cleared so that the next plug-in loaded here does not start out bypassed.
    row.bypass[slot].exchange (false);
    return true;
}

std::shared_ptr<juce::AudioPluginInstance> ConsoleAudioEngine::slotInstance (const juce::String& kind, int index, int slot)
{
    const auto row = findSlotRow (kind, index, false);

    if (row.slots == nullptr || !validSlot (slot))
        return {};

    // The caller's copy keeps the use count above 1, so the instance outlives a purge for as long
    // as it is held.
    return row.slots[slot].load();
}

// Works in three stages: this method publishes a request, completePendingSlotSwap carries it out,
// and completeSlotSwapFromTimer reports the result. While one request is pending, a second is
// answered false at once.
void ConsoleAudioEngine::swapRackSlots (const juce::String& kind, int index, int slotA, int slotB, PluginCompletion completion)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (pendingSwap != nullptr || !validSlot (slotA) || !validSlot (slotB) || slotA == slotB)
    {
        completion (false);
        return;
    }

    const auto row = findSlotRow (kind, index, true);

    if (row.slots == nullptr)
    {
        completion (false);
        return;
    }

    auto request = std::make_unique<SlotSwapRequest>();
    request->slotA = &row.slots[slotA];
    request->slotB = &row.slots[slotB];
    request->bypassA = &row.bypass[slotA];
    request->bypassB = &row.bypass[slotB];
    // These copies serve for comparison later and also keep both instances alive until the request
    // is deleted.
    request->expectedA = request->slotA->load();
    request->expectedB = request->slotB->load();

    // Slot A must hold a plug-in but B may be empty, which turns the swap into a move.
    if (request->expectedA == nullptr)
    {
        completion (false);
        return;
    }

    request->completion = std::move (completion);
    // The fields are filled in before publishing, because the audio thread may pick the request up
    // at once. pendingSwap owns it; publishedSwap carries only a bare pointer.
    pendingSwap = std::move (request);
    publishedSwap.exchange (pendingSwap.get());
    startTimer (20);

    // Without a callback nobody else performs it; the answer still comes
    // from the timer.
    if (!callbackRegistered)
        completePendingSlotSwap();
}

void ConsoleAudioEngine::completePendingSlotSwap() noexcept
{
    // Taking the pointer out claims the request: whichever of the audio callback and the message
    // thread comes first performs it, and the other finds null.
    auto* request = publishedSwap.exchange (nullptr);

    if (request == nullptr)
        return;

    // The copies loaded here are never the last owners: the slots and the
    // request still hold both instances, so nothing is destroyed here.
    const bool unchanged = request->slotA->load() == request->expectedA && request->slotB->load() == request->expectedB;

    // If a load or unload changed either slot after the request was made, nothing moves and the
    // completion later gets false.
    if (unchanged)
    {
        const auto oldBypassA = request->bypassA->load();
        const auto oldBypassB = request->bypassB->load();
        request->slotA->store (request->expectedB);
        request->slotB->store (request->expectedA);
        // Bypass flags travel with their plug-ins. With A bypassed and B empty, B ends up bypassed
        // with A's plug-in, and the emptied A gets false whatever B's flag was.
        request->bypassA->store (request->expectedB != nullptr ? oldBypassB : false);
        request->bypassB->store (oldBypassA);
        request->swapped = true;
    }

    // Must stay last: once done reads true, the message thread reads swapped and may delete the
    // request.
    request->done.store (true);
}

void ConsoleAudioEngine::completeSlotSwapFromTimer()
{
    if (pendingSwap == nullptr)
        return;

    auto* device = deviceManager.getCurrentAudioDevice();

    // A stopped or absent device makes no callbacks, so the swap would wait for ever. If the
    // callback has already claimed the request, this call does nothing.
    if (device == nullptr || !device->isPlaying())
        completePendingSlotSwap();

    if (!pendingSwap->done.load())
        return;

    // Emptying pendingSwap and slowing the timer come before the completion, which may itself
    // start another swap: that one needs the place free and its 20 ms interval left in force.
    auto finished = std::move (pendingSwap);
    startTimer (1000);

    if (finished->swapped)
    {
        // Counted here because countSlotChange belongs to the message thread, while the swap may
        // have run on the audio thread. One swap adds 2 to the total.
        countSlotChange (*finished->slotA);
        countSlotChange (*finished->slotB);
    }
    finished->completion (finished->swapped);
}

uint32_t ConsoleAudioEngine::slotChangeCount (const PluginSlot& slot) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto found = slotChanges.find (&slot);
    return found != slotChanges.end() ? found->second : 0;
}

// The key is the slot's address, so the count belongs to the place and not to the plug-in in it.
void ConsoleAudioEngine::countSlotChange (const PluginSlot& slot)
{
    JUCE_ASSERT_MESSAGE_THREAD

    ++slotChanges[&slot];
    ++slotChangesTotal;
}

uint32_t ConsoleAudioEngine::slotChangeTotal() const
{
    JUCE_ASSERT_MESSAGE_THREAD

    return slotChangesTotal;
}

int ConsoleAudioEngine::purgeRetiredInstances()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto before = retiredInstances.size();
    // A use count of 1 means the list is the last owner, so erasing destroys the instance here.
    // With five retired and two still held elsewhere, the answer is 3.
    retiredInstances.erase (
        std::remove_if (retiredInstances.begin(), retiredInstances.end(), [] (const auto& instance) { return instance.use_count() == 1; }),
        retiredInstances.end());
    return (int)(before - retiredInstances.size());
}

juce::var ConsoleAudioEngine::scannedPluginList() const
{
    return pluginStore.scannedPluginList();
}

juce::String ConsoleAudioEngine::resolvePluginId (const juce::String& id) const
{
    return pluginStore.resolvePluginId (id);
}

bool ConsoleAudioEngine::importPluginList (const juce::File& file)
{
    return pluginStore.importPluginList (file);
}

juce::var ConsoleAudioEngine::scanVst3Plugins (const std::atomic<bool>& cancel)
{
    // The leading :: reaches the free function; a plain name would find the member overloads,
    // which do not take these arguments.
    return ::scanVst3Plugins (pluginStore, cancel, Vst3ScanSettings::defaults());
}

juce::var ConsoleAudioEngine::scanVst3Plugins (const std::atomic<bool>& cancel, const Vst3ScanSettings& settings)
{
    return ::scanVst3Plugins (pluginStore, cancel, settings);
}
