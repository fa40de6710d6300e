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

// A strip (mono or stereo) feeding a target strip with a gain.
struct StripFeed
{
    const float* left;
    const float* right; // the left channel again for a mono strip
    bool stereo;
    float gain;
};

// The taps of a target strip by the stereo/mono rule: a stereo target takes
// left x g and right x g, a mono target the average of both sides (a mono
// source's own channel x g). Feeds with no gain add nothing. Without
// accumulate both channels are replaced (the unused right side of a mono
// target with silence).
bool addStripTaps (MixSums& sums, float* targetLeft, float* targetRight, bool targetStereo, const StripFeed* feeds, int count,
                   bool accumulate) noexcept
{
    sums.beginTarget (targetLeft, accumulate);
    auto anyTap = false;

    for (int f = 0; f < count; ++f)
    {
        const auto& feed = feeds[f];

        if (!(feed.gain > 0.0f))
            continue;

        if (targetStereo || !feed.stereo)
        {
            sums.add (feed.left, feed.gain);
        }
        else
        {
            sums.add (feed.left, 0.5f * feed.gain);
            sums.add (feed.right, 0.5f * feed.gain);
        }
    }

    anyTap = sums.targetHasTaps();

    if (!targetStereo && accumulate)
        return anyTap;

    sums.beginTarget (targetRight, accumulate);

    if (targetStereo)
        for (int f = 0; f < count; ++f)
            if (feeds[f].gain > 0.0f)
                sums.add (feeds[f].right, feeds[f].gain);

    return anyTap || sums.targetHasTaps();
}

// The end of a group, bus or matrix: level (0 when muted) on both sides, plain
// peak meters, and the strip added to phones while soloed. Answers the strip's
// left and right channels (the left one twice for a mono strip).
// A silent strip (nothing summed into it and no rack) holds zeros: its
// level changes nothing and its meters read the peak of silence.
std::pair<const float*, const float*> finishStrip (juce::AudioBuffer<float>& buffer, int index, int count, bool stereo, bool silent,
                                                   float level, std::atomic<float>& meterL, std::atomic<float>& meterR, bool pfl,
                                                   juce::AudioBuffer<float>& phones, int numSamples) noexcept
{
    const auto* left = buffer.getReadPointer (index);
    const auto* right = buffer.getReadPointer (stereo ? index + count : index);

    if (silent)
    {
        meterL.store (0.0f);
        meterR.store (0.0f);
    }
    else
    {
        blockOps::multiply (buffer.getWritePointer (index), level, numSamples);
        blockOps::multiply (buffer.getWritePointer (index + count), level, numSamples);
        meterL.store (peakOf (left, numSamples));
        meterR.store (peakOf (right, numSamples));
    }

    if (pfl)
    {
        FVO::add (phones.getWritePointer (0), left, numSamples);
        FVO::add (phones.getWritePointer (1), right, numSamples);
    }

    return {left, right};
}

void raiseTo (std::atomic<double>& value, double candidate) noexcept
{
    auto current = value.load();

    while (candidate > current && !value.compare_exchange_weak (current, candidate))
    {
    }
}
} // namespace

void ConsoleAudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels, float* const* outputs,
                                                           int numOutputChannels, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    if (numSamples <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const auto n = numSamples;

    completePendingSlotSwap();

    // The device outputs are silenced when the block is held, else written
    // or silenced whole by writeDeviceOutputs.
    const auto rate = sampleRate.load();
    lanBridge.readReturn (n, (int)rate);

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

    for (int i = 0; i < numInputs; ++i)
        if (isRackActive (channelSlots[i], mixState.channelSlotBypass[i]))
            channelJobs[jobs++] = i;

    channelJobSamples = n;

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

void ConsoleAudioEngine::holdBlock() noexcept
{
    talkRampGain = 0.0f;
    mixState.clearMeters();
}

void ConsoleAudioEngine::processInputs (const float* const* inputs, int numInputChannels, int n, bool pcReady) noexcept
{
    auto& mix = mixState;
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
        mix.inputMeterL[i].store (juce::jmax (mix.inputMeterL[i].load() * decay, leftPeak));
        mix.inputMeterR[i].store (juce::jmax (mix.inputMeterR[i].load() * decay, right == left ? leftPeak : peakOf (right, n)));

        auto& scratch = channelScratch[i];
        mix.processInputStage (i, left, scratch.getWritePointer (0), n, 0);
        mix.processInputStage (i, right, scratch.getWritePointer (1), n, 1);
    }
}

