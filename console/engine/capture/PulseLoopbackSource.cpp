/*
 * Drives PulseAudio's asynchronous API from one thread: its callbacks and state changes happen
 * only while waitOnce or pa_mainloop_iterate runs. queryFormat must come first, as it connects and
 * stores the monitor's name and sample format; start then opens a record stream on that monitor,
 * and read hands out its fragments piece by piece. stop takes everything down again and also runs
 * at the start of each connect and in the destructor.
 */
#include "capture/PulseLoopbackSource.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
// Filled in by the two callbacks below while queryFormat waits for the done flags.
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
    // Set even without an answer, so that the wait ends; queryFormat then finds the name empty.
    q->serverDone = true;
}

void onSinkInfo (pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto* q = static_cast<SinkQuery*> (user);
    // PulseAudio calls once per sink with eol 0 and then once more with a non-zero eol, for the
    // end of the list or an error. Only that last call finishes the query.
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

// A layout that is not read gets 0 bits, which PlaybackLoopbackCapture::isSupportedFormat then
// refuses, as it does 8 bits.
void describe (const pa_sample_spec& spec, LoopbackSource::Format& f)
{
    f.channels = spec.channels;
    f.sampleRate = (int)spec.rate;
    f.isFloat = false;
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
    // Counts all channels: a stereo float frame has 8 bytes.
    f.blockAlign = (int)pa_frame_size (&spec);
}

constexpr int setupTimeoutMs = 3000;
} // namespace

PulseLoopbackSource::~PulseLoopbackSource()
{
    stop();
}

// One turn of the main loop. pa_mainloop_prepare takes microseconds, so 10 ms becomes 10000; an
// event ends the wait earlier.
void PulseLoopbackSource::waitOnce (int timeoutMs)
{
    if (pa_mainloop_prepare (loop, timeoutMs * 1000) >= 0 && pa_mainloop_poll (loop) >= 0)
        pa_mainloop_dispatch (loop);
}

uint32_t PulseLoopbackSource::currentError() const
{
    const int e = context != nullptr ? pa_context_errno (context) : 0;
    // Callers come here after a failure, so an errno of 0 is replaced by a real error code.
    return (uint32_t)(e != 0 ? e : PA_ERR_CONNECTIONTERMINATED);
}

