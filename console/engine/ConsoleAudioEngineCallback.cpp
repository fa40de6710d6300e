// The audio callback and the signal path (audio thread), and the rack passes
// (audio thread or rack workers). Nothing here allocates, locks anything but a
// plug-in instance's own callback lock, or touches a file or socket.

#include "ConsoleAudioEngine.h"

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
    if (data == nullptr || numSamples <= 0)
        return 0.0f;

    const auto range = FVO::findMinAndMax (data, numSamples);
    return juce::jmax (-range.getStart(), range.getEnd());
}

void addScaled (float* destination, const float* source, float gain, int numSamples) noexcept
{
    if (gain != 0.0f)
        FVO::addWithMultiply (destination, source, gain, numSamples);
}

// Adds a source strip (mono or stereo) to a target strip with gain g: a stereo
// target takes left and right, a mono target the average of both sides.
void addStrip (juce::AudioBuffer<float>& target, int targetLeft, int targetRight, bool targetStereo, const float* sourceLeft,
               const float* sourceRight, bool sourceStereo, float gain, int numSamples) noexcept
{
    if (!sourceStereo)
        sourceRight = sourceLeft;

    if (targetStereo)
    {
        addScaled (target.getWritePointer (targetLeft), sourceLeft, gain, numSamples);
        addScaled (target.getWritePointer (targetRight), sourceRight, gain, numSamples);
    }
    else if (!sourceStereo)
    {
        addScaled (target.getWritePointer (targetLeft), sourceLeft, gain, numSamples);
    }
    else
    {
        auto* destination = target.getWritePointer (targetLeft);
        addScaled (destination, sourceLeft, 0.5f * gain, numSamples);
        addScaled (destination, sourceRight, 0.5f * gain, numSamples);
    }
}

