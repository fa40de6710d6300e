// The mixing stages of the callback (audio thread): sends, returns, groups,
// buses, master, mono, matrices and the output patch. Each stage reads its
// gains once, then sums every target channel in MixSums.
//
// A strip that nothing is summed into and whose rack does not run is silent:
// its buffer is not written, and every reader treats it as zeros (its level,
// meters, solo, sends and patch rows do nothing). The right channel of a mono
// strip is never written nor read.

#include "ConsoleAudioEngine.h"

#include "BlockOps.h"

namespace
{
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
// source's own channel x g). A silent target is written (and is no longer
// silent) only when some feed has a gain; otherwise the taps add to it.
void addStripTaps (MixSums& sums, float* targetLeft, float* targetRight, bool targetStereo, const StripFeed* feeds, int count,
                   bool& targetSilent) noexcept
{
    // Looks for a feed first, because returning early must leave targetSilent and the buffer as
    // they are: a silent target stays silent and its stale samples stay unread.
    auto anyFeed = false;

    for (int f = 0; f < count && !anyFeed; ++f)
        anyFeed = feeds[f].gain > 0.0f;

    if (!anyFeed)
        return;

    // A target that already holds signal from an earlier stage is added to; a silent one holds
    // stale samples, so its first sum overwrites them. The flag is read before it is cleared, and
    // the same choice applies to the right side below.
    const auto accumulate = !targetSilent;
    targetSilent = false;
    sums.beginTarget (targetLeft, accumulate);

    for (int f = 0; f < count; ++f)
    {
        const auto& feed = feeds[f];

        if (!(feed.gain > 0.0f))
            continue;

        // A stereo feed with gain 0.8 goes into a mono target as 0.4 of each side, so equal sides
        // arrive at 0.8.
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

    if (!targetStereo)
        return;

    sums.beginTarget (targetRight, accumulate);

    for (int f = 0; f < count; ++f)
        if (feeds[f].gain > 0.0f)
            sums.add (feeds[f].right, feeds[f].gain);
}

// The end of a group, bus or matrix: level (0 when muted), plain peak meters,
// and the strip added to phones while soloed. Answers the strip's feed (its
// left channel twice for a mono strip), without gain.
StripFeed finishStrip (juce::AudioBuffer<float>& buffer, int index, int count, bool stereo, bool silent, float level,
                       std::atomic<float>& meterL, std::atomic<float>& meterR, bool pfl, juce::AudioBuffer<float>& phones,
                       int numSamples) noexcept
{
    // These pointers look into buffer itself, so once the level is applied in place they show the
    // scaled samples to the meters, the phones and the returned feed.
    const auto* left = buffer.getReadPointer (index);
    const auto* right = buffer.getReadPointer (stereo ? index + count : index);

    // The buffer may hold samples of an earlier block, so it is neither scaled nor metered. The
    // pointers are still returned; the caller has to keep the gain at 0 for a silent strip.
    if (silent)
    {
        meterL.store (0.0f);
        meterR.store (0.0f);
        return {left, right, stereo, 0.0f};
    }

    blockOps::multiply (buffer.getWritePointer (index), level, numSamples);

    if (stereo)
        blockOps::multiply (buffer.getWritePointer (index + count), level, numSamples);

    meterL.store (blockOps::peak (left, numSamples));
    meterR.store (blockOps::peak (right, numSamples));

    // Taken after the level, so the solo follows the strip's fader and a muted strip adds zeros.
    // Input solos in mixInputs are taken before fader and mute.
    if (pfl)
    {
        juce::FloatVectorOperations::add (phones.getWritePointer (0), left, numSamples);
        juce::FloatVectorOperations::add (phones.getWritePointer (1), right, numSamples);
    }

    return {left, right, stereo, 0.0f};
}
// A family of strips (FX returns, groups) into the master pair, each through
// its gain to master and its DCA factor; off and silent strips add nothing.
template <typename DcaFactor>
void addFamilyToMaster (MixSums& sums, juce::AudioBuffer<float>& master, StripFeed* feeds, int count, const bool* silent,
                        const std::atomic<float>* toMaster, int firstMember, DcaFactor&& dcaFactor) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const auto gain = silent[k] ? 0.0f : toMaster[k].load();
        feeds[k].gain = gain > 0.0f ? dcaFactor (firstMember + k) * gain : 0.0f;
    }