float ConsoleAudioEngine::dcaFactor (int member) const noexcept
{
    auto factor = 1.0f;

    for (int d = 0; d < numDcas; ++d)
        if (mixState.dcaMember[d][member].load())
            factor *= mixState.dcaMute[d].load() ? 0.0f : mixState.dcaLevel[d].load();

    return factor;
}

void ConsoleAudioEngine::mixInputs (int n) noexcept
{
    auto& mix = mixState;
    auto& feed = inputFeeds;

    for (int i = 0; i < numInputs; ++i)
    {
        const auto f = inputFaderGain[i].load();
        const auto p = mix.pan[i].load();
        const auto* left = channelScratch[i].getReadPointer (0);
        const auto* right = channelScratch[i].getReadPointer (1);
        auto* direct = directBuffer.getWritePointer (i);

        blockOps::average (direct, left, right, n);

        if (mix.inputPfl[i].load())
        {
            if (mix.pairLinked[i / 2].load())
            {
                const auto side = i % 2;
                FVO::add (monitorBuffer.getWritePointer (side), channelScratch[i].getReadPointer (side), n);
            }
            else
            {
                FVO::add (monitorBuffer.getWritePointer (0), left, n);
                FVO::add (monitorBuffer.getWritePointer (1), right, n);
            }
        }

        // Every gain of this input, read once; 0 where the input adds nothing.
        const auto muted = inputMute[i].load();

        if (muted)
            FVO::clear (direct, n);

        feed.leftPan[i] = 1.0f - juce::jmax (p, 0.0f);
        feed.rightPan[i] = 1.0f + juce::jmin (p, 0.0f);

        for (int b = 0; b < numBuses; ++b)
        {
            const auto gain = muted ? 0.0f : busSendGain[i][b].load();
            feed.bus[i][b] = gain > 0.0f ? gain * (busSendPre[i][b].load() ? 1.0f : f) : 0.0f;
        }

        for (int k = 0; k < numGroups; ++k)
        {
            const auto gain = muted ? 0.0f : groupAssignGain[i][k].load();
            feed.group[i][k] = gain > 0.0f ? f * gain : 0.0f;
        }

        for (int x = 0; x < numFx; ++x)
        {
            const auto gain = muted ? 0.0f : mix.inputToFx[i][x].load();
            feed.fx[i][x] = gain > 0.0f ? f * gain : 0.0f;
        }

        feed.mono[i] = muted ? 0.0f : f * mix.inputToMono[i].load();
        const auto toMaster = muted ? 0.0f : mix.inputToMaster[i].load();
        feed.master[i] = toMaster > 0.0f ? dcaFactor (i) * f * toMaster : 0.0f;
    }

    // Each target sums the inputs in ascending order; a stereo target takes
    // the panned sides, a mono one the direct signal.
    // Answers whether anything is summed into the target.
    auto addInputs = [&] (float* left, float* right, bool stereo, const float* gains, int stride)
    {
        sums.beginTarget (left, false);

        for (int i = 0; i < numInputs; ++i)
            if (const auto g = gains[i * stride]; g > 0.0f)
            {
                if (stereo)
                    sums.add (channelScratch[i].getReadPointer (0), g * feed.leftPan[i]);
                else
                    sums.add (directBuffer.getReadPointer (i), g);
            }

        const auto anyTap = sums.targetHasTaps();
        sums.beginTarget (right, false);

        if (stereo)
            for (int i = 0; i < numInputs; ++i)
                if (const auto g = gains[i * stride]; g > 0.0f)
                    sums.add (channelScratch[i].getReadPointer (1), g * feed.rightPan[i]);

        return anyTap || sums.targetHasTaps();
    };

    sums.clear();

    for (int b = 0; b < numBuses; ++b)
        silence.bus[b] = !addInputs (busBuffer.getWritePointer (b), busBuffer.getWritePointer (b + numBuses), mix.busStereo[b].load(),
                                     &feed.bus[0][b], numBuses);

    for (int k = 0; k < numGroups; ++k)
        silence.group[k] = !addInputs (groupBuffer.getWritePointer (k), groupBuffer.getWritePointer (k + numGroups),
                                       mix.groupStereo[k].load(), &feed.group[0][k], numGroups);

    for (int x = 0; x < numFx; ++x)
        silence.fx[x] =
            !addInputs (fxBuffer.getWritePointer (x), fxBuffer.getWritePointer (x + numFx), mix.fxStereo[x].load(), &feed.fx[0][x], numFx);

    sums.beginTarget (monoBuffer.getWritePointer (0), false);

    for (int i = 0; i < numInputs; ++i)
        if (feed.mono[i] > 0.0f)
            sums.add (directBuffer.getReadPointer (i), feed.mono[i]);

    silence.mono = !sums.targetHasTaps();

    addInputs (masterBuffer.getWritePointer (0), masterBuffer.getWritePointer (1), true, feed.master, 1);
    sums.run (n);
}

