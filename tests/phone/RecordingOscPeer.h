#pragma once

#include "OscTestPeer.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A head-amp console stand-in for the phone host: an OscTestPeer on its own
// thread that records every message it receives and answers nothing.
// Constructed and read on the message thread; its thread only receives.
class RecordingOscPeer final
{
public:
    struct Seen
    {
        juce::String address;
        bool hasValue = false;
        float value = 0.0f;
    };

    RecordingOscPeer (const juce::String& address, int port);
    ~RecordingOscPeer();

    bool isBound() const { return peer.isBound(); }
    std::vector<Seen> seen() const;

private:
    void run();

    OscTestPeer peer;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<Seen> received;
};