    // mixInputs writes the master in every block that reaches the mix, so these taps must add to
    // it and not overwrite it.
    auto masterSilent = false;
    addStripTaps (sums, master.getWritePointer (0), master.getWritePointer (1), true, feeds, count, masterSilent);
}
} // namespace

// Product of the levels of the DCAs that member belongs to: levels 0.5 and 0.8 give 0.4, one muted
// DCA gives 0, and no membership gives 1. Members are numbered inputs first, then FX returns, then
// groups, as the callers' offsets numInputs and numInputs + numFx show.
float ConsoleAudioEngine::dcaFactor (int member) const noexcept
{
    auto factor = 1.0f;

    for (int d = 0; d < numDcas; ++d)
        if (mixState.dcaMember[d][member].load())
            factor *= mixState.dcaMute[d].load() ? 0.0f : mixState.dcaLevel[d].load();

    return factor;
}

// Works out the gains and direct signals of the inputs first, then queues the sums of the targets
// and runs them together. As the first stage to write the mix buffers, it also sets the silence
// flags that later stages read and update.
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

        // Input solo is taken after the rack but before the fader and mute, so a muted channel can
        // still be heard in the phones.
        if (mix.inputPfl[i].load())
        {
            // Linked inputs share the phones as a pair: inputs 4 and 5 are pair 2, and input 4
            // adds its left side to the left, input 5 its right side to the right.
            if (mix.pairLinked[i / 2].load())
            {
                const auto side = i % 2;
                juce::FloatVectorOperations::add (monitorBuffer.getWritePointer (side), channelScratch[i].getReadPointer (side), n);
            }
            else
            {
                juce::FloatVectorOperations::add (monitorBuffer.getWritePointer (0), left, n);
                juce::FloatVectorOperations::add (monitorBuffer.getWritePointer (1), right, n);
            }
        }

        // Every gain of this input, read once; 0 where the input adds nothing.
        const auto muted = inputMute[i].load();

        // The output patch and the matrices read the direct signal later and check no input mute,
        // so the mute has to be in the samples.
        if (muted)
            juce::FloatVectorOperations::clear (direct, n);

        // Balance law: the centre leaves both sides at 1 and turning away from it lowers one side.
        // p = 0.5 gives left 0.5 and right 1, p = -1 gives left 1 and right 0.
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
        // Of this input's gains, the DCA factor enters the one to the master; the sends to buses,
        // groups, FX and mono are formed without it.
        feed.master[i] = toMaster > 0.0f ? dcaFactor (i) * f * toMaster : 0.0f;
    }

    // Each target sums the inputs in ascending order: a stereo target the
    // panned sides, a mono one the direct signal. Answers whether the target
    // stays silent (then nothing is written unless it must be).
    auto addInputs = [&] (float* left, float* right, bool stereo, const float* gains, int stride, bool mustWrite)
    {
        auto anyGain = false;

        // gains points to one target's entry for input 0, and stride steps to the same entry of
        // the next input: with &feed.bus[0][b] and numBuses, index i * stride is feed.bus[i][b].
        for (int i = 0; i < numInputs && !anyGain; ++i)
            anyGain = gains[i * stride] > 0.0f;

        if (!anyGain && !mustWrite)
            return true;

        sums.beginTarget (left, false);

        for (int i = 0; i < numInputs; ++i)
            if (const auto g = gains[i * stride]; g > 0.0f)
                sums.add (stereo ? channelScratch[i].getReadPointer (0) : directBuffer.getReadPointer (i),
                          stereo ? g * feed.leftPan[i] : g);

        if (stereo)
        {
            sums.beginTarget (right, false);

            for (int i = 0; i < numInputs; ++i)
                if (const auto g = gains[i * stride]; g > 0.0f)
                    sums.add (channelScratch[i].getReadPointer (1), g * feed.rightPan[i]);
        }

        return false;
    };

    // The calls up to run just describe the sums, which is why run gets the block length. The
    // targets hold their old content until then.
    sums.clear();

    for (int b = 0; b < numBuses; ++b)
        silence.bus[b] = addInputs (busBuffer.getWritePointer (b), busBuffer.getWritePointer (b + numBuses), mix.busStereo[b].load(),
                                    &feed.bus[0][b], numBuses, false);

    for (int k = 0; k < numGroups; ++k)
        silence.group[k] = addInputs (groupBuffer.getWritePointer (k), groupBuffer.getWritePointer (k + numGroups),
                                      mix.groupStereo[k].load(), &feed.group[0][k], numGroups, false);

    for (int x = 0; x < numFx; ++x)
        silence.fx[x] = addInputs (fxBuffer.getWritePointer (x), fxBuffer.getWritePointer (x + numFx), mix.fxStereo[x].load(),
                                   &feed.fx[0][x], numFx, false);

    silence.mono = addInputs (monoBuffer.getWritePointer (0), nullptr, false, feed.mono, 1, false);
    // The master is written even with no input gain, because later stages add to it, process it
    // and patch it without asking for a silence flag.
    addInputs (masterBuffer.getWritePointer (0), masterBuffer.getWritePointer (1), true, feed.master, 1, true);
    sums.run (n);
}

