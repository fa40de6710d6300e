/*
 * Links plug-ins by comparing parameter values with those of the previous poll. timerCallback
 * hands each slot of a linked pair to pollSlot, which takes a snapshot when an instance changed
 * and otherwise copies a one-sided move across. The first snapshot equalises nothing: existing
 * differences stay until a parameter is moved.
 */
#include "StereoParameterLinks.h"

#include "ConsoleAudioEngine.h"

#include <cmath>

namespace
{
constexpr float changeThreshold = 0.000001f;

juce::String identifierOf (juce::AudioPluginInstance& instance)
{
    juce::PluginDescription description;
    instance.fillInPluginDescription (description);
    return description.createIdentifierString();
}

void readValues (juce::AudioPluginInstance& instance, std::vector<float>& values)
{
    const auto& parameters = instance.getParameters();
    values.resize ((size_t)parameters.size());

    for (int j = 0; j < parameters.size(); ++j)
        values[(size_t)j] = parameters.getUnchecked (j)->getValue();
}

// Meta parameters change other parameters, which are compared and copied on their own.
bool linkable (const juce::AudioProcessorParameter& p)
{
    return p.isAutomatable() && !p.isMetaParameter();
}
} // namespace

StereoParameterLinks::StereoParameterLinks (ConsoleAudioEngine& e) : engine (e) {}

StereoParameterLinks::~StereoParameterLinks()
{
    stopTimer();
}

void StereoParameterLinks::resetPair (int pair, bool on)
{
    if (!juce::isPositiveAndBelow (pair, numPairs))
        return;

    linked[(size_t)pair] = on;

    // Also lets go of the instances held by the snapshots.
    for (auto& link : pairSlots[(size_t)pair])
        link = {};
}

void StereoParameterLinks::timerCallback()
{
    // Snapshots are not refreshed while paused, so a move made meanwhile counts as a change at the
    // next active poll.
    if (enabled && !enabled())
        return;

    for (int p = 0; p < numPairs; ++p)
    {
        if (!linked[(size_t)p])
            continue;

        // Pair 3 compares channels 6 and 7.
        for (int s = 0; s < numSlots; ++s)
            pollSlot (pairSlots[(size_t)p][(size_t)s], engine.channelSlots[2 * p][s].load(), engine.channelSlots[2 * p + 1][s].load());
    }
}

void StereoParameterLinks::pollSlot (SlotLink& link, const std::shared_ptr<juce::AudioPluginInstance>& l,
                                     const std::shared_ptr<juce::AudioPluginInstance>& r)
{
    // The link holds the instances it compares against, so a new instance cannot turn up at an old
    // one's address and pass for it.
    if (l != link.left || r != link.right)
    {
        // New instances on either side: only a snapshot this time.
        link = {};
        link.left = l;
        link.right = r;

        if (l != nullptr && r != nullptr)
        {
            // Decided once per pair of instances; a mismatch leaves the slot unlinked until either
            // side is replaced.
            link.compatible = identifierOf (*l) == identifierOf (*r) && l->getParameters().size() == r->getParameters().size();

            if (link.compatible)
            {
                readValues (*l, link.leftValues);
                readValues (*r, link.rightValues);
            }
        }

        return;
    }

    // compatible is set only when both sides exist, so l and r need no null test below.
    if (!link.compatible)
        return;

    const auto& lp = l->getParameters();
    const auto& rp = r->getParameters();
    // The snapshot size is a bound too, in case a parameter list has changed length since.
    const int n = juce::jmin (lp.size(), rp.size(), (int)link.leftValues.size());

    for (int j = 0; j < n; ++j)
    {
        auto* pl = lp.getUnchecked (j);
        auto* pr = rp.getUnchecked (j);
        const float vl = pl->getValue();
        const float vr = pr->getValue();
        const bool changedL = std::abs (vl - link.leftValues[(size_t)j]) > changeThreshold;
        const bool changedR = std::abs (vr - link.rightValues[(size_t)j]) > changeThreshold;

        // From 0.2 on both sides, a left move to 0.6 sets the right to 0.6. Moves to 0.6 and 0.3
        // within one poll copy nothing; both become the new snapshot, so the sides stay apart
        // until the next move.
        if (linkable (*pl) && linkable (*pr))
        {
            // Both moved in one poll: neither side wins.
            if (changedL && !changedR && std::isfinite (vl))
                pr->setValueNotifyingHost (vl);
            else if (changedR && !changedL && std::isfinite (vr))
                pl->setValueNotifyingHost (vr);
        }

        // Read back after a copy, so the copied value is no change next time.
        link.leftValues[(size_t)j] = pl->getValue();
        link.rightValues[(size_t)j] = pr->getValue();
    }
}
