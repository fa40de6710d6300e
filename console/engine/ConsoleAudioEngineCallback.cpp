// The audio callback and the signal path (audio thread), and the rack passes
// (audio thread or rack workers). Nothing here allocates, locks anything but a
// plug-in instance's own callback lock, or touches a file or socket.

#include "ConsoleAudioEngine.h"

#include "BlockOps.h"

#include <utility>

namespace
{
using FVO = juce::FloatVectorOperations;

bool inRange (int value, int count) noexcept
{
    return value >= 0 && value < count;
}

float peakOf (const float* data, int numSamples) noexcept
{
    return data != nullptr && numSamples > 0 ? blockOps::peak (data, numSamples) : 0.0f;
}

void raiseTo (std::atomic<double>& value, double candidate) noexcept
{
    auto current = value.load();

    // A failed exchange reloads current, so the loop tests the candidate again against what
    // another thread has stored and stops once that value is at least as high. A NaN candidate
    // compares false and is dropped.
    while (candidate > current && !value.compare_exchange_weak (current, candidate))
    {
    }
}
} // namespace

// Stages run in signal order, and a stage may add to buffers that later ones finish: returns and
// groups add to the buses before processBuses applies rack and level. Moving a call makes its
// readers use unfinished samples or those of the last block. The path keeps its state in members
// such as channelJobSamples and silence, so two calls must not overlap.
void ConsoleAudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels, float* const* outputs,
                                                           int numOutputChannels, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    if (numSamples <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const auto n = numSamples;
    lastCallbackTicks.store (startTicks, std::memory_order_relaxed);

    // This block waits for the rack workers: they run in this thread's class.
    rackWorkers.followCallingThread();

    completePendingSlotSwap();

    // The device outputs are silenced when the block is held, else written
    // or silenced whole by writeDeviceOutputs.
    const auto rate = sampleRate.load();
    lanBridge.readReturn (n, (int)rate);

    // recordBuffer holds the raw device inputs by port: channel p is port p, whichever device
    // channel it maps to. It is filled before the hold check, so both LAN senders are still fed
    // during a hold. sumOutputs later takes the talk signal and the record rows from it.
    if (recordBuffer.getNumSamples() >= n)
    {
        for (int p = 0; p < numPorts; ++p)
        {
            const auto index = deviceInputMap[p].load();

            if (inRange (index, numInputChannels) && inputs[index] != nullptr)
                FVO::copy (recordBuffer.getWritePointer (p), inputs[index], n);
            else
                FVO::clear (recordBuffer.getWritePointer (p), n);
        }

        lanSender.pushBlock (recordBuffer, n, (int)rate);
        lanBridge.pushSend (recordBuffer, n, (int)rate, 0);
    }

    if (engineHold.load() || n > monoRackBuffer.getNumSamples())
    {
        for (int c = 0; c < numOutputChannels; ++c)
            if (outputs[c] != nullptr)
                FVO::clear (outputs[c], n);

        holdBlock();
        recordLoad ((double)(juce::Time::getHighResolutionTicks() - startTicks) / (double)juce::Time::getHighResolutionTicksPerSecond(), n);
        return;
    }

    // Every other mix buffer is written whole by its sums.
    monitorBuffer.clear (0, n);

    bool anyPfl = false;

    for (auto& flag : mixState.inputPfl)
        anyPfl = anyPfl || flag.load();

    for (auto& flag : mixState.groupPfl)
        anyPfl = anyPfl || flag.load();

    for (auto& flag : mixState.busPfl)
        anyPfl = anyPfl || flag.load();

    for (auto& flag : mixState.matrixPfl)
        anyPfl = anyPfl || flag.load();

    const auto pcReady = pcPlaybackBuffer.getNumChannels() >= 2 && pcPlaybackBuffer.getNumSamples() >= n;

    if (pcReady)
        playbackCapture.read (pcPlaybackBuffer.getWritePointer (0), pcPlaybackBuffer.getWritePointer (1), n, rate);

    processInputs (inputs, numInputChannels, n, pcReady);

    int jobs = 0;

    // Packs the inputs with a live plug-in into channelJobs, so job numbers have no gaps: with
    // racks on inputs 3 and 7, job 1 is input 7. The rest keep their scratch as processInputs left
    // it.
    for (int i = 0; i < numInputs; ++i)
        if (isRackActive (channelSlots[i], mixState.channelSlotBypass[i]))
            channelJobs[jobs++] = i;

    channelJobSamples = n;

    // Each job works on its own input's scratch, so the result does not depend on which thread
    // takes it. mixInputs reads those buffers next, so the jobs have to be finished by then.
    if (parallelRacks && jobs >= 2)
        rackWorkers.dispatch (jobs, &ConsoleAudioEngine::channelJob, this);
    else
        for (int k = 0; k < jobs; ++k)
            processChannelRack (channelJobs[k]);

    mixInputs (n);
    processFxReturns (n);
    processGroups (n);
    processBuses (n);
    processMaster (n);
    processMono (n);
    processMatrices (n);
    processPhones (n, anyPfl);
    sumOutputs (n);

    if (lanBridge.sendsProcessedOutputs() && n <= LanBridge::maxFrames && outputBuffer.getNumChannels() == numPorts)
        lanBridge.sender.push (outputBuffer.getArrayOfReadPointers(), numPorts, n, (int)rate);

    writeDeviceOutputs (outputs, numOutputChannels, n);

    recordLoad ((double)(juce::Time::getHighResolutionTicks() - startTicks) / (double)juce::Time::getHighResolutionTicksPerSecond(), n);
}

