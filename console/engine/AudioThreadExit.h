#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// Lets a JACK device's process thread end itself, from inside a callback,
// before the device closes. libjack stops that thread in jack_deactivate with
// an asynchronous pthread_cancel; landing inside JUCE's or our process code
// (code with unwind cleanups) that ends the whole program with "terminate
// called without an active exception". Under load the thread is often still
// in its cycle when the cancel arrives. A thread that has already left through
// pthread_exit at a call in the callback unwinds cleanly, and the cancel then
// only joins it. JackLeavingDevice uses this on every close.
class AudioThreadExit final
{
public:
    // Message thread, when the device is about to start calling us.
    void reset() noexcept;

    // Message thread, before closing the device: asks the process thread to
    // leave at its next callback and waits for it, at most about two seconds
    // (a callback must come while ports are connected). Answers whether it left.
    bool leaveBeforeClose (double sampleRate, int blockSize);

    // Audio thread, first thing in the callback: when asked, silences the
    // outputs and ends this thread. Never returns then.
    void leaveIfAsked (float* const* outputs, int numOutputChannels, int numSamples);

    // Any thread: process threads of this program that have left so far.
    static int getNumLeft() noexcept;

private:
    std::atomic<bool> asked{false}, left{false};
};