void ConsoleAudioEngine::processFxReturns (int n) noexcept
{
    auto& mix = mixState;
    markRacksRan (silence.fx, processRackFamily (fxBuffer, numFx, rackRows::fx, n));
    bool stereo[numFx];

    for (int x = 0; x < numFx; ++x)
    {
        stereo[x] = mix.fxStereo[x].load();

        // A silent return's zeros serve as its own pre-level signal.
        if (silence.fx[x])
        {
            mix.fxMeterL[x].store (0.0f);
            mix.fxMeterR[x].store (0.0f);
            continue;
        }

        const auto muted = mix.fxMute[x].load();
        const auto level = muted ? 0.0f : mix.fxLevel[x].load();

        for (auto c : {x, x + numFx})
        {
            if (muted)
                FVO::clear (fxPreBuffer.getWritePointer (c), n);
            else
                FVO::copy (fxPreBuffer.getWritePointer (c), fxBuffer.getReadPointer (c), n);

            blockOps::multiply (fxBuffer.getWritePointer (c), level, n);
        }

        mix.fxMeterL[x].store (peakOf (fxBuffer.getReadPointer (x), n));
        mix.fxMeterR[x].store (peakOf (fxBuffer.getReadPointer (stereo[x] ? x + numFx : x), n));
    }

    sums.clear();
    StripFeed feeds[numFx];

    auto feedOf = [&] (const juce::AudioBuffer<float>& source, int x, float gain) -> StripFeed {
        return {source.getReadPointer (x), source.getReadPointer (stereo[x] ? x + numFx : x), stereo[x], gain};
    };

    for (int b = 0; b < numBuses; ++b)
    {
        for (int x = 0; x < numFx; ++x)
        {
            const auto g = mix.fxToBus[x][b].load();
            const auto pre = g > 0.0f && !silence.fx[x] && mix.fxToBusPre[x][b].load();
            feeds[x] = feedOf (pre ? fxPreBuffer : fxBuffer, x, g);
        }

        silence.bus[b] = !addStripTaps (sums, busBuffer.getWritePointer (b), busBuffer.getWritePointer (b + numBuses),
                                        mix.busStereo[b].load(), feeds, numFx, true) &&
                         silence.bus[b];
    }

    for (int x = 0; x < numFx; ++x)
    {
        const auto toMaster = mix.fxToMaster[x].load();
        feeds[x] = feedOf (fxBuffer, x, toMaster > 0.0f ? dcaFactor (numInputs + x) * toMaster : 0.0f);
    }

    addStripTaps (sums, masterBuffer.getWritePointer (0), masterBuffer.getWritePointer (1), true, feeds, numFx, true);
    sums.run (n);
}