// The end of a group, bus or matrix: level (0 when muted) on both sides, plain
// peak meters, and the strip added to phones while soloed. Answers the strip's
// left and right channels (the left one twice for a mono strip).
std::pair<const float*, const float*> finishStrip (juce::AudioBuffer<float>& buffer, int index, int count, bool stereo, float level,
                                                   std::atomic<float>& meterL, std::atomic<float>& meterR, bool pfl,
                                                   juce::AudioBuffer<float>& phones, int numSamples) noexcept
{
    FVO::multiply (buffer.getWritePointer (index), level, numSamples);
    FVO::multiply (buffer.getWritePointer (index + count), level, numSamples);

    const auto* left = buffer.getReadPointer (index);
    const auto* right = buffer.getReadPointer (stereo ? index + count : index);
    meterL.store (peakOf (left, numSamples));
    meterR.store (peakOf (right, numSamples));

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

    for (int c = 0; c < numOutputChannels; ++c)
        if (outputs[c] != nullptr)
            FVO::clear (outputs[c], n);

    const auto rate = sampleRate.load();
    lanBridge.readReturn (n, (int)rate);

    if (recordBuffer.getNumSamples() >= n)
    {
        recordBuffer.clear (0, n);

        for (int p = 0; p < numPorts; ++p)
        {
            const auto index = deviceInputMap[p].load();

            if (inRange (index, numInputChannels) && inputs[index] != nullptr)
                FVO::copy (recordBuffer.getWritePointer (p), inputs[index], n);
        }

        lanSender.pushBlock (recordBuffer, n, (int)rate);
        lanBridge.pushSend (recordBuffer, n, (int)rate, 0);
    }

    if (engineHold.load() || n > monoRackBuffer.getNumSamples())
    {
        holdBlock();
        recordLoad ((double)(juce::Time::getHighResolutionTicks() - startTicks) / (double)juce::Time::getHighResolutionTicksPerSecond(), n);
        return;
    }

    for (auto* buffer :
         {&groupBuffer, &busBuffer, &fxBuffer, &fxPreBuffer, &matrixBuffer, &directBuffer, &masterBuffer, &monoBuffer, &monitorBuffer})
        buffer->clear (0, n);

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

        mix.inputMeterL[i].store (juce::jmax (mix.inputMeterL[i].load() * decay, peakOf (left, n)));
        mix.inputMeterR[i].store (juce::jmax (mix.inputMeterR[i].load() * decay, peakOf (right, n)));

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

    for (int i = 0; i < numInputs; ++i)
    {
        const auto f = inputFaderGain[i].load();
        const auto p = mix.pan[i].load();
        const auto* left = channelScratch[i].getReadPointer (0);
        const auto* right = channelScratch[i].getReadPointer (1);
        auto* direct = directBuffer.getWritePointer (i);

        FVO::add (direct, left, right, n);
        FVO::multiply (direct, 0.5f, n);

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

        if (inputMute[i].load())
        {
            FVO::clear (direct, n);
            continue;
        }

        const auto leftPan = 1.0f - juce::jmax (p, 0.0f);
        const auto rightPan = 1.0f + juce::jmin (p, 0.0f);

        auto send = [&] (juce::AudioBuffer<float>& target, int index, int count, bool stereo, float g)
        {
            if (!(g > 0.0f))
                return;

            if (stereo)
            {
                addScaled (target.getWritePointer (index), left, g * leftPan, n);
                addScaled (target.getWritePointer (index + count), right, g * rightPan, n);
            }
            else
            {
                addScaled (target.getWritePointer (index), direct, g, n);
            }
        };

        for (int b = 0; b < numBuses; ++b)
        {
            const auto gain = busSendGain[i][b].load();

            if (gain > 0.0f)
                send (busBuffer, b, numBuses, mix.busStereo[b].load(), gain * (busSendPre[i][b].load() ? 1.0f : f));
        }

        for (int k = 0; k < numGroups; ++k)
        {
            const auto gain = groupAssignGain[i][k].load();

            if (gain > 0.0f)
                send (groupBuffer, k, numGroups, mix.groupStereo[k].load(), f * gain);
        }

        for (int x = 0; x < numFx; ++x)
        {
            const auto gain = mix.inputToFx[i][x].load();

            if (gain > 0.0f)
                send (fxBuffer, x, numFx, mix.fxStereo[x].load(), f * gain);
        }

        const auto mono = f * mix.inputToMono[i].load();

        if (mono > 0.0f)
            addScaled (monoBuffer.getWritePointer (0), direct, mono, n);

        const auto toMaster = mix.inputToMaster[i].load();

        if (toMaster > 0.0f)
        {
            const auto g = dcaFactor (i) * f * toMaster;

            if (g > 0.0f)
            {
                addScaled (masterBuffer.getWritePointer (0), left, g * leftPan, n);
                addScaled (masterBuffer.getWritePointer (1), right, g * rightPan, n);
            }
        }
    }
}

void ConsoleAudioEngine::processFxReturns (int n) noexcept
{
    auto& mix = mixState;
    processRackFamily (fxBuffer, numFx, rackRows::fx, n);

    for (int c = 0; c < fxBuffer.getNumChannels(); ++c)
        FVO::copy (fxPreBuffer.getWritePointer (c), fxBuffer.getReadPointer (c), n);

    for (int x = 0; x < numFx; ++x)
    {
        const auto muted = mix.fxMute[x].load();
        const auto stereo = mix.fxStereo[x].load();
        const auto level = muted ? 0.0f : mix.fxLevel[x].load();

        for (auto c : {x, x + numFx})
        {
            FVO::multiply (fxBuffer.getWritePointer (c), level, n);

            if (muted)
                FVO::clear (fxPreBuffer.getWritePointer (c), n);
        }

        const auto* left = fxBuffer.getReadPointer (x);
        const auto* right = fxBuffer.getReadPointer (stereo ? x + numFx : x);
        mix.fxMeterL[x].store (peakOf (left, n));
        mix.fxMeterR[x].store (peakOf (right, n));

        for (int b = 0; b < numBuses; ++b)
        {
            const auto g = mix.fxToBus[x][b].load();

            if (!(g > 0.0f))
                continue;

            const auto& source = mix.fxToBusPre[x][b].load() ? fxPreBuffer : fxBuffer;
            addStrip (busBuffer, b, b + numBuses, mix.busStereo[b].load(), source.getReadPointer (x), source.getReadPointer (x + numFx),
                      stereo, g, n);
        }

        const auto toMaster = mix.fxToMaster[x].load();

        if (toMaster > 0.0f)
        {
            const auto g = dcaFactor (numInputs + x) * toMaster;
            addScaled (masterBuffer.getWritePointer (0), left, g, n);
            addScaled (masterBuffer.getWritePointer (1), right, g, n);
        }
    }
}

