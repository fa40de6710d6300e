/*
 * Keeps the mix settings and meters in atomics and runs the trim, delay and polarity stage of an
 * input. applyCommand checks and limits values before storing them. processInputStage loads an
 * input's settings once per call, so a change is heard from the next call on. The delay lines must
 * have been sized by prepare before audio passes; the constructor does this for 48 kHz, and
 * another rate needs a new call.
 */
#include "MixState.h"

#include "BlockOps.h"
#include "FaderLaw.h"

#include <cstring>

namespace
{

// line[w ...] := t x source (silence for a null source), wrapping at the end.
void writeLine (float* line, int length, int w, const float* source, float t, int count) noexcept
{
    // Each pass stops at the end of the line. With length 8, w 6 and count 5 it writes 2 samples
    // at 6 and 7, then 3 from 0 on.
    for (int done = 0; done < count;)
    {
        const auto run = juce::jmin (count - done, length - w);

        if (source != nullptr)
            blockOps::scale (line + w, source + done, t, run);
        else
            juce::FloatVectorOperations::clear (line + w, run);

        done += run;
        w = (w + run) % length;
    }
}

// destination := (r x line[j - 1] + (1 - r) x line[j]) x sign from read
// position j on, wrapping at the end; the same products and sum, in the same
// order, as one sample at a time.
void readLine (const float* line, int length, int j, float* destination, float fraction, float sign, int count) noexcept
{
    for (int done = 0; done < count;)
    {
        auto* out = destination + done;
        auto run = juce::jmin (count - done, length - j);

        if (fraction == 0.0f)
        {
            // The line holds products (or silence), never a signalling NaN,
            // so x 1 changes no bit and a copy does the same.
            if (sign == 1.0f)
                std::memcpy (out, line + j, sizeof (float) * (size_t)run);
            else
                blockOps::scale (out, line + j, sign, run);
        }
        else if (j == 0)
        {
            // The older neighbour of line[0] is line[length - 1], which is not next to it in
            // memory, so this one sample is worked out alone and the vector pass goes on from 1.
            run = 1;
            *out = (fraction * line[length - 1] + (1.0f - fraction) * line[0]) * sign;
        }
        else
        {
            blockOps::interpolate (out, line + j - 1, line + j, fraction, sign, run);
        }

        done += run;
        j = (j + run) % length;
    }
}
template <typename T, size_t N> void fill (std::atomic<T> (&array)[N], T value) noexcept
{
    for (auto& a : array)
        a.store (value);
}

// A row is itself a one-dimensional array of atomics, so the overload above fills it.
template <typename T, size_t N, size_t M> void fill (std::atomic<T> (&array)[N][M], T value) noexcept
{
    for (auto& row : array)
        fill (row, value);
}

// NaN is treated as the lower limit, so text from outside never stores NaN.
float limited (float value, float low, float high) noexcept
{
    // juce::jlimit only compares, and each comparison with NaN is false, so NaN would pass through
    // it unchanged.
    if (std::isnan (value))
        return low;

    return juce::jlimit (low, high, value);
}

bool inRange (int value, int count) noexcept
{
    return value >= 0 && value < count;
}

// applyCommand answers this text instead of true or false when the two monitor outputs are equal
// or out of range.
const char* const phonesOutputError = "Pilih dua output headphone yang berbeda.";
} // namespace

// The send and route gains start at 0 and the levels at 1, so a level is at unity before its first
// command arrives, while a route has to be opened.
EngineMixState::EngineMixState()
{
    fill (trimDb, 0.0f);
    fill (delayMs, 0.0f);
    fill (pan, 0.0f);
    fill (polarity, false);
    fill (groupToBus, 0.0f);
    fill (groupToMaster, 0.0f);
    fill (fxLevel, 1.0f);
    fill (fxStereo, false);
    fill (fxMute, false);
    fill (inputToFx, 0.0f);
    fill (fxToBus, 0.0f);
    fill (fxToBusPre, false);
    fill (fxToMatrix, 0.0f);
    fill (fxToMaster, 0.0f);
    fill (inputToMaster, 0.0f);
    fill (inputToMono, 0.0f);
    fill (inputPfl, false);
    fill (pairLinked, false);
    fill (groupPfl, false);
    fill (busPfl, false);
    fill (matrixPfl, false);
    fill (channelSlotBypass, false);
    fill (masterSlotBypass, false);
    fill (groupLevel, 1.0f);
    fill (groupStereo, false);
    fill (groupMute, false);
    fill (busLevel, 1.0f);
    fill (busStereo, false);
    fill (busMute, false);
    fill (matrixLevel, 1.0f);
    fill (matrixStereo, false);
    fill (matrixMute, false);
    fill (dcaLevel, 1.0f);
    fill (dcaMute, false);
    fill (dcaMember, false);
    clearMeters();
    prepare (48000.0);
}