// Resets the talk ramp so that talk fades in from zero in the first block after a hold instead of
// starting at full gain.
void ConsoleAudioEngine::holdBlock() noexcept
{
    talkRampGain = 0.0f;
    mixState.clearMeters();
}

void ConsoleAudioEngine::processInputs (const float* const* inputs, int numInputChannels, int n, bool pcReady) noexcept
{
    auto& mix = mixState;
    // Meter fall of 24 dB per second, scaled to the block length: 480 samples at 48 kHz give
    // 10^-0.012, about 0.973, or 0.24 dB per block. The fall rate thus stays the same when the
    // block size changes.
    const auto decay = (float)std::pow (10.0, -24.0 * n / (20.0 * sampleRate.load()));
    // The LAN return holds at most maxFrames per block; longer blocks read silence.
    const auto returnValid = lanBridge.isReturnValid() && n <= LanBridge::maxFrames;

    auto devicePort = [&] (int port) -> const float*
    {
        if (!inRange (port, numPorts))
            return nullptr;

        const auto index = deviceInputMap[port].load();
        return inRange (index, numInputChannels) ? inputs[index] : nullptr;
    };

    auto lanReturn = [&] (int port) -> const float* { return returnValid ? lanBridge.getReturnChannel (port) : nullptr; };

    for (int i = 0; i < numInputs; ++i)
    {
        const auto s = (int)inputSource[i].load();
        const auto stereo = inputStereo[i].load();
        const float* left = nullptr;
        const float* right = nullptr;

        if (inRange (s, numPorts))
        {
            left = devicePort (s);
            right = stereo && inRange (s + 1, numPorts) ? devicePort (s + 1) : left;

            if (lanBridge.lanInput[s].load() != 0)
            {
                left = lanReturn (s);

                // The LAN switch is per port. In a stereo pair the right side goes to the LAN
                // return when port s + 1 is switched too and otherwise keeps its device signal.
                if (!stereo || s >= numPorts - 1)
                    right = left;
                else if (lanBridge.lanInput[s + 1].load() != 0)
                    right = lanReturn (s + 1);
            }
        }
        else if ((s == numPorts || s == numPorts + 1) && pcReady)
        {
            left = pcPlaybackBuffer.getReadPointer (s - numPorts);
            right = stereo ? pcPlaybackBuffer.getReadPointer (1) : left;
        }

        const auto leftPeak = peakOf (left, n);
        // Attack is instant and the fall gradual: a stored 0.8 with decay 0.973 shows 0.778 after
        // a quieter block, while a peak of 0.9 replaces it at once. Equal pointers mean the right
        // side is the same signal, so its scan is skipped.
        mix.inputMeterL[i].store (juce::jmax (mix.inputMeterL[i].load() * decay, leftPeak));
        mix.inputMeterR[i].store (juce::jmax (mix.inputMeterR[i].load() * decay, right == left ? leftPeak : peakOf (right, n)));

        auto& scratch = channelScratch[i];
        mix.processInputStage (i, left, scratch.getWritePointer (0), n, 0);
        mix.processInputStage (i, right, scratch.getWritePointer (1), n, 1);
    }
}

