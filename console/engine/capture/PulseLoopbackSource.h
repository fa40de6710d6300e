#pragma once

#include "capture/LoopbackSource.h"

#include <cstddef>
#include <string>

struct pa_context;
struct pa_mainloop;
struct pa_stream;

// Captures the monitor of PulseAudio's default sink (what the PC plays), in
// the sink's own sample format. Capture thread only. Every wait is bounded,
// so a stalled or vanished sound server never blocks the thread's stop.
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
    bool connect (uint32_t& errorCode);
    uint32_t currentError() const;
    void waitOnce (int timeoutMs);

    std::string monitorName;
    int pulseFormat = -1;
    int frameBytes = 0;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    // The fragment being handed out, kept until every byte was read.
    const uint8_t* fragment = nullptr;
    size_t fragmentBytes = 0, fragmentOffset = 0;
    bool fragmentIsHole = false;

    PulseLoopbackSource (const PulseLoopbackSource&) = delete;
    PulseLoopbackSource& operator= (const PulseLoopbackSource&) = delete;
};