void EngineMixState::clearMeters() noexcept
{
    fill (inputMeterL, 0.0f);
    fill (inputMeterR, 0.0f);
    fill (fxMeterL, 0.0f);
    fill (fxMeterR, 0.0f);
    fill (groupMeterL, 0.0f);
    fill (groupMeterR, 0.0f);
    fill (busMeterL, 0.0f);
    fill (busMeterR, 0.0f);
    fill (matrixMeterL, 0.0f);
    fill (matrixMeterR, 0.0f);
    masterMeterL.store (0.0f);
    masterMeterR.store (0.0f);
    monoMeter.store (0.0f);
    monitorMeterL.store (0.0f);
    monitorMeterR.store (0.0f);
}

// Replaces or clears the memory that processInputStage works on, so the two must not run at the
// same time. The delays still in the lines are lost even when the size stays the same.
void EngineMixState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto length = delayLineLength (newSampleRate);

    if (delayLines.getNumChannels() != numDelayLines || delayLines.getNumSamples() != length)
    {
        if (auto* base = static_cast<float*> (delayMemory.allocate ((size_t)numDelayLines * (size_t)length * sizeof (float))))
        {
            for (int line = 0; line < numDelayLines; ++line)
                delayPointers[line] = base + (size_t)line * (size_t)length;

            delayLines.setDataToReferTo (delayPointers, numDelayLines, length);
        }
        else
        {
            delayLines.setSize (numDelayLines, length);
        }
    }

    // Skips the work when the lines are still marked clear.
    delayLines.clear();

    // Back to the start together with the cleared lines, so each line begins with silence behind
    // its write position.
    for (auto& w : delayWritePos)
        w = 0;
}