void ConsoleAudioEngine::processPhones (int n, bool anyPfl) noexcept
{
    auto& mix = mixState;

    if (!anyPfl)
        for (int c = 0; c < 2; ++c)
            FVO::copy (monitorBuffer.getWritePointer (c), masterBuffer.getReadPointer (c), n);

    runRack (rackSlots[rackRows::phones], rackSlotBypass[rackRows::phones], monitorBuffer, n);

    // -90 dB is off, as everywhere in the console (a muted phones strip and
    // its fader at the bottom write it). Above it, DIM takes the level 20 dB
    // lower and the phones go silent at or below -100 dB.
    const auto level = mix.monitorDb.load();
    // With DIM, a level of -79 dB becomes -99 and still sounds, while -80 becomes -100 and gives
    // gain 0. Without DIM the first test alone decides, as a level that passes it is above -100 as
    // well.
    const auto db = level - (mix.monitorDim.load() ? 20.0f : 0.0f);
    const auto gain = level > -90.0f && db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;

    for (int c = 0; c < 2; ++c)
        blockOps::multiply (monitorBuffer.getWritePointer (c), gain, n);

    monitorRing.push (monitorBuffer, n, sampleRate.load());
    mix.monitorMeterL.store (peakOf (monitorBuffer.getReadPointer (0), n));
    mix.monitorMeterR.store (peakOf (monitorBuffer.getReadPointer (1), n));
}

void ConsoleAudioEngine::writeDeviceOutputs (float* const* outputs, int numOutputChannels, int n) noexcept
{
    const auto returnValid = lanBridge.isReturnValid() && n <= LanBridge::maxFrames;
    int target[numPorts];

    // Channels that no port writes are silenced; channels past the marks are
    // silenced too and then written if a port maps to them.
    constexpr int marked = 256;
    bool written[marked]{};

    for (int o = 0; o < numPorts; ++o)
    {
        // The map is read once into target, so the marks, the clearing and the copies agree even
        // if another thread changes the map during the block.
        target[o] = deviceOutputMap[o].load();

        if (inRange (target[o], juce::jmin (numOutputChannels, marked)))
            written[target[o]] = true;
    }

    for (int c = 0; c < numOutputChannels; ++c)
        if (outputs[c] != nullptr && (c >= marked || !written[c]))
            FVO::clear (outputs[c], n);

    for (int o = 0; o < numPorts; ++o)
    {
        const auto index = target[o];

        if (!inRange (index, numOutputChannels) || outputs[index] == nullptr)
            continue;

        FVO::copy (outputs[index], outputBuffer.getReadPointer (o), n);
        const auto returnChannel = (int)lanBridge.returnPatch[o].load();

        // A patched LAN return replaces the port's own mix. When the return is not valid the
        // output goes silent rather than falling back to that mix.
        if (inRange (returnChannel, LanBridge::numChannels))
        {
            if (returnValid)
                FVO::copy (outputs[index], lanBridge.getReturnChannel (returnChannel), n);
            else
                FVO::clear (outputs[index], n);
        }
    }
}

