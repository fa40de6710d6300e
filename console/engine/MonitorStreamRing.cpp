#include "MonitorStreamRing.h"

MonitorStreamRing::MonitorStreamRing() = default;

void MonitorStreamRing::push (const juce::AudioBuffer<float>&, int, double) noexcept {}

juce::MemoryBlock MonitorStreamRing::readPacket (int bits)
{
    juce::MemoryOutputStream out;
    out.writeInt (48000);
    out.writeInt (bits == 24 ? static_cast<int> (0x80000000u) : 0);
    return out.getMemoryBlock();
}