// The command is an array with its name first and, for many commands, an index second. The answer
// is true when the values were stored, false for an unknown name, too few elements or an index out
// of range, and a text for refused monitor outputs.
juce::var EngineMixState::applyCommand (const juce::var& command)
{
    const auto* list = command.getArray();

    if (list == nullptr || list->isEmpty())
        return false;

    const auto size = list->size();
    const auto name = list->getReference (0).toString();
    // A command with a name alone gets -1, which inRange refuses. Commands whose second element is
    // no index, such as "stereo" or "masterPan", read that element themselves.
    const auto index = size >= 2 ? (int)list->getReference (1) : -1;
    auto element = [list] (int i) -> const juce::var& { return list->getReference (i); };
    auto asFloat = [&element] (int i) { return (float)(double)element (i); };
    auto asBool = [&element] (int i) { return (bool)element (i); };

    if (name == "trimDelay" && size >= 4 && inRange (index, numInputs))
    {
        // Out-of-range values are pulled to the nearest limit, not refused: a trim of 30 is stored
        // as 24, a delay of -5 as 0.
        trimDb[index].exchange (limited (asFloat (2), -24.0f, 24.0f));
        delayMs[index].exchange (limited (asFloat (3), 0.0f, (float)maxDelayMs));
        return true;
    }

    if (name == "polarity" && size >= 3 && inRange (index, numInputs))
    {
        polarity[index].exchange (asBool (2));
        return true;
    }

    if (name == "groupRoute" && size >= 5 && inRange (index, numGroups))
    {
        const auto target = element (2).toString();
        const auto number = (int)element (3);
        // The route keeps what levelRuleGain makes of the sent number, so the audio side needs no
        // conversion.
        const auto gain = levelRuleGain (asFloat (4));

        // There is one master, so its number must be 0. Any other target or number answers false
        // with nothing stored.
        if (target == "bus" && inRange (number, numBuses))
            groupToBus[index][number].exchange (gain);
        else if (target == "master" && number == 0)
            groupToMaster[index].exchange (gain);
        else
            return false;

        return true;
    }

    if (name == "inputMaster" && size >= 3 && inRange (index, numInputs))
    {
        inputToMaster[index].exchange (levelRuleGain (asFloat (2)));
        return true;
    }

    if (name == "inputMono" && size >= 3 && inRange (index, numInputs))
    {
        inputToMono[index].exchange (levelRuleGain (asFloat (2)));
        return true;
    }

    if (name == "fxRoute" && size >= 5 && inRange (index, numFx))
    {
        const auto target = element (2).toString();
        const auto number = (int)element (3);
        const auto gain = levelRuleGain (asFloat (4));

        if (target == "bus" && inRange (number, numBuses))
            fxToBus[index][number].exchange (gain);
        else if (target == "matrix" && inRange (number, numMatrices))
            fxToMatrix[index][number].exchange (gain);
        else if (target == "master" && number == 0)
            fxToMaster[index].exchange (gain);
        else
            return false;

        return true;
    }

    // The size test has to stand before element (2), since && stops at the first false and the
    // element is then not read past the array's end.
    if (name == "fxRoutePre" && size >= 4 && inRange (index, numFx) && inRange ((int)element (2), numBuses))
    {
        fxToBusPre[index][(int)element (2)].exchange (asBool (3));
        return true;
    }

    if (name == "masterPan" && size >= 2)
    {
        masterPan.exchange (limited (asFloat (1), -1.0f, 1.0f));
        return true;
    }

    if (name == "stereo" && size >= 4)
    {
        const auto kind = element (1).toString();
        const auto number = (int)element (2);
        const auto on = asBool (3);

        if (kind == "group" && inRange (number, numGroups))
            groupStereo[number].exchange (on);
        else if (kind == "bus" && inRange (number, numBuses))
            busStereo[number].exchange (on);
        else if (kind == "fx" && inRange (number, numFx))
            fxStereo[number].exchange (on);
        else if (kind == "matrix" && inRange (number, numMatrices))
            matrixStereo[number].exchange (on);
        else
            return false;

        return true;
    }

    if (name == "pan" && size >= 3 && inRange (index, numInputs))
    {
        pan[index].exchange (limited (asFloat (2), -1.0f, 1.0f));
        return true;
    }

    if (name == "fxSend" && size >= 4 && inRange (index, numInputs) && inRange ((int)element (2), numFx))
    {
        inputToFx[index][(int)element (2)].exchange (levelRuleGain (asFloat (3)));
        return true;
    }

    if (name == "fx" && size >= 4 && inRange (index, numFx))
    {
        fxLevel[index].exchange (levelRuleGain (asFloat (2)));
        fxMute[index].exchange (asBool (3));
        return true;
    }

    if (name == "solo" && size >= 3 && inRange (index, numInputs))
    {
        inputPfl[index].exchange (asBool (2));
        return true;
    }

    // Index -1 means the master's slots: "bypass", -1, 0, true sets masterSlotBypass[0]. The size
    // test ensures that this -1 was sent and is not the default from above.
    if (name == "bypass" && size >= 4 && inRange ((int)element (2), numSlots))
    {
        const auto slot = (int)element (2);

        if (index == -1)
            masterSlotBypass[slot].exchange (asBool (3));
        else if (inRange (index, numInputs))
            channelSlotBypass[index][slot].exchange (asBool (3));
        else
            return false;

        return true;
    }

    // Shared by the four commands below, which test only the name, so the size and index checks
    // are made here. Level and mute are two separate stores, and a reader in between can see the
    // new level with the old mute.
    auto levelAndMute = [&] (Float* levels, Bool* mutes, int count) -> bool
    {
        if (size < 4 || !inRange (index, count))
            return false;

        levels[index].exchange (levelRuleGain (asFloat (2)));
        mutes[index].exchange (asBool (3));
        return true;
    };

    if (name == "group")
        return levelAndMute (groupLevel, groupMute, numGroups);

    if (name == "bus")
        return levelAndMute (busLevel, busMute, numBuses);

    if (name == "matrix")
        return levelAndMute (matrixLevel, matrixMute, numMatrices);

    if (name == "dca")
        return levelAndMute (dcaLevel, dcaMute, numDcas);

    if (name == "dcaMember" && size >= 4 && inRange (index, numDcas) && inRange ((int)element (2), numDcaMembers))
    {
        dcaMember[index][(int)element (2)].exchange (asBool (3));
        return true;
    }

    if (name == "masterMute" && size >= 2)
    {
        masterMute.exchange (asBool (1));
        return true;
    }

    if (name == "mono" && size >= 3)
    {
        monoLevel.exchange (levelRuleGain (asFloat (1)));
        monoMute.exchange (asBool (2));
        return true;
    }

    if (name == "monitor" && size >= 6)
    {
        // Switched off first and on last, so a reader that sees the new "on" also sees the new
        // outputs and level. A refused pair, such as 3 and 3, returns early: the monitor stays off
        // and keeps its earlier outputs.
        monitorOn.exchange (false);
        const auto left = (int)element (2);
        const auto right = (int)element (3);

        if (!inRange (left, numInputs) || !inRange (right, numInputs) || left == right)
            return juce::String (phonesOutputError);

        monitorOutL.exchange (left);
        monitorOutR.exchange (right);
        monitorDb.exchange (limited (asFloat (4), -90.0f, 10.0f));
        monitorDim.exchange (asBool (5));
        monitorOn.exchange (asBool (1));
        return true;
    }

    return false;
}