bool PulseLoopbackSource::connect (uint32_t& errorCode)
{
    // Releases what an earlier connection left, so that queryFormat can be called again on the
    // same object.
    stop();
    loop = pa_mainloop_new();
    context = loop != nullptr ? pa_context_new (pa_mainloop_get_api (loop), "VELK KORVAN playback capture") : nullptr;
    // Never start a sound server of our own: an absent one is an error to show.
    if (context == nullptr || pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    {
        errorCode = currentError();
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (setupTimeoutMs);
    for (;;)
    {
        const auto state = pa_context_get_state (context);
        if (state == PA_CONTEXT_READY)
            return true;
        // A context still on its way after 3 seconds reports a timeout; one that failed or was
        // closed reports its own error.
        if (!PA_CONTEXT_IS_GOOD (state) || std::chrono::steady_clock::now() > until)
        {
            errorCode = state == PA_CONTEXT_READY ? 0 : (PA_CONTEXT_IS_GOOD (state) ? (uint32_t)PA_ERR_TIMEOUT : currentError());
            return false;
        }
        waitOnce (10);
    }
}

bool PulseLoopbackSource::queryFormat (Format& format, uint32_t& errorCode)
{
    if (!connect (errorCode))
        return false;

    SinkQuery query;
    // Turns the loop until a callback sets the flag. Answers false when the connection is lost or
    // the time runs out first.
    auto waitFor = [&] (bool& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (setupTimeoutMs);
        while (!done && PA_CONTEXT_IS_GOOD (pa_context_get_state (context)) && std::chrono::steady_clock::now() < until)
            waitOnce (10);
        return done;
    };

    // Dropping this reference does not cancel the request; the callback still comes.
    if (auto* op = pa_context_get_server_info (context, onServerInfo, &query))
        pa_operation_unref (op);
    if (!waitFor (query.serverDone) || query.defaultSink.empty())
    {
        // A finished query without a usable name means there is no such device; an unfinished one
        // is a connection matter.
        errorCode = query.serverDone ? (uint32_t)PA_ERR_NOENTITY : currentError();
        return false;
    }
    if (auto* op = pa_context_get_sink_info_by_name (context, query.defaultSink.c_str(), onSinkInfo, &query))
        pa_operation_unref (op);
    if (!waitFor (query.sinkDone) || !query.found || query.monitor.empty())
    {
        errorCode = query.sinkDone ? (uint32_t)PA_ERR_NOENTITY : currentError();
        return false;
    }

    describe (query.spec, format);
    monitorName = query.monitor;
    // Kept in PulseAudio's own terms, because start needs the exact sample format to record
    // without a conversion.
    pulseFormat = query.spec.format;
    return true;
}

// On failure the stream and the context stay in their members until stop or the destructor
// releases them.
bool PulseLoopbackSource::start (const Format& format, uint32_t& errorCode)
{
    if (context == nullptr || pa_context_get_state (context) != PA_CONTEXT_READY)
    {
        errorCode = PA_ERR_BADSTATE;
        return false;
    }

    pa_sample_spec spec{};
    spec.format = (pa_sample_format_t)pulseFormat;
    spec.rate = (uint32_t)format.sampleRate;
    spec.channels = (uint8_t)format.channels;
    frameBytes = format.blockAlign;

    stream = pa_stream_new (context, "PC playback", &spec, nullptr);
    if (stream == nullptr)
    {
        errorCode = currentError();
        return false;
    }

    // About 10 ms fragments keep the capture close to what is playing.
    pa_buffer_attr attr;
    // The value -1 leaves a setting to the server; of these fields, fragsize sets the size of the
    // recorded pieces.
    attr.maxlength = (uint32_t)-1;
    attr.tlength = (uint32_t)-1;
    attr.prebuf = (uint32_t)-1;
    attr.minreq = (uint32_t)-1;
    // At 48000 Hz with 8-byte frames this is 480 * 8 = 3840 bytes. The lower bound of 1 keeps very
    // low rates from asking for 0.
    attr.fragsize = (uint32_t)(std::max (1, format.sampleRate / 100) * frameBytes);
    if (pa_stream_connect_record (stream, monitorName.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
    {
        errorCode = currentError();
        return false;
    }

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (setupTimeoutMs);
    for (;;)
    {
        const auto state = pa_stream_get_state (stream);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD (state) || std::chrono::steady_clock::now() > until)
        {
            errorCode = PA_STREAM_IS_GOOD (state) ? (uint32_t)PA_ERR_TIMEOUT : currentError();
            return false;
        }
        waitOnce (10);
    }
}

int PulseLoopbackSource::read (uint8_t* buffer, int maxFrames, bool& silent, uint32_t& errorCode)
{
    silent = false;
    if (stream == nullptr || frameBytes <= 0)
    {
        errorCode = PA_ERR_BADSTATE;
        return -1;
    }

    // A new fragment is fetched only when the last one is used up. A hole has no data pointer, so
    // it needs its own flag to count as pending.
    if (fragment == nullptr && !fragmentIsHole)
    {
        // Let the connection work for at most a few milliseconds, then look.
        pa_mainloop_iterate (loop, 0, nullptr);
        if (!PA_CONTEXT_IS_GOOD (pa_context_get_state (context)) || !PA_STREAM_IS_GOOD (pa_stream_get_state (stream)))
        {
            errorCode = currentError();
            return -1;
        }
        // With nothing buffered, waits up to 5 ms for the server instead of returning at once.
        if (pa_stream_readable_size (stream) == 0)
            waitOnce (5);

        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek (stream, &data, &bytes) < 0)
        {
            errorCode = currentError();
            return -1;
        }
        // No bytes means an empty buffer, which must not be dropped; a null pointer with a byte
        // count is a hole.
        if (bytes == 0)
            return 0;
        // Points into PulseAudio's own memory, which stays valid until pa_stream_drop.
        fragment = static_cast<const uint8_t*> (data);
        fragmentIsHole = data == nullptr;
        fragmentBytes = bytes;
        fragmentOffset = 0;
    }

    // A fragment of 5000 frames read with maxFrames 4096 gives 4096 now and 904 on the next call.
    const size_t wanted = std::min ((size_t)maxFrames * (size_t)frameBytes, fragmentBytes - fragmentOffset);
    const int frames = (int)(wanted / (size_t)frameBytes);
    if (fragmentIsHole)
        silent = true; // a gap in the stream: the frames count as silence
    else
        std::memcpy (buffer, fragment + fragmentOffset, (size_t)frames * (size_t)frameBytes);
    fragmentOffset += (size_t)frames * (size_t)frameBytes;

    // A fragment is handed back only once; a partial frame at its end is dropped with it.
    if (frames == 0 || fragmentBytes - fragmentOffset < (size_t)frameBytes)
    {
        pa_stream_drop (stream);
        fragment = nullptr;
        fragmentIsHole = false;
        fragmentBytes = fragmentOffset = 0;
    }
    return frames;
}

void PulseLoopbackSource::stop()
{
    if (stream != nullptr)
    {
        // The stream goes before its context and the context before the loop it runs on. The
        // cleared pointers make a second call do nothing.
        pa_stream_disconnect (stream);
        pa_stream_unref (stream);
    }
    stream = nullptr;
    fragment = nullptr;
    fragmentIsHole = false;
    fragmentBytes = fragmentOffset = 0;
    if (context != nullptr)
    {
        pa_context_disconnect (context);
        pa_context_unref (context);
    }
    context = nullptr;
    if (loop != nullptr)
        pa_mainloop_free (loop);
    loop = nullptr;
}

std::unique_ptr<LoopbackSource> createDefaultLoopbackSource()
{
    return std::make_unique<PulseLoopbackSource>();
}
