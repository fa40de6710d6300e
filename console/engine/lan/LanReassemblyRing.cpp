/*
 * Rebuilds 48-channel blocks from packets that carry 8 channels each. accept files every sample
 * under its frame position modulo 4096 and marks the group in that slot's mask; drain hands the
 * oldest 128 frames to the sink once they are complete or their wait has run out. readPosition is
 * the next frame to drain and highWater the end of the furthest packet stored. Until configure
 * succeeds, accept refuses everything and drain moves nothing.
 */
#include "lan/LanReassemblyRing.h"

#include "lan/LanPackets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

LanReassemblyRing::LanReassemblyRing()
{
    clearSlots();
    std::memset (scratch, 0, sizeof (scratch));
}

void LanReassemblyRing::clearSlots() noexcept
{
    for (auto& s : slots)
    {
        // No accepted packet can reach this frame number, so it marks an empty slot. The samples
        // may stay stale, since they are read only where the mask has the group's bit.
        s.frame = ~0ull;
        s.mask = 0;
    }
}

bool LanReassemblyRing::configure (uint32_t source, uint32_t id, int rate, uint64_t origin) noexcept
{
    // The highest origin allowed still lets readPosition + windowFrames fit in 64 bits.
    if (source == 0 || id == 0 || !isLanSampleRate (rate) || origin > 0xFFFFFFFFFFFFEFFFull)
        return false;

    sourceAddress = source;
    streamId = id;
    sampleRate = (uint32_t)rate;
    readPosition = highWater = origin;
    deadline = 0.0;
    active = true;
    primed = false;
    candidatePosition = noCandidate;
    candidateMask = 0;
    candidateConfirmed = false;
    clearSlots();
    counters = {};
    return true;
}

bool LanReassemblyRing::accept (uint32_t source, const uint8_t* data, int length, double nowMs) noexcept
{
    LanAudioHeader h;
    if (!active || data == nullptr || !std::isfinite (nowMs) || !decodeAudioPacketHeader (data, length, h) || source != sourceAddress ||
        h.streamId != streamId || h.sampleRate != sampleRate)
    {
        ++counters.rejected;
        return false;
    }

    const uint64_t P = h.framePosition;
    const uint64_t N = (uint64_t)h.frameCount;
    const uint64_t E = P + N;
    const int group = h.channelGroup;

    // Only a packet that lies wholly before the read position is late. With readPosition 1280,
    // frames 1248 to 1279 are late, while a packet that straddles 1280 keeps its later frames.
    if (E <= readPosition)
    {
        ++counters.late;
        return false;
    }

    // A frame further ahead would share a slot with one not yet drained. From readPosition 0, a
    // 32-frame packet at 4064 fits and one at 4080 does not.
    const bool inWindow = P < readPosition + windowFrames && E <= readPosition + windowFrames;
    if (!inWindow)
    {
        // The sender jumped ahead: follow only after two consecutive whole chunks.
        if (N != 32 || P % 32 != 0 || P - readPosition > 10ull * sampleRate)
        {
            ++counters.rejected;
            return false;
        }
        // Example from readPosition 0: six groups at 9600 fill the candidate mask, the first
        // packet at 9632 confirms the run, and the sixth group there triggers the jump. The
        // packets before that last one are counted as rejected and their samples are not kept.
        if (P != candidatePosition)
        {
            candidateConfirmed = candidatePosition != noCandidate && candidateMask == allGroups && P == candidatePosition + 32;
            candidatePosition = P;
            candidateMask = 0;
        }
        candidateMask |= (uint8_t)(1u << group);
        if (!candidateConfirmed || candidateMask != allGroups)
        {
            ++counters.rejected;
            return false;
        }

        primed = false;
        deadline = 0.0;
        // Rounded down to a block boundary, so 9632 restarts reading at 9600 and the current
        // packet falls inside the first block.
        readPosition = highWater = P - P % blockFrames;
        clearSlots();
        ++counters.resyncs;
        candidatePosition = noCandidate;
        candidateMask = 0;
        candidateConfirmed = false;
    }

    const uint8_t bit = (uint8_t)(1u << group);
    const uint8_t* payload = data + lan::audioHeaderSize;
    bool duplicate = false;
    for (uint64_t i = 0; i < N; ++i)
    {
        const uint64_t f = P + i;
        if (f < readPosition)
            continue;
        Slot& slot = slots[f % windowFrames];
        // The slot still holds another frame, for example 100 when 4196 arrives. Its mask must be
        // cleared, or old samples would count as part of the new frame.
        if (slot.frame != f)
        {
            slot.frame = f;
            slot.mask = 0;
        }
        // The first copy of a sample wins; a repeated packet adds one to the counter, however many
        // frames it repeats.
        if ((slot.mask & bit) != 0)
        {
            duplicate = true;
            continue;
        }
        const uint8_t* src = payload + i * 32;
        float* dst = slot.samples + group * lan::channelsPerGroup;
        for (int c = 0; c < lan::channelsPerGroup; ++c, src += 4)
        {
            const uint32_t bits = (uint32_t)src[0] | ((uint32_t)src[1] << 8) | ((uint32_t)src[2] << 16) | ((uint32_t)src[3] << 24);
            float v;
            std::memcpy (&v, &bits, 4);
            // All exponent bits set: NaN or infinity.
            dst[c] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : v;
        }
        slot.mask |= bit;
    }
    if (duplicate)
        ++counters.duplicates;

    const uint64_t previousHighWater = highWater;
    highWater = std::max (highWater, E);
    ++counters.accepted;

    // The wait starts with the first packet after an empty ring. Later packets do not extend it,
    // so a steady stream cannot hold back a block with a hole.
    if (!primed || previousHighWater <= readPosition)
    {
        primed = true;
        deadline = nowMs + waitMs;
    }
    return true;
}

