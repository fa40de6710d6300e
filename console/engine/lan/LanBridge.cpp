#include "lan/LanBridge.h"

bool LanStreamSender::push (const float* const*, int, int, int) noexcept
{
    return false;
}

LanBridge::LanBridge()
{
    for (int i = 0; i < numChannels; ++i)
    {
        lanInput[i].store (0);
        returnPatch[i].store (-1);
    }
}

LanBridge::~LanBridge() = default;

void LanBridge::pushSend (const juce::AudioBuffer<float>&, int, int, int) noexcept {}

bool LanBridge::sendsProcessedOutputs() const noexcept
{
    return false;
}

void LanBridge::readReturn (int, int) noexcept
{
    returnValid.store (0, std::memory_order_relaxed);
}

const float* LanBridge::getReturnChannel (int ch) const noexcept
{
    return returnBuffer[juce::jlimit (0, numChannels - 1, ch)];
}
