#pragma once

#include "capture/LoopbackSource.h"

#include <string>

struct pa_simple;

// Captures the monitor of PulseAudio's default sink (what the PC plays), in
// the sink's own sample format. Capture thread only.
class PulseLoopbackSource final : public LoopbackSource
{
public:
    PulseLoopbackSource() = default;
    ~PulseLoopbackSource() override;

    bool queryFormat (Format& format, uint32_t& errorCode) override;
    bool start (const Format& format, uint32_t& errorCode) override;
    int read (uint8_t* buffer, int maxFrames, bool& silent, uint32_t& errorCode) override;
    void stop() override;

private:
    std::string monitorName;
    int pulseFormat = -1;
    int channelCount = 0;
    int frameBytes = 0;
    int chunkFrames = 0;
    pa_simple* stream = nullptr;

    PulseLoopbackSource (const PulseLoopbackSource&) = delete;
    PulseLoopbackSource& operator= (const PulseLoopbackSource&) = delete;
};