void ConsoleAudioEngine::processGroups (int n) noexcept
{
    auto& mix = mixState;
    markRacksRan (silence.group, processRackFamily (groupBuffer, numGroups, rackRows::group, n));
    StripFeed feeds[numGroups];

    for (int k = 0; k < numGroups; ++k)
    {
        const auto stereo = mix.groupStereo[k].load();
        const auto level = mix.groupMute[k].load() ? 0.0f : mix.groupLevel[k].load();
        const auto [left, right] = finishStrip (groupBuffer, k, numGroups, stereo, silence.group[k], level, mix.groupMeterL[k],
                                                mix.groupMeterR[k], mix.groupPfl[k].load(), monitorBuffer, n);
        feeds[k] = {left, right, stereo, 0.0f};
    }

    sums.clear();

    for (int b = 0; b < numBuses; ++b)
    {
        for (int k = 0; k < numGroups; ++k)
            feeds[k].gain = mix.groupToBus[k][b].load();

        silence.bus[b] = !addStripTaps (sums, busBuffer.getWritePointer (b), busBuffer.getWritePointer (b + numBuses),
                                        mix.busStereo[b].load(), feeds, numGroups, true) &&
                         silence.bus[b];
    }

    for (int k = 0; k < numGroups; ++k)
    {
        const auto toMaster = mix.groupToMaster[k].load();
        feeds[k].gain = toMaster > 0.0f ? dcaFactor (numInputs + numFx + k) * toMaster : 0.0f;
    }

    addStripTaps (sums, masterBuffer.getWritePointer (0), masterBuffer.getWritePointer (1), true, feeds, numGroups, true);
    sums.run (n);
}

void ConsoleAudioEngine::processBuses (int n) noexcept
{
    auto& mix = mixState;
    markRacksRan (silence.bus, processRackFamily (busBuffer, numBuses, rackRows::bus, n));

    for (int b = 0; b < numBuses; ++b)
    {
        const auto stereo = mix.busStereo[b].load();
        const auto level = mix.busMute[b].load() ? 0.0f : mix.busLevel[b].load();
        [[maybe_unused]] const auto [left, right] = finishStrip (busBuffer, b, numBuses, stereo, silence.bus[b], level, mix.busMeterL[b],
                                                                 mix.busMeterR[b], mix.busPfl[b].load(), monitorBuffer, n);
    }
}

void ConsoleAudioEngine::processMaster (int n) noexcept
{
    auto& mix = mixState;
    runRack (masterSlots, mix.masterSlotBypass, masterBuffer, n);

    const auto gain = mix.masterMute.load() ? 0.0f : masterFaderGain.load();
    const auto balance = mix.masterPan.load();
    blockOps::multiply (masterBuffer.getWritePointer (0), gain * (1.0f - juce::jmax (balance, 0.0f)), n);
    blockOps::multiply (masterBuffer.getWritePointer (1), gain * (1.0f + juce::jmin (balance, 0.0f)), n);
    mix.masterMeterL.store (peakOf (masterBuffer.getReadPointer (0), n));
    mix.masterMeterR.store (peakOf (masterBuffer.getReadPointer (1), n));
}

void ConsoleAudioEngine::processMono (int n) noexcept
{
    auto& mix = mixState;
    const auto ran = processMonoRack (rackRows::mono, monoBuffer, 0, n);

    if (silence.mono && !ran)
    {
        mix.monoMeter.store (0.0f);
        return;
    }

    blockOps::multiply (monoBuffer.getWritePointer (0), mix.monoMute.load() ? 0.0f : mix.monoLevel.load(), n);
    mix.monoMeter.store (peakOf (monoBuffer.getReadPointer (0), n));
}

