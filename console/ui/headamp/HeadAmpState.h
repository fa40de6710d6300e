#pragma once

#include <juce_core/juce_core.h>

#include <deque>

namespace nativeUI
{

// One queued head-amp write of a scene recall.
struct HeadAmpRecallItem
{
    int channel = 0;
    int input = -1; // the channel's input source when queued
    juce::String target;
    float gain = 0.0f;
    bool gainKnown = false;
    int phantom = -1;
};

// The primary console's paced head-amp recall and its status poll position.
// Message thread only.
struct HeadAmpRecallState
{
    std::deque<HeadAmpRecallItem> queue;
    // The head amp's status JSON when the recall started: any change cancels.
    juce::String statusText;
    double deadline = 0.0;
    // When the front item's probe was sent; 0 = not yet.
    double readBackStart = 0.0;
    int sent = 0;
    int skipped = 0;
    int pollPosition = 0;
};

// What the HEADAMP MIDI page remembers between openings.
struct HeadAmpPageChoices
{
    juce::String midiOutput;
    juce::String midiProtocol;
    bool midiPageOpened = false;
};

// The head-amp state a console keeps beside the shared model's tables; a
// secondary console uses its host's.
struct HeadAmpConsoleState
{
    HeadAmpRecallState recall;
    HeadAmpPageChoices pageChoices;
};

} // namespace nativeUI