void ConsoleAudioEngine::processFxReturns (int n) noexcept
{
    auto& mix = mixState;
    // The inner call runs first and still sees the flags from mixInputs, so a return without input
    // starts its rack from silence; afterwards the strips whose rack ran count as sounding.
    markRacksRan (silence.fx, processRackFamily (fxBuffer, numFx, rackRows::fx, n, silence.fx));
    // post reads fxBuffer after the level; pre reads fxPreBuffer, a copy taken after the mute but
    // before the level. The gains are filled in per bus below.
    StripFeed post[numFx], pre[numFx];

    for (int x = 0; x < numFx; ++x)
    {
        const auto stereo = mix.fxStereo[x].load();
        const auto right = stereo ? x + numFx : x;
        post[x] = {fxBuffer.getReadPointer (x), fxBuffer.getReadPointer (right), stereo, 0.0f};
        pre[x] = {fxPreBuffer.getReadPointer (x), fxPreBuffer.getReadPointer (right), stereo, 0.0f};

        if (silence.fx[x])
        {
            mix.fxMeterL[x].store (0.0f);
            mix.fxMeterR[x].store (0.0f);
            continue;
        }

        const auto muted = mix.fxMute[x].load();
        const auto level = muted ? 0.0f : mix.fxLevel[x].load();

        for (const auto c : {x, right})
        {
            if (muted)
                juce::FloatVectorOperations::clear (fxPreBuffer.getWritePointer (c), n);
            else
                juce::FloatVectorOperations::copy (fxPreBuffer.getWritePointer (c), fxBuffer.getReadPointer (c), n);

            blockOps::multiply (fxBuffer.getWritePointer (c), level, n);

            // For a mono return right equals x, so without this break the level would be applied
            // twice: 0.5 would become 0.25.
            if (!stereo)
                break;
        }

        mix.fxMeterL[x].store (blockOps::peak (post[x].left, n));
        mix.fxMeterR[x].store (blockOps::peak (post[x].right, n));
    }

    sums.clear();
    StripFeed feeds[numFx];

    for (int b = 0; b < numBuses; ++b)
    {
        for (int x = 0; x < numFx; ++x)
        {
            const auto g = silence.fx[x] ? 0.0f : mix.fxToBus[x][b].load();
            feeds[x] = g > 0.0f && mix.fxToBusPre[x][b].load() ? pre[x] : post[x];
            feeds[x].gain = g;
        }

        // silence.bus[b] goes in by reference: the first returns to reach a silent bus overwrite
        // its old samples and clear the flag, so processGroups then adds to them.
        addStripTaps (sums, busBuffer.getWritePointer (b), busBuffer.getWritePointer (b + numBuses), mix.busStereo[b].load(), feeds, numFx,
                      silence.bus[b]);
    }

    for (int x = 0; x < numFx; ++x)
        feeds[x] = post[x];

    addFamilyToMaster (sums, masterBuffer, feeds, numFx, silence.fx, mix.fxToMaster, numInputs,
                       [this] (int member) { return dcaFactor (member); });
    sums.run (n);
}