void ConsoleAudioEngine::recordLoad (double seconds, int n) noexcept
{
    // Share of the block's playing time spent on it, in percent: 5 ms for 480 samples at 48 kHz is
    // 0.005 x 48000 / 480 x 100 = 50. Above 100 the block took longer to compute than it plays.
    const auto load = seconds * sampleRate.load() / (double)juce::jmax (n, 1) * 100.0;
    raiseTo (loadWorstSeconds, seconds);
    raiseTo (stepWorstSeconds, seconds);
    raiseTo (loadPeak, load);
    raiseTo (loadPeakMax, load);

    if (load > 100.0)
        ++loadOverruns;
}

//==============================================================================
bool ConsoleAudioEngine::isRackActive (PluginSlot* slots, std::atomic<bool>* bypass) const noexcept
{
    for (int s = 0; s < numSlots; ++s)
        if (!bypass[s].load() && slots[s].load() != nullptr)
            return true;

    return false;
}

// Slots run in series and in place: a plug-in receives what the one before it left in buffer, and
// the MIDI buffer is handed on the same way. An empty, bypassed or suspended slot leaves the
// signal as it is.
void ConsoleAudioEngine::runRack (PluginSlot* slots, std::atomic<bool>* bypass, juce::AudioBuffer<float>& buffer, int n) noexcept
{
    juce::MidiBuffer midi;

    for (int s = 0; s < numSlots; ++s)
    {
        if (bypass[s].load())
            continue;

        // The local reference keeps the instance alive for this pass.
        if (const auto instance = slots[s].load())
        {
            const juce::ScopedLock lock (instance->getCallbackLock());

            if (!instance->isSuspended())
                processPluginBlock (*instance, buffer, midi, n);
        }
    }
}

void ConsoleAudioEngine::processChannelRack (int input) noexcept
{
    runRack (channelSlots[input], mixState.channelSlotBypass[input], channelScratch[input], channelJobSamples);
}

void ConsoleAudioEngine::processStripRack (int position) noexcept
{
    const auto rack = familyBaseRack + position;
    runRack (rackSlots[rack], rackSlotBypass[rack], familyScratch[position], familyJobSamples);
}

bool ConsoleAudioEngine::isFamilyStripStereo (int firstRack, int position) const noexcept
{
    switch (firstRack)
    {
    case rackRows::fx:
        return mixState.fxStereo[position].load();
    case rackRows::group:
        return mixState.groupStereo[position].load();
    case rackRows::bus:
        return mixState.busStereo[position].load();
    case rackRows::matrix:
        return mixState.matrixStereo[position].load();
    default:
        return false;
    }
}

// Copies the strips with an active rack to two-channel scratch, runs the racks and writes the
// result back to buffer, where the right side of strip i is channel count + i. Returns the number
// of racks run and leaves their strip indices in familyJobs for markRacksRan. count must not
// exceed numBuses, the size of the local stereo array.
int ConsoleAudioEngine::processRackFamily (juce::AudioBuffer<float>& buffer, int count, int firstRack, int n, const bool* silent) noexcept
{
    int jobs = 0;
    bool stereo[numBuses]{};

    for (int i = 0; i < count; ++i)
    {
        if (!isRackActive (rackSlots[firstRack + i], rackSlotBypass[firstRack + i]))
            continue;

        familyJobs[jobs++] = i;
        // Kept for the copy back: reading the flag again could see a new value and write back a
        // layout that differs from the one copied in.
        stereo[i] = isFamilyStripStereo (firstRack, i);

        // A silent strip's buffer was not written this block: its rack starts from silence.
        if (silent != nullptr && silent[i])
        {
            familyScratch[i].clear (0, n);
            continue;
        }

        FVO::copy (familyScratch[i].getWritePointer (0), buffer.getReadPointer (i), n);
        FVO::copy (familyScratch[i].getWritePointer (1), buffer.getReadPointer (stereo[i] ? count + i : i), n);
    }

    if (jobs == 0)
        return 0;

    // Workers find the rack and the block length through these members, so they are set before the
    // dispatch, and one family must finish before the next starts.
    familyBaseRack = firstRack;
    familyJobSamples = n;

    if (parallelRacks && jobs > 1)
        rackWorkers.dispatch (jobs, &ConsoleAudioEngine::familyJob, this);
    else
        for (int k = 0; k < jobs; ++k)
            processStripRack (familyJobs[k]);

    for (int k = 0; k < jobs; ++k)
    {
        const auto i = familyJobs[k];
        const auto& scratch = familyScratch[i];

        if (stereo[i])
        {
            FVO::copy (buffer.getWritePointer (i), scratch.getReadPointer (0), n);
            FVO::copy (buffer.getWritePointer (count + i), scratch.getReadPointer (1), n);
        }
        else
        {
            blockOps::average (buffer.getWritePointer (i), scratch.getReadPointer (0), scratch.getReadPointer (1), n);
        }
    }

    return jobs;
}