void ConsoleAudioEngine::processGroups (int n) noexcept
{
    auto& mix = mixState;
    processRackFamily (groupBuffer, numGroups, rackRows::group, n);

    for (int k = 0; k < numGroups; ++k)
    {
        const auto stereo = mix.groupStereo[k].load();
        const auto level = mix.groupMute[k].load() ? 0.0f : mix.groupLevel[k].load();
        [[maybe_unused]] const auto [left, right] = finishStrip (groupBuffer, k, numGroups, stereo, level, mix.groupMeterL[k],
                                                                 mix.groupMeterR[k], mix.groupPfl[k].load(), monitorBuffer, n);

        for (int b = 0; b < numBuses; ++b)
        {
            const auto g = mix.groupToBus[k][b].load();

            if (g > 0.0f)
                addStrip (busBuffer, b, b + numBuses, mix.busStereo[b].load(), left, right, stereo, g, n);
        }

        const auto toMaster = mix.groupToMaster[k].load();

        if (toMaster > 0.0f)
        {
            const auto g = dcaFactor (numInputs + numFx + k) * toMaster;
            addScaled (masterBuffer.getWritePointer (0), left, g, n);
            addScaled (masterBuffer.getWritePointer (1), right, g, n);
        }
    }
}

void ConsoleAudioEngine::processBuses (int n) noexcept
{
    auto& mix = mixState;
    processRackFamily (busBuffer, numBuses, rackRows::bus, n);

    for (int b = 0; b < numBuses; ++b)
    {
        const auto stereo = mix.busStereo[b].load();
        const auto level = mix.busMute[b].load() ? 0.0f : mix.busLevel[b].load();
        [[maybe_unused]] const auto [left, right] =
            finishStrip (busBuffer, b, numBuses, stereo, level, mix.busMeterL[b], mix.busMeterR[b], mix.busPfl[b].load(), monitorBuffer, n);
    }
}

void ConsoleAudioEngine::processMaster (int n) noexcept
{
    auto& mix = mixState;
    runRack (masterSlots, mix.masterSlotBypass, masterBuffer, n);

    const auto gain = mix.masterMute.load() ? 0.0f : masterFaderGain.load();
    const auto balance = mix.masterPan.load();
    FVO::multiply (masterBuffer.getWritePointer (0), gain * (1.0f - juce::jmax (balance, 0.0f)), n);
    FVO::multiply (masterBuffer.getWritePointer (1), gain * (1.0f + juce::jmin (balance, 0.0f)), n);
    mix.masterMeterL.store (peakOf (masterBuffer.getReadPointer (0), n));
    mix.masterMeterR.store (peakOf (masterBuffer.getReadPointer (1), n));
}

void ConsoleAudioEngine::processMono (int n) noexcept
{
    auto& mix = mixState;
    processMonoRack (rackRows::mono, monoBuffer, 0, n);
    FVO::multiply (monoBuffer.getWritePointer (0), mix.monoMute.load() ? 0.0f : mix.monoLevel.load(), n);
    mix.monoMeter.store (peakOf (monoBuffer.getReadPointer (0), n));
}