void ConsoleAudioEngine::processMatrices (int n) noexcept
{
    auto& mix = mixState;

    // Every strip that can feed a matrix, in the order of the matrix sums.
    constexpr int maxFeeds = numFx + numInputs + numGroups + numBuses + 2;
    StripFeed feeds[maxFeeds];
    int count = 0;

    auto strip = [&] (const juce::AudioBuffer<float>& buffer, int index, int stripCount, bool stereo) {
        feeds[count++] = {buffer.getReadPointer (index), buffer.getReadPointer (stereo ? index + stripCount : index), stereo, 0.0f};
    };

    for (int x = 0; x < numFx; ++x)
        strip (fxBuffer, x, numFx, mix.fxStereo[x].load());

    for (int i = 0; i < numInputs; ++i)
        strip (directBuffer, i, 0, false);

    for (int k = 0; k < numGroups; ++k)
        strip (groupBuffer, k, numGroups, mix.groupStereo[k].load());

    for (int b = 0; b < numBuses; ++b)
        strip (busBuffer, b, numBuses, mix.busStereo[b].load());

    feeds[count++] = {masterBuffer.getReadPointer (0), masterBuffer.getReadPointer (1), true, 0.0f};
    feeds[count++] = {monoBuffer.getReadPointer (0), monoBuffer.getReadPointer (0), false, 0.0f};
    jassert (count == maxFeeds);

    sums.clear();

    for (int m = 0; m < numMatrices; ++m)
    {
        int f = 0;

        for (int x = 0; x < numFx; ++x)
            feeds[f++].gain = mix.fxToMatrix[x][m].load();

        for (int i = 0; i < numInputs; ++i)
            feeds[f++].gain = matrixSendDirect[i][m].load();

        for (int k = 0; k < numGroups; ++k)
            feeds[f++].gain = matrixSendGroup[k][m].load();

        for (int b = 0; b < numBuses; ++b)
            feeds[f++].gain = matrixSendBus[b][m].load();

        feeds[f++].gain = matrixSendMaster[m].load();
        feeds[f++].gain = matrixSendMono[m].load();

        silence.matrix[m] = !addStripTaps (sums, matrixBuffer.getWritePointer (m), matrixBuffer.getWritePointer (m + numMatrices),
                                           mix.matrixStereo[m].load(), feeds, count, false);
    }

    sums.run (n);

    markRacksRan (silence.matrix, processRackFamily (matrixBuffer, numMatrices, rackRows::matrix, n));

    for (int m = 0; m < numMatrices; ++m)
    {
        const auto stereo = mix.matrixStereo[m].load();
        const auto level = mix.matrixMute[m].load() ? 0.0f : mix.matrixLevel[m].load();
        [[maybe_unused]] const auto [left, right] =
            finishStrip (matrixBuffer, m, numMatrices, stereo, silence.matrix[m], level, mix.matrixMeterL[m], mix.matrixMeterR[m],
                         mix.matrixPfl[m].load(), monitorBuffer, n);
    }
}

void ConsoleAudioEngine::processPhones (int n, bool anyPfl) noexcept
{
    auto& mix = mixState;

    if (!anyPfl)
        for (int c = 0; c < 2; ++c)
            FVO::copy (monitorBuffer.getWritePointer (c), masterBuffer.getReadPointer (c), n);

    runRack (rackSlots[rackRows::phones], rackSlotBypass[rackRows::phones], monitorBuffer, n);

    // At or below -90 dB the phones are silent, like every other level here.
    const auto db = mix.monitorDb.load() - (mix.monitorDim.load() ? 20.0f : 0.0f);
    const auto gain = db > -90.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;

    for (int c = 0; c < 2; ++c)
        blockOps::multiply (monitorBuffer.getWritePointer (c), gain, n);

    monitorRing.push (monitorBuffer, n, sampleRate.load());
    mix.monitorMeterL.store (peakOf (monitorBuffer.getReadPointer (0), n));
    mix.monitorMeterR.store (peakOf (monitorBuffer.getReadPointer (1), n));
}

