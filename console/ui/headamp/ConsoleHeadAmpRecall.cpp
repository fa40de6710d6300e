// Head-amp scene recall, paced by read-back: one WING head amp at a time,
// written only after a fresh probe reply of that very head amp; and the
// status ticks that copy stage-box reports and WING read-back into the
// per-input state. Message thread, primary console.

#include "ui/console/Console.h"

#include <cmath>

namespace nativeUI
{

namespace
{
// A recall runs in two stages: recallHeadAmpPreset filters the scene into a queue, and each later
// tickHeadAmpRecall call moves the front item on by at most one step: resolve its routing, send a
// probe, then write or skip. Both work on headAmpState.recall, where readBackStart tells whether
// the front item has been probed. Patching, links and safe flags can change while items wait, so
// each item is checked again before its write. tickHeadAmpStatus stands still while the queue
// holds anything, so it neither polls nor overwrites the tables during a recall.
constexpr int numInputs = StripIds::numInputs;
constexpr double recallLimitMs = 15000.0;
constexpr double probeWaitMs = 800.0;
constexpr double readBackMaxAgeMs = 5000.0;

bool isInput (int i) noexcept
{
    return juce::isPositiveAndBelow (i, numInputs);
}

bool isRecallSafe (const MixerModel& m, int channel)
{
    if (!isInput (channel))
        return false;

    // The stereo partner is found by flipping the lowest bit: channels 4 and 5 share link 2, and 4
    // ^ 1 is 5. In a linked pair one safe flag therefore protects both sides.
    return m.recallSafe[(size_t)channel] || (m.stereoLinks[(size_t)channel / 2] && m.recallSafe[(size_t)(channel ^ 1)]);
}

juce::String sourceTarget (const MixerModel& m, NativeHeadAmp& amp, int channel)
{
    // The lookup goes by the strip's patched input, not by the channel number. An unpatched strip
    // gives an empty string, the same result as an unresolved target.
    const int source = m.strips[(size_t)channel].input;
    return isInput (source) ? amp.target (source) : juce::String();
}

// A safe channel whose head amp cannot be resolved might be any head amp.
bool safeChannelUses (const MixerModel& m, NativeHeadAmp& amp, const juce::String& label)
{
    for (int c = 0; c < numInputs; ++c)
    {
        if (!isRecallSafe (m, c))
            continue;

        const auto t = sourceTarget (m, amp, c);

        if (t.isEmpty() || t == label)
            return true;
    }

    return false;
}
} // namespace

void Console::cancelHeadAmpRecall()
{
    // Only the queue and the probe mark are cleared. The sent and skipped counts stay, so the
    // timeout path can add to them before it cancels.
    auto& r = headAmpRecallState();
    r.queue.clear();
    r.readBackStart = 0.0;
}

void Console::recallHeadAmpPreset (const juce::var& document)
{
    if (host != nullptr)
    {
        host->recallHeadAmpPreset (document);
        return;
    }

    // The running recall is dropped before the checks below, so a new request ends the old one
    // even when it is then refused itself.
    cancelHeadAmpRecall();

    auto& amp = headAmp();

    if (amp.getLease().isActive())
        return;

    auto& r = headAmpState.recall;
    r.sent = r.skipped = 0;

    const auto* preset = document["haPreset"].getArray();

    // The preset is indexed by channel number, so anything but exactly one entry per input is
    // refused as a whole.
    if (amp.isMidiStagebox() || amp.getProtocol() != "wing" || preset == nullptr || preset->size() != numInputs)
        return;

    const auto& m = model();
    r.statusText = juce::JSON::toString (amp.status(), true);
    // One deadline covers the whole queue, not each item: a recall started at 20000 ms still works
    // at 35000 and times out on the first tick after that.
    r.deadline = clock() + recallLimitMs;

    for (int e = 0; e < numInputs; ++e)
    {
        const auto& entry = (*preset)[e];
        const auto target = entry["target"].toString();
        const bool gainKnown = (bool)entry["gainKnown"];
        const int phantom = (int)entry["phantom"];

        // A negative phantom means the scene holds no phantom value. Entries left out here are not
        // counted as skipped, unlike the conflicts below.
        if (isRecallSafe (m, e) || target.isEmpty() || !(gainKnown || phantom >= 0))
            continue;

        bool conflict = safeChannelUses (m, amp, target);

        // Two scene entries asking one head amp for different values: neither wins.
        for (int o = 0; o < numInputs && !conflict; ++o)
        {
            const auto& other = (*preset)[o];

            if (o == e || other["target"].toString() != target)
                continue;

            // Values conflict only when both entries know them. Gains of 20 and 30 on one target
            // drop both entries, as each one meets the other in its own pass; a gain-only entry
            // and a phantom-only entry are both queued.
            conflict = (gainKnown && (bool)other["gainKnown"] && (double)other["gain"] != (double)entry["gain"]) ||
                       (phantom >= 0 && (int)other["phantom"] >= 0 && (int)other["phantom"] != phantom);
        }

        if (conflict)
        {
            ++r.skipped;
            continue;
        }

        // The input is stored with the item so that the tick can notice a strip that was repatched
        // while it waited.
        r.queue.push_back ({e, m.strips[(size_t)e].input, target, (float)(double)entry["gain"], gainKnown, phantom});
    }

    if (!r.queue.empty())
        setStatus ("HA scene: waiting for WING routing + readback");
}

void Console::tickHeadAmpRecall()
{
    if (!isPrimary())
        return;

    auto& r = headAmpState.recall;

    if (r.queue.empty())
        return;

    auto& m = model();
    auto& amp = headAmp();

    if (m.rackBusy || m.scanBusy)
    {
        cancelHeadAmpRecall();
        return;
    }

    if (juce::JSON::toString (amp.status(), true) != r.statusText)
    {
        cancelHeadAmpRecall();
        setStatus ("HA recall cancelled: controller changed");
        return;
    }

    const double now = clock();

    if (now > r.deadline)
    {
        // The count must be taken before the cancel empties the queue.
        r.skipped += (int)r.queue.size();
        cancelHeadAmpRecall();
        setStatus ("HA recall timeout / remaining targets NOT sent");
        return;
    }

    const auto item = r.queue.front();
    // The route is asked for again on each tick until a target is known. The deadline check above
    // keeps an unanswered query from holding the queue forever.
    amp.queryUsbRouting (item.input);
    const auto t = amp.target (item.input);

    // The USB routing is not resolved yet.
    if (t.isEmpty())
        return;

    // Every way of finishing an item goes through here, since the probe mark must return to 0 for
    // the next item to send its own probe.
    auto pop = [this, &r] (bool sent)
    {
        ++(sent ? r.sent : r.skipped);
        r.queue.pop_front();
        r.readBackStart = 0.0;

        if (r.queue.empty())
            setStatus ("HA recall: " + juce::String (r.sent) + " sent / " + juce::String (r.skipped) + " skipped");
    };

    // The queued facts are compared with the present ones: same input, same target, and no safe
    // channel on that head amp. A mismatch skips the item instead of writing to a head amp the
    // scene did not mean.
    if (m.strips[(size_t)item.channel].input != item.input || t != item.target || isRecallSafe (m, item.channel) ||
        safeChannelUses (m, amp, t))
    {
        pop (false);
        return;
    }

    if (r.readBackStart == 0.0)
    {
        // When the probe cannot be sent the mark stays 0, so the next tick tries again.
        if (amp.testWing (item.input))
            r.readBackStart = now;

        return;
    }

    if (amp.wingReplyFresh (t))
    {
        const bool sendGain = item.gainKnown;
        const bool sendPhantom = item.phantom >= 0;
        // Phantom is sent as the scene had it: an input the scene had off stays off.
        const bool ok = amp.setHeadAmp (item.input, item.gain, item.phantom == 1, sendGain, sendPhantom);

        if (ok)
        {
            // One head amp can feed several channels, so the written values go to all of them, and
            // only after a successful write.
            forChannelsOf (t,
                           [&m, &item, sendGain, sendPhantom] (int j)
                           {
                               if (sendGain)
                               {
                                   m.headAmpGain[(size_t)j] = item.gain;
                                   m.headAmpGainKnown[(size_t)j] = true;
                               }

                               if (sendPhantom)
                                   m.headAmpPhantom[(size_t)j] = item.phantom;
                           });
        }

        pop (ok);
        return;
    }

    // A probe sent at 1000 ms may be answered until 1800. The reply is tested first, so one that
    // is there on a late tick still counts.
    if (now - r.readBackStart > probeWaitMs)
        pop (false);
}

void Console::tickHeadAmpStatus()
{
    if (!isPrimary())
        return;

    auto& m = model();
    auto& amp = headAmp();

    if (m.rackBusy || m.scanBusy || !headAmpState.recall.queue.empty())
        return;

    if (amp.isMidiStagebox())
    {
        for (int i = 0; i < numInputs; ++i)
        {
            // With a cascaded unit present, inputs from index 16 up are read from it; without one
            // the main unit is asked for all of them.
            auto* unit = (i >= 16 && amp.getCascade() != nullptr) ? amp.getCascade() : &amp;
            const auto [step, phantom] = unit->takePendingRx (i);

            // A negative value means nothing new was reported for that part, so gain and phantom
            // are taken over independently.
            if (step < 0 && phantom < 0)
                continue;

            const auto label = amp.target (i);

            for (int j = 0; j < numInputs; ++j)
            {
                if (m.strips[(size_t)j].input != i)
                    continue;

                followHeadAmpSource (j);

                if (step >= 0)
                {
                    // Steps are 2.5 apart and start at -2.5: step 0 gives -2.5, step 1 gives 0 and
                    // step 10 gives 22.5.
                    m.headAmpGain[(size_t)j] = (float)step * 2.5f - 2.5f;
                    m.headAmpGainKnown[(size_t)j] = true;
                }

                if (phantom >= 0)
                    m.headAmpPhantom[(size_t)j] = phantom;

                m.headAmpTarget[(size_t)j] = label;
            }
        }

        return;
    }

    if (amp.getProtocol() != "wing" || !amp.isConnected())
        return;

    auto& r = headAmpState.recall;
    const int p = r.pollPosition;
    // One channel is polled per call and the position wraps around, which spreads the requests. A
    // channel without a valid input uses up its turn without a request.
    r.pollPosition = (p + 1) % numInputs;
    const int pollSource = m.strips[(size_t)p].input;

    if (isInput (pollSource))
        amp.poll (pollSource);

    const double now = amp.now();

    for (int i = 0; i < numInputs; ++i)
    {
        const auto label = sourceTarget (m, amp, i);
        const auto* entry = amp.replyEntry (label);

        if (entry == nullptr)
            continue;

        // Both replies must be later than the last write, or an answer from before it would put
        // the old value back on screen. With a write at 2000, gain at 2100 and phantom at 1900,
        // the entry waits.
        const bool newer = entry->gainTime > entry->writeTime && entry->phantomTime > entry->writeTime;
        const bool set = entry->gainTime > 0 && entry->phantomTime > 0;
        const bool recent = now - entry->gainTime <= readBackMaxAgeMs && now - entry->phantomTime <= readBackMaxAgeMs;

        if (newer && set && recent)
        {
            m.headAmpGain[(size_t)i] = entry->gain;
            m.headAmpGainKnown[(size_t)i] = true;
            m.headAmpPhantom[(size_t)i] = entry->phantom;
            m.headAmpTarget[(size_t)i] = label;
        }
    }
}

} // namespace nativeUI