void ConsoleAudioEngine::processMatrices (int n) noexcept
{
    auto& mix = mixState;

    for (int m = 0; m < numMatrices; ++m)
    {
        const auto stereo = mix.matrixStereo[m].load();
        const auto right = m + numMatrices;

        for (int x = 0; x < numFx; ++x)
        {
            const auto g = mix.fxToMatrix[x][m].load();

            if (g > 0.0f)
                addStrip (matrixBuffer, m, right, stereo, fxBuffer.getReadPointer (x), fxBuffer.getReadPointer (x + numFx),
                          mix.fxStereo[x].load(), g, n);
        }

        for (int i = 0; i < numInputs; ++i)
        {
            const auto g = matrixSendDirect[i][m].load();

            if (g > 0.0f)
                addStrip (matrixBuffer, m, right, stereo, directBuffer.getReadPointer (i), nullptr, false, g, n);
        }

        for (int k = 0; k < numGroups; ++k)
        {
            const auto g = matrixSendGroup[k][m].load();

            if (g > 0.0f)
                addStrip (matrixBuffer, m, right, stereo, groupBuffer.getReadPointer (k), groupBuffer.getReadPointer (k + numGroups),
                          mix.groupStereo[k].load(), g, n);
        }

        for (int b = 0; b < numBuses; ++b)
        {
            const auto g = matrixSendBus[b][m].load();

            if (g > 0.0f)
                addStrip (matrixBuffer, m, right, stereo, busBuffer.getReadPointer (b), busBuffer.getReadPointer (b + numBuses),
                          mix.busStereo[b].load(), g, n);
        }

        if (const auto g = matrixSendMaster[m].load(); g > 0.0f)
            addStrip (matrixBuffer, m, right, stereo, masterBuffer.getReadPointer (0), masterBuffer.getReadPointer (1), true, g, n);

        if (const auto g = matrixSendMono[m].load(); g > 0.0f)
            addStrip (matrixBuffer, m, right, stereo, monoBuffer.getReadPointer (0), nullptr, false, g, n);
    }

    processRackFamily (matrixBuffer, numMatrices, rackRows::matrix, n);

    for (int m = 0; m < numMatrices; ++m)
    {
        const auto stereo = mix.matrixStereo[m].load();
        const auto level = mix.matrixMute[m].load() ? 0.0f : mix.matrixLevel[m].load();
        [[maybe_unused]] const auto [left, right] = finishStrip (matrixBuffer, m, numMatrices, stereo, level, mix.matrixMeterL[m],
                                                                 mix.matrixMeterR[m], mix.matrixPfl[m].load(), monitorBuffer, n);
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
        FVO::multiply (monitorBuffer.getWritePointer (c), gain, n);

    monitorRing.push (monitorBuffer, n, sampleRate.load());
    mix.monitorMeterL.store (peakOf (monitorBuffer.getReadPointer (0), n));
    mix.monitorMeterR.store (peakOf (monitorBuffer.getReadPointer (1), n));
}

void ConsoleAudioEngine::sumOutputs (int n) noexcept
{
    auto& mix = mixState;
    outputBuffer.clear (0, n);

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

    for (int o = 0; o < numPorts; ++o)
    {
        auto* out = outputBuffer.getWritePointer (o);

        auto sum = [&] (int firstRow, int count, const juce::AudioBuffer<float>& buffer, int channelOffset, const bool* stereo)
        {
            for (int s = 0; s < count; ++s)
                if (outputPatch[firstRow + s][o].load())
                    FVO::add (out, buffer.getReadPointer (stereo == nullptr || stereo[s] ? s + channelOffset : s), n);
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

    for (int o = 0; o < numPorts; ++o)
    {
        const auto index = deviceOutputMap[o].load();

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

void ConsoleAudioEngine::processRackFamily (juce::AudioBuffer<float>& buffer, int count, int firstRack, int n) noexcept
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
        return;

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
            auto* destination = buffer.getWritePointer (i);
            FVO::add (destination, scratch.getReadPointer (0), scratch.getReadPointer (1), n);
            FVO::multiply (destination, 0.5f, n);
        }
    }
}

void ConsoleAudioEngine::processMonoRack (int rack, juce::AudioBuffer<float>& buffer, int channel, int n) noexcept
{
    // Without an active slot the rack would return the mono signal unchanged.
    if (!isRackActive (rackSlots[rack], rackSlotBypass[rack]))
        return;

    monoRackBuffer.clear (0, n);
    FVO::copy (monoRackBuffer.getWritePointer (0), buffer.getReadPointer (channel), n);
    FVO::copy (monoRackBuffer.getWritePointer (1), buffer.getReadPointer (channel), n);
    runRack (rackSlots[rack], rackSlotBypass[rack], monoRackBuffer, n);

    auto* destination = buffer.getWritePointer (channel);
    FVO::add (destination, monoRackBuffer.getReadPointer (0), monoRackBuffer.getReadPointer (1), n);
    FVO::multiply (destination, 0.5f, n);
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
