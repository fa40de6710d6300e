#pragma once

#include <cstdint>
#include <memory>

// What the PC is playing on its default output, read back as captured frames.
// A small seam over the platform: PulseAudio's monitor of the default sink on
// Linux (PulseLoopbackSource); a Windows form would use Core Audio loopback.
// Every method runs on the playback capture thread.
class LoopbackSource
{
public:
    struct Format
    {
        int channels = 0;
        int sampleRate = 0;
        bool isFloat = false;
        int bitsPerSample = 0;
        int blockAlign = 0; // bytes per frame
    };

    virtual ~LoopbackSource() = default;

    // Finds the default output and its own sample format. False with an error code.
    virtual bool queryFormat (Format& format, uint32_t& errorCode) = 0;
    // Starts capturing in that format. False with an error code.
    virtual bool start (const Format& format, uint32_t& errorCode) = 0;
    // Waits briefly for captured frames and copies up to maxFrames of them into
    // buffer. Answers the frame count (0: nothing yet) or -1 with an error
    // code. silent is set when the frames are to be taken as silence.
    virtual int read (uint8_t* buffer, int maxFrames, bool& silent, uint32_t& errorCode) = 0;
    virtual void stop() = 0;
};

// The platform's default source.
std::unique_ptr<LoopbackSource> createDefaultLoopbackSource();