void ConsoleAudioEngine::processGroups (int n) noexcept
{
    auto& mix = mixState;
    markRacksRan (silence.group, processRackFamily (groupBuffer, numGroups, rackRows::group, n, silence.group));
    StripFeed feeds[numGroups];

    for (int k = 0; k < numGroups; ++k)
    {
        const auto level = mix.groupMute[k].load() ? 0.0f : mix.groupLevel[k].load();
        feeds[k] = finishStrip (groupBuffer, k, numGroups, mix.groupStereo[k].load(), silence.group[k], level, mix.groupMeterL[k],
                                mix.groupMeterR[k], mix.groupPfl[k].load(), monitorBuffer, n);
    }

    sums.clear();

    for (int b = 0; b < numBuses; ++b)
    {
        for (int k = 0; k < numGroups; ++k)
            feeds[k].gain = silence.group[k] ? 0.0f : mix.groupToBus[k][b].load();

        addStripTaps (sums, busBuffer.getWritePointer (b), busBuffer.getWritePointer (b + numBuses), mix.busStereo[b].load(), feeds,
                      numGroups, silence.bus[b]);
    }

    addFamilyToMaster (sums, masterBuffer, feeds, numGroups, silence.group, mix.groupToMaster, numInputs + numFx,
                       [this] (int member) { return dcaFactor (member); });
    sums.run (n);
}

// By now inputs, returns and groups have been added, so rack and level act on the full bus. A bus
// is not summed into the master here; processMatrices and sumOutputs read it after this stage.
void ConsoleAudioEngine::processBuses (int n) noexcept
{
    auto& mix = mixState;
    markRacksRan (silence.bus, processRackFamily (busBuffer, numBuses, rackRows::bus, n, silence.bus));

    for (int b = 0; b < numBuses; ++b)
    {
        const auto level = mix.busMute[b].load() ? 0.0f : mix.busLevel[b].load();
        finishStrip (busBuffer, b, numBuses, mix.busStereo[b].load(), silence.bus[b], level, mix.busMeterL[b], mix.busMeterR[b],
                     mix.busPfl[b].load(), monitorBuffer, n);
    }
}

void ConsoleAudioEngine::processMaster (int n) noexcept
{
    auto& mix = mixState;
    runRack (masterSlots, mix.masterSlotBypass, masterBuffer, n);

    const auto gain = mix.masterMute.load() ? 0.0f : masterFaderGain.load();
    const auto balance = mix.masterPan.load();
    // Same balance law as the input pan: balance 0.25 gives the left side 0.75 of the gain and the
    // right side all of it.
    blockOps::multiply (masterBuffer.getWritePointer (0), gain * (1.0f - juce::jmax (balance, 0.0f)), n);
    blockOps::multiply (masterBuffer.getWritePointer (1), gain * (1.0f + juce::jmin (balance, 0.0f)), n);
    mix.masterMeterL.store (blockOps::peak (masterBuffer.getReadPointer (0), n));
    mix.masterMeterR.store (blockOps::peak (masterBuffer.getReadPointer (1), n));
}

void ConsoleAudioEngine::processMono (int n) noexcept
{
    auto& mix = mixState;

    if (processMonoRack (rackRows::mono, monoBuffer, 0, n, silence.mono))
        silence.mono = false;

    if (silence.mono)
    {
        mix.monoMeter.store (0.0f);
        return;
    }

    blockOps::multiply (monoBuffer.getWritePointer (0), mix.monoMute.load() ? 0.0f : mix.monoLevel.load(), n);
    mix.monoMeter.store (blockOps::peak (monoBuffer.getReadPointer (0), n));
}