bool LanReassemblyRing::isBlockComplete() const noexcept
{
    if (highWater < readPosition + blockFrames)
        return false;
    for (uint64_t f = readPosition; f < readPosition + blockFrames; ++f)
    {
        const Slot& slot = slots[f % windowFrames];
        // Both tests are needed: a full mask may belong to a frame from an earlier pass around the
        // window.
        if (slot.frame != f || slot.mask != allGroups)
            return false;
    }
    return true;
}

int LanReassemblyRing::drain (double nowMs, LanBlockSink& receiver) noexcept
{
    if (!active || !primed || !std::isfinite (nowMs))
        return 0;

    int moved = 0;
    // 32 blocks of 128 frames are the whole window, which bounds the work of one call.
    while (highWater > readPosition && moved < 32)
    {
        // A complete block leaves at once. An incomplete one also holds back the blocks behind it
        // until the deadline, which keeps the output in order.
        if (!isBlockComplete() && nowMs < deadline)
            break;

        for (int i = 0; i < blockFrames; ++i)
        {
            const uint64_t f = readPosition + (uint64_t)i;
            const Slot& slot = slots[f % windowFrames];
            const bool here = slot.frame == f;
            for (int g = 0; g < lan::numGroups; ++g)
            {
                const bool present = here && (slot.mask & (1u << g)) != 0;
                for (int c = 0; c < lan::channelsPerGroup; ++c)
                {
                    const int ch = g * lan::channelsPerGroup + c;
                    scratch[ch][i] = present ? slot.samples[ch] : 0.0f;
                }
                // Counts samples over all channels: one lost packet of 32 frames adds 256.
                if (!present)
                    counters.lostSamples += lan::channelsPerGroup;
            }
        }

        const float* channels[numChannels];
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch] = scratch[ch];
        // The pointers lead into scratch, which the next block overwrites, so the sink must copy
        // what it wants to keep.
        receiver.deliverBlock (channels, blockFrames, (int)sampleRate);

        readPosition += blockFrames;
        // The next block gets a full wait of its own. After a partly filled last block,
        // readPosition may lie beyond highWater, which ends the loop.
        deadline = nowMs + waitMs;
        ++moved;
    }
    return moved;
}