// Trim is applied on the way into the line and polarity on the way out, so a polarity change acts
// at once on samples already delayed, while a trim change is heard only after the delay. A null
// source writes silence, which lets the delayed tail play out. Source and destination may be the
// same buffer, because each chunk is copied to the line before its output is written.
void EngineMixState::processInputStage (int input, const float* source, float* destination, int numSamples, int side) noexcept
{
    const auto lineIndex = 2 * input + side;
    auto* line = delayLines.getWritePointer (lineIndex);
    const auto length = delayLines.getNumSamples();

    const auto trim = trimDb[input].load();
    // Decibels to gain: 20 gives 10, 0 gives 1, and -100 or less gives exact silence.
    const auto t = trim > -100.0f ? std::pow (10.0f, trim / 20.0f) : 0.0f;
    const auto sign = polarity[input].load() ? -1.0f : 1.0f;

    // A non-finite delay (never stored by the command interpreter, but the
    // console writes this field directly) must not index outside the line.
    auto ms = (double)delayMs[input].load();
    ms = std::isfinite (ms) ? juce::jlimit (0.0, maxDelayMs, ms) : 0.0;
    const auto delay = ms * sampleRate / 1000.0;
    // At 48000 Hz, 0.51 ms is 24.48 samples: whole is 24 and fraction 0.48, so the output is 0.48
    // of the sample 25 back plus 0.52 of the one 24 back.
    auto whole = (int)delay;
    auto fraction = (float)(delay - whole);

    // Interpolation also reads the sample at whole + 1 back, and the oldest one a line can hold is
    // length - 1 back. This leaves length - 2 as the longest whole delay.
    if (whole > length - 2)
    {
        whole = length - 2;
        fraction = 0.0f;
    }

    auto w = delayWritePos[lineIndex];

    // Each chunk writes its samples to the line first and reads them after,
    // as whole-vector passes. A chunk stays shorter than the distance from the
    // read position round to the write position, so no read sees a sample
    // written after its own (only the longest delays need short chunks).
    const auto chunkLimit = juce::jmax (1, length - whole - 1);

    // With length 100 and whole 90 the limit is 9, so a block of 20 goes through as 9, 9 and 2. At
    // the longest delay the limit is 1.
    for (int k = 0; k < numSamples;)
    {
        const auto count = juce::jmin (numSamples - k, chunkLimit);
        // Must come before the read: with a delay of 0 the samples read below are the ones written
        // here.
        writeLine (line, length, w, source != nullptr ? source + k : nullptr, t, count);

        // One added length is enough, as whole is below length. With length 100, w 5 and whole 24,
        // j goes from -19 to 81.
        auto j = w - whole;
        if (j < 0)
            j += length;

        readLine (line, length, j, destination + k, fraction, sign, count);
        w = (w + count) % length;
        k += count;
    }

    // Saved for the next call, which carries on in the line where this one stopped, whatever its
    // block size.
    delayWritePos[lineIndex] = w;
}