// Call it straight after processRackFamily with its result: familyJobs holds that family's strips
// until the next family overwrites it. A rack can sound on silent input, such as a reverb tail, so
// its strip now holds real samples and must be read again.
void ConsoleAudioEngine::markRacksRan (bool* silent, int jobs) const noexcept
{
    for (int k = 0; k < jobs; ++k)
        silent[familyJobs[k]] = false;
}

bool ConsoleAudioEngine::processMonoRack (int rack, juce::AudioBuffer<float>& buffer, int channel, int n, bool silent) noexcept
{
    // Without an active slot the rack would return the mono signal unchanged.
    if (!isRackActive (rackSlots[rack], rackSlotBypass[rack]))
        return false;

    monoRackBuffer.clear (0, n);

    // With silent set, the channel's old samples are ignored and the rack runs on the cleared
    // buffer, which lets a tail ring out. The result true tells the caller that the channel now
    // holds valid samples.
    if (!silent)
    {
        FVO::copy (monoRackBuffer.getWritePointer (0), buffer.getReadPointer (channel), n);
        FVO::copy (monoRackBuffer.getWritePointer (1), buffer.getReadPointer (channel), n);
    }
    runRack (rackSlots[rack], rackSlotBypass[rack], monoRackBuffer, n);

    blockOps::average (buffer.getWritePointer (channel), monoRackBuffer.getReadPointer (0), monoRackBuffer.getReadPointer (1), n);
    return true;
}

void ConsoleAudioEngine::channelJob (void* engine, int jobIndex) noexcept
{
    auto& self = *static_cast<ConsoleAudioEngine*> (engine);
    self.processChannelRack (self.channelJobs[jobIndex]);
}

void ConsoleAudioEngine::familyJob (void* engine, int jobIndex) noexcept
{
    auto& self = *static_cast<ConsoleAudioEngine*> (engine);
    self.processStripRack (self.familyJobs[jobIndex]);
}

void processPluginBlock (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n) noexcept
{
    const auto channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    constexpr int maxChannels = 32;

    if (n < 0 || buffer.getNumSamples() < n || channels < 1 || channels > maxChannels || buffer.getNumChannels() < channels ||
        instance.getTotalNumOutputChannels() < 1)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    if (n == 0)
        return;

    float* pointers[maxChannels];

    for (int c = 0; c < channels; ++c)
        pointers[c] = buffer.getWritePointer (c);

    // The view borrows the channel pointers and ends at n, so the plug-in sees this block's length
    // even when the buffer is longer.
    juce::AudioBuffer<float> view (pointers, channels, n);
    instance.processBlock (view, midi);

    for (int c = 0; c < channels; ++c)
    {
        auto* data = buffer.getWritePointer (c);

        // One NaN or infinity would otherwise spread through the following slots, sums and meters,
        // so it is replaced by zero here.
        for (int k = 0; k < n; ++k)
            if (!std::isfinite (data[k]))
                data[k] = 0.0f;
    }

    // A plug-in with one output fills just the first channel; copying it keeps the second side
    // from carrying the signal from before the plug-in.
    if (instance.getTotalNumOutputChannels() == 1 && buffer.getNumChannels() > 1)
        FVO::copy (buffer.getWritePointer (1), buffer.getReadPointer (0), n);
}
