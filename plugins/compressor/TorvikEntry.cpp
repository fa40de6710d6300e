#include "Torvik.h"

// The VST3 client wrapper's factory creates one processor per instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Torvik();
}