void ConsoleAudioEngine::processMatrices (int n) noexcept
{
    auto& mix = mixState;

    // Every strip that can feed a matrix, in the order of the matrix sums;
    // a silent one feeds nothing.
    constexpr int maxFeeds = numFx + numInputs + numGroups + numBuses + 2;
    StripFeed feeds[maxFeeds];
    bool feedSilent[maxFeeds]{};
    int count = 0;

    // The order of these calls fixes each feed's index, and the gain loop below walks the same
    // order. A source added here needs its gain at the same place there and room in maxFeeds.
    auto strip = [&] (const juce::AudioBuffer<float>& buffer, int index, int stripCount, bool stereo, bool silent)
    {
        feedSilent[count] = silent;
        feeds[count++] = {buffer.getReadPointer (index), buffer.getReadPointer (stereo ? index + stripCount : index), stereo, 0.0f};
    };

    for (int x = 0; x < numFx; ++x)
        strip (fxBuffer, x, numFx, mix.fxStereo[x].load(), silence.fx[x]);

    // Inputs are never marked silent: mixInputs writes their direct signal in each mixed block,
    // with zeros when muted.
    for (int i = 0; i < numInputs; ++i)
        strip (directBuffer, i, 0, false, false);

    for (int k = 0; k < numGroups; ++k)
        strip (groupBuffer, k, numGroups, mix.groupStereo[k].load(), silence.group[k]);

    for (int b = 0; b < numBuses; ++b)
        strip (busBuffer, b, numBuses, mix.busStereo[b].load(), silence.bus[b]);

    strip (masterBuffer, 0, 1, true, false);
    strip (monoBuffer, 0, 0, false, silence.mono);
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

        // Applied after the gains, since the send levels know nothing of silence; a silent strip's
        // buffer would feed in samples of an earlier block.
        for (f = 0; f < count; ++f)
            if (feedSilent[f])
                feeds[f].gain = 0.0f;

        // Each matrix starts the block as silent, so its first taps overwrite the last block's
        // samples instead of adding to them. addStripTaps sets the flag to false when a feed has
        // gain.
        silence.matrix[m] = true;
        addStripTaps (sums, matrixBuffer.getWritePointer (m), matrixBuffer.getWritePointer (m + numMatrices), mix.matrixStereo[m].load(),
                      feeds, count, silence.matrix[m]);
    }

    sums.run (n);
    markRacksRan (silence.matrix, processRackFamily (matrixBuffer, numMatrices, rackRows::matrix, n, silence.matrix));

    for (int m = 0; m < numMatrices; ++m)
    {
        const auto level = mix.matrixMute[m].load() ? 0.0f : mix.matrixLevel[m].load();
        finishStrip (matrixBuffer, m, numMatrices, mix.matrixStereo[m].load(), silence.matrix[m], level, mix.matrixMeterL[m],
                     mix.matrixMeterR[m], mix.matrixPfl[m].load(), monitorBuffer, n);
    }
}

