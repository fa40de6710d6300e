#include "capture/PulseLoopbackSource.h"

#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>

namespace
{
struct SinkQuery
{
    std::string defaultSink;
    pa_sample_spec spec{};
    std::string monitor;
    bool serverDone = false, sinkDone = false, found = false;
};

void onServerInfo (pa_context*, const pa_server_info* info, void* user)
{
    auto* q = static_cast<SinkQuery*> (user);
    if (info != nullptr && info->default_sink_name != nullptr)
        q->defaultSink = info->default_sink_name;
    q->serverDone = true;
}

void onSinkInfo (pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto* q = static_cast<SinkQuery*> (user);
    if (eol != 0)
    {
        q->sinkDone = true;
        return;
    }
    if (info != nullptr && !q->found)
    {
        q->spec = info->sample_spec;
        q->monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
        q->found = true;
    }
}

// Runs the loop until done() or two seconds pass; false on a failed context.
template <typename Done> bool iterateUntil (pa_mainloop* loop, pa_context* context, Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (!done())
    {
        const auto state = pa_context_get_state (context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            return false;
        if (std::chrono::steady_clock::now() > until)
            return false;
        if (pa_mainloop_prepare (loop, 10000) < 0 || pa_mainloop_poll (loop) < 0 || pa_mainloop_dispatch (loop) < 0)
            return false;
    }
    return true;
}

void describe (const pa_sample_spec& spec, LoopbackSource::Format& f)
{
    f.channels = spec.channels;
    f.sampleRate = (int)spec.rate;
    switch (spec.format)
    {
    case PA_SAMPLE_FLOAT32LE:
        f.isFloat = true;
        f.bitsPerSample = 32;
        break;
    case PA_SAMPLE_S16LE:
        f.bitsPerSample = 16;
        break;
    case PA_SAMPLE_S24LE:
        f.bitsPerSample = 24;
        break;
    case PA_SAMPLE_S32LE:
        f.bitsPerSample = 32;
        break;
    case PA_SAMPLE_U8:
        f.bitsPerSample = 8;
        break;
    // Big-endian, companded and padded 24-bit layouts are not read.
    default:
        f.bitsPerSample = 0;
        break;
    }
    f.blockAlign = (int)pa_frame_size (&spec);
}
} // namespace

PulseLoopbackSource::~PulseLoopbackSource()
{
    stop();
}

bool PulseLoopbackSource::queryFormat (Format& format, uint32_t& errorCode)
{
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr)
    {
        errorCode = PA_ERR_INTERNAL;
        return false;
    }
    pa_context* context = pa_context_new (pa_mainloop_get_api (loop), "VELK KORVAN playback capture");
    SinkQuery query;
    bool ok = context != nullptr && pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    ok = ok && iterateUntil (loop, context, [&] { return pa_context_get_state (context) == PA_CONTEXT_READY; });

    if (ok)
    {
        if (auto* op = pa_context_get_server_info (context, onServerInfo, &query))
            pa_operation_unref (op);
        ok = iterateUntil (loop, context, [&] { return query.serverDone; }) && !query.defaultSink.empty();
    }
    if (ok)
    {
        if (auto* op = pa_context_get_sink_info_by_name (context, query.defaultSink.c_str(), onSinkInfo, &query))
            pa_operation_unref (op);
        ok = iterateUntil (loop, context, [&] { return query.sinkDone; }) && query.found && !query.monitor.empty();
    }

    errorCode = ok ? 0u : (uint32_t)(context != nullptr && pa_context_errno (context) != 0 ? pa_context_errno (context) : PA_ERR_NOENTITY);
    if (context != nullptr)
    {
        pa_context_disconnect (context);
        pa_context_unref (context);
    }
    pa_mainloop_free (loop);

    if (!ok)
        return false;

    describe (query.spec, format);
    monitorName = query.monitor;
    pulseFormat = query.spec.format;
    return true;
}

bool PulseLoopbackSource::start (const Format& format, uint32_t& errorCode)
{
    stop();
    pa_sample_spec spec{};
    spec.format = (pa_sample_format_t)pulseFormat;
    spec.rate = (uint32_t)format.sampleRate;
    spec.channels = (uint8_t)format.channels;

    channelCount = format.channels;
    frameBytes = format.blockAlign;
    // About 10 ms per read keeps stop() quick and the ring fed in small steps.
    chunkFrames = std::max (1, format.sampleRate / 100);

    pa_buffer_attr attr;
    attr.maxlength = (uint32_t)-1;
    attr.tlength = (uint32_t)-1;
    attr.prebuf = (uint32_t)-1;
    attr.minreq = (uint32_t)-1;
    attr.fragsize = (uint32_t)(chunkFrames * frameBytes);

    int error = 0;
    stream = pa_simple_new (nullptr, "VELK KORVAN", PA_STREAM_RECORD, monitorName.c_str(), "PC playback", &spec, nullptr, &attr, &error);
    if (stream == nullptr)
    {
        errorCode = (uint32_t)error;
        return false;
    }
    return true;
}

int PulseLoopbackSource::read (uint8_t* buffer, int maxFrames, bool& silent, uint32_t& errorCode)
{
    silent = false;
    if (stream == nullptr)
    {
        errorCode = PA_ERR_BADSTATE;
        return -1;
    }
    const int frames = std::min (maxFrames, chunkFrames);
    int error = 0;
    if (pa_simple_read (stream, buffer, (size_t)(frames * frameBytes), &error) < 0)
    {
        errorCode = (uint32_t)error;
        return -1;
    }
    return frames;
}

void PulseLoopbackSource::stop()
{
    if (stream != nullptr)
        pa_simple_free (stream);
    stream = nullptr;
}

std::unique_ptr<LoopbackSource> createDefaultLoopbackSource()
{
    return std::make_unique<PulseLoopbackSource>();
}
