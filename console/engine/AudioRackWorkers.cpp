#include "AudioRackWorkers.h"

#include <juce_audio_basics/juce_audio_basics.h>

AudioRackWorkers::AudioRackWorkers (int) {}

AudioRackWorkers::~AudioRackWorkers() = default;

void AudioRackWorkers::dispatch (int jobCount, JobFunction function, void* data) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    for (int k = 0; k < jobCount; ++k)
        function (data, k);
}