// Builds the port outputs in three layers: the patch sums, then the phones pair that replaces the
// mix on its outputs, then talk added on top. It reads the strip buffers after their levels, so it
// has to follow the mixing stages and processPhones.
void ConsoleAudioEngine::sumOutputs (int n) noexcept
{
    auto& mix = mixState;

    // Talk moves from last block's gain to the new one within this block, so switching it makes no
    // sudden step: on press it ramps up from 0, on release down to 0.
    const auto previousTalk = talkRampGain;
    const auto nextTalk = talkActive.load() ? talkGain.load() : 0.0f;
    talkRampGain = nextTalk;
    const auto talkSource = (int)talkChannel.load();

    const auto monitorOn = mix.monitorOn.load();
    const auto phonesLeft = (int)mix.monitorOutL.load();
    const auto phonesRight = (int)mix.monitorOutR.load();

    // A right-side row of a mono strip carries its left channel; a silent
    // strip's rows carry nothing.
    bool fxStereo[numFx], groupStereo[numGroups], busStereo[numBuses], matrixStereo[numMatrices];

    for (int x = 0; x < numFx; ++x)
        fxStereo[x] = mix.fxStereo[x].load();

    for (int k = 0; k < numGroups; ++k)
        groupStereo[k] = mix.groupStereo[k].load();

    for (int b = 0; b < numBuses; ++b)
        busStereo[b] = mix.busStereo[b].load();

    for (int m = 0; m < numMatrices; ++m)
        matrixStereo[m] = mix.matrixStereo[m].load();

    const bool monoSilent[]{silence.mono};

    // One pass over the patch, row by row (each row's flags side by side):
    // every output's rows in the order of its sum, silent rows skipped whole.
    int numPatched[numPorts]{};

    auto gather =
        [&] (int firstRow, int count, const juce::AudioBuffer<float>& buffer, int channelOffset, const bool* stereo, const bool* silent)
    {
        for (int s = 0; s < count; ++s)
        {
            if (silent != nullptr && silent[s])
                continue;

            const auto row = firstRow + s;
            // A stereo array is passed for the right-side rows: a stereo strip reads channel s +
            // channelOffset, a mono one its left channel s. Without the array the offset applies
            // to each row.
            patchedSource[row] = buffer.getReadPointer (stereo == nullptr || stereo[s] ? s + channelOffset : s);

            for (int o = 0; o < numPorts; ++o)
                if (outputPatch[row][o].load())
                    patchedRows[o][numPatched[o]++] = (std::uint8_t)row;
        }
    };

    // The order of this sum is part of the output's exact value.
    gather (patchRows::record, numPorts, recordBuffer, 0, nullptr, nullptr);
    gather (patchRows::direct, numInputs, directBuffer, 0, nullptr, nullptr);
    gather (patchRows::fx, numFx, fxBuffer, 0, nullptr, silence.fx);
    gather (patchRows::bus, numBuses, busBuffer, 0, nullptr, silence.bus);
    gather (patchRows::group, numGroups, groupBuffer, 0, nullptr, silence.group);
    gather (patchRows::matrix, numMatrices, matrixBuffer, 0, nullptr, silence.matrix);
    gather (patchRows::fxRight, numFx, fxBuffer, numFx, fxStereo, silence.fx);
    gather (patchRows::groupRight, numGroups, groupBuffer, numGroups, groupStereo, silence.group);
    gather (patchRows::busRight, numBuses, busBuffer, numBuses, busStereo, silence.bus);
    gather (patchRows::matrixRight, numMatrices, matrixBuffer, numMatrices, matrixStereo, silence.matrix);
    gather (patchRows::masterL, 1, masterBuffer, 0, nullptr, nullptr);
    gather (patchRows::masterR, 1, masterBuffer, 1, nullptr, nullptr);
    gather (patchRows::mono, 1, monoBuffer, 0, nullptr, monoSilent);

    sums.clear();

    for (int o = 0; o < numPorts; ++o)
    {
        sums.beginTarget (outputBuffer.getWritePointer (o), false);

        for (int i = 0; i < numPatched[o]; ++i)
            sums.add (patchedSource[patchedRows[o][i]], 1.0f);
    }

    sums.run (n);

    for (int o = 0; o < numPorts; ++o)
    {
        auto* out = outputBuffer.getWritePointer (o);

        // Copying has to follow run, which would overwrite it. The phones replace the patched mix
        // on their outputs, and if both sides name one port, the right side stays.
        if (monitorOn)
        {
            if (o == phonesLeft)
                juce::FloatVectorOperations::copy (out, monitorBuffer.getReadPointer (0), n);

            if (o == phonesRight)
                juce::FloatVectorOperations::copy (out, monitorBuffer.getReadPointer (1), n);
        }

        // Talk is added after the phones copy, so it is heard there too. Testing both gains lets
        // the block after release still fade out and skips the work once both are 0.
        if (juce::isPositiveAndBelow (talkSource, numPorts) && talkOutputs[o].load() && recordBuffer.getNumSamples() >= n &&
            (previousTalk != 0.0f || nextTalk != 0.0f))
        {
            const auto* talk = recordBuffer.getReadPointer (talkSource);

            // The ramp reaches the new gain on the last sample: from 0 to 1 over n = 4 the factors
            // are 0.25, 0.5, 0.75 and 1, and the next block goes on from there. The talk source is
            // raw device input, so a non-finite sample is left out.
            for (int k = 0; k < n; ++k)
                if (std::isfinite (talk[k]))
                    out[k] += talk[k] * (previousTalk + (nextTalk - previousTalk) * (float)(k + 1) / (float)n);
        }
    }
}
