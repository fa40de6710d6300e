#include "VantorProcessor.h"

// The VST3 client wrapper's factory makes one processor per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorProcessor();
}
