#include "lan/LanAudioSender.h"

LanAudioSender::LanAudioSender() = default;
LanAudioSender::~LanAudioSender() = default;

void LanAudioSender::pushBlock (const juce::AudioBuffer<float>&, int, int) noexcept {}