void ConsoleAudioEngine::sumOutputs (int n) noexcept
{
    auto& mix = mixState;

    const auto previousTalk = talkRampGain;
    const auto nextTalk = talkActive.load() ? talkGain.load() : 0.0f;
    talkRampGain = nextTalk;
    const auto talkSource = (int)talkChannel.load();

    const auto monitorOn = mix.monitorOn.load();
    const auto phonesLeft = (int)mix.monitorOutL.load();
    const auto phonesRight = (int)mix.monitorOutR.load();

    // A right-side row of a mono strip carries its left channel.
    bool fxStereo[numFx], groupStereo[numGroups], busStereo[numBuses], matrixStereo[numMatrices];

    for (int x = 0; x < numFx; ++x)
        fxStereo[x] = mix.fxStereo[x].load();

    for (int k = 0; k < numGroups; ++k)
        groupStereo[k] = mix.groupStereo[k].load();

    for (int b = 0; b < numBuses; ++b)
        busStereo[b] = mix.busStereo[b].load();

    for (int m = 0; m < numMatrices; ++m)
        matrixStereo[m] = mix.matrixStereo[m].load();

    sums.clear();

    for (int o = 0; o < numPorts; ++o)
    {
        sums.beginTarget (outputBuffer.getWritePointer (o), false);

        auto sum = [&] (int firstRow, int count, const juce::AudioBuffer<float>& buffer, int channelOffset, const bool* stereo)
        {
            for (int s = 0; s < count; ++s)
                if (outputPatch[firstRow + s][o].load())
                    sums.add (buffer.getReadPointer (stereo == nullptr || stereo[s] ? s + channelOffset : s), 1.0f);
        };

        // The order of this sum is part of the output's exact value.
        sum (patchRows::record, numPorts, recordBuffer, 0, nullptr);
        sum (patchRows::direct, numInputs, directBuffer, 0, nullptr);
        sum (patchRows::fx, numFx, fxBuffer, 0, nullptr);
        sum (patchRows::bus, numBuses, busBuffer, 0, nullptr);
        sum (patchRows::group, numGroups, groupBuffer, 0, nullptr);
        sum (patchRows::matrix, numMatrices, matrixBuffer, 0, nullptr);
        sum (patchRows::fxRight, numFx, fxBuffer, numFx, fxStereo);
        sum (patchRows::groupRight, numGroups, groupBuffer, numGroups, groupStereo);
        sum (patchRows::busRight, numBuses, busBuffer, numBuses, busStereo);
        sum (patchRows::matrixRight, numMatrices, matrixBuffer, numMatrices, matrixStereo);
        sum (patchRows::masterL, 1, masterBuffer, 0, nullptr);
        sum (patchRows::masterR, 1, masterBuffer, 1, nullptr);
        sum (patchRows::mono, 1, monoBuffer, 0, nullptr);
    }

    sums.run (n);

    for (int o = 0; o < numPorts; ++o)
    {
        auto* out = outputBuffer.getWritePointer (o);

        if (monitorOn)
        {
            if (o == phonesLeft)
                FVO::copy (out, monitorBuffer.getReadPointer (0), n);

            if (o == phonesRight)
                FVO::copy (out, monitorBuffer.getReadPointer (1), n);
        }

        if (inRange (talkSource, numPorts) && talkOutputs[o].load() && recordBuffer.getNumSamples() >= n &&
            (previousTalk != 0.0f || nextTalk != 0.0f))
        {
            const auto* talk = recordBuffer.getReadPointer (talkSource);

            for (int k = 0; k < n; ++k)
                if (std::isfinite (talk[k]))
                    out[k] += talk[k] * (previousTalk + (nextTalk - previousTalk) * (float)(k + 1) / (float)n);
        }
    }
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
    const auto load = seconds * sampleRate.load() / (double)juce::jmax (n, 1) * 100.0;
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

int ConsoleAudioEngine::processRackFamily (juce::AudioBuffer<float>& buffer, int count, int firstRack, int n) noexcept
{
    int jobs = 0;
    bool stereo[numBuses]{};

    for (int i = 0; i < count; ++i)
    {
        if (!isRackActive (rackSlots[firstRack + i], rackSlotBypass[firstRack + i]))
            continue;

        familyJobs[jobs++] = i;
        stereo[i] = isFamilyStripStereo (firstRack, i);
        FVO::copy (familyScratch[i].getWritePointer (0), buffer.getReadPointer (i), n);
        FVO::copy (familyScratch[i].getWritePointer (1), buffer.getReadPointer (stereo[i] ? count + i : i), n);
    }

    if (jobs == 0)
        return 0;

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

void ConsoleAudioEngine::markRacksRan (bool* silent, int jobs) const noexcept
{
    for (int k = 0; k < jobs; ++k)
        silent[familyJobs[k]] = false;
}

bool ConsoleAudioEngine::processMonoRack (int rack, juce::AudioBuffer<float>& buffer, int channel, int n) noexcept
{
    // Without an active slot the rack would return the mono signal unchanged.
    if (!isRackActive (rackSlots[rack], rackSlotBypass[rack]))
        return false;

    monoRackBuffer.clear (0, n);
    FVO::copy (monoRackBuffer.getWritePointer (0), buffer.getReadPointer (channel), n);
    FVO::copy (monoRackBuffer.getWritePointer (1), buffer.getReadPointer (channel), n);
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

    juce::AudioBuffer<float> view (pointers, channels, n);
    instance.processBlock (view, midi);

    for (int c = 0; c < channels; ++c)
    {
        auto* data = buffer.getWritePointer (c);

        for (int k = 0; k < n; ++k)
            if (!std::isfinite (data[k]))
                data[k] = 0.0f;
    }

    if (instance.getTotalNumOutputChannels() == 1 && buffer.getNumChannels() > 1)
        FVO::copy (buffer.getWritePointer (1), buffer.getReadPointer (0), n);
}
