/*
 * A worker thread pulls raw frames from a LoopbackSource, converts them to two float channels and
 * writes them to the ring that the audio callback empties through read. The running flag links
 * both sides: start sets it, and stop or a failure clears it, after which read discards the ring
 * and gives silence. Status text passes between threads under its own mutex.
 */
#include "capture/PlaybackLoopbackCapture.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

PlaybackLoopbackCapture::PlaybackLoopbackCapture (SourceFactory factory) : makeSource (std::move (factory)) {}

PlaybackLoopbackCapture::~PlaybackLoopbackCapture()
{
    stop();
}

void PlaybackLoopbackCapture::start()
{
    // Joins an earlier worker first, because assigning to a std::thread that is still joinable
    // ends the program.
    stop();
    // Makes the next read throw away frames left from an earlier capture.
    resetRequested.store (true);
    running.store (true);
    setStatus ("STARTING WINDOWS LOOPBACK");
    try
    {
        worker = std::thread ([this] { captureThread(); });
    }
    catch (...)
    {
        running.store (false);
        setStatus ("Cannot start playback worker");
    }
}

void PlaybackLoopbackCapture::stop()
{
    running.store (false);
    // A worker that ended through fail is still joinable, so the test is on the thread and not on
    // running.
    if (worker.joinable())
        worker.join();
    setStatus ("OFF");
}

std::string PlaybackLoopbackCapture::status() const
{
    const std::lock_guard<std::mutex> sl (statusLock);
    return statusText;
}

void PlaybackLoopbackCapture::setStatus (const juce::String& text)
{
    const std::lock_guard<std::mutex> sl (statusLock);
    statusText = text.toStdString();
}

void PlaybackLoopbackCapture::read (float* left, float* right, int numFrames, double deviceRate) noexcept
{
    if (left == nullptr || right == nullptr || numFrames <= 0)
        return;
    // The exchange stands first so that the request is used up even when the capture is not
    // running.
    const bool drop = resetRequested.exchange (false) || !running.load();
    ring.read (left, right, numFrames, captureRate.load (std::memory_order_relaxed), deviceRate, drop);
}

bool PlaybackLoopbackCapture::isSupportedFormat (const LoopbackSource::Format& f) noexcept
{
    // A frame must have room for all its channels: stereo 24-bit needs a blockAlign of at least 6.
    if (f.channels < 1 || f.blockAlign < f.channels * (f.bitsPerSample / 8) || f.blockAlign <= 0)
        return false;
    if (f.isFloat)
        return f.bitsPerSample == 32;
    return f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
}

float PlaybackLoopbackCapture::convertSample (const LoopbackSource::Format& f, const uint8_t* b) noexcept
{
    float v;
    if (f.isFloat)
    {
        std::memcpy (&v, b, 4);
    }
    else if (f.bitsPerSample == 16)
    {
        v = (float)(int16_t)(uint16_t)(b[0] | (b[1] << 8)) * (1.0f / 32768.0f);
    }
    else if (f.bitsPerSample == 24)
    {
        int32_t s = (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16));
        // Extends the sign from bit 23: the bytes FF FF FF give 0xFFFFFF, which becomes -1.
        if ((s & 0x800000) != 0)
            s -= 0x1000000;
        v = (float)s * (1.0f / 8388608.0f);
    }
    else
    {
        const int32_t s = (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
        v = (float)((double)s / 2147483648.0);
    }
    // A NaN would otherwise spread through the ring's interpolation into the audio block.
    return std::isfinite (v) ? v : 0.0f;
}

void PlaybackLoopbackCapture::fail (uint32_t code)
{
    setStatus (juce::String::fromUTF8 ("WINDOWS PLAYBACK ERROR ") + juce::String ((juce::uint64)code) +
               juce::String::fromUTF8 (" \xc2\xb7 restart capture after changing Windows device"));
    running.store (false);
}

void PlaybackLoopbackCapture::captureThread()
{
    // The source is made, used and destroyed on this thread, so the early returns below release it
    // through its destructor.
    auto source = makeSource != nullptr ? makeSource() : nullptr;
    if (source == nullptr)
    {
        fail (unsupportedFormatCode);
        return;
    }

    LoopbackSource::Format format;
    uint32_t code = 0;
    if (!source->queryFormat (format, code))
        return fail (code);
    if (!isSupportedFormat (format))
        return fail (unsupportedFormatCode);
    if (!source->start (format, code))
        return fail (code);

    // Stored before the first frame enters the ring, so that read resamples this capture's frames
    // at their own rate.
    captureRate.store ((double)format.sampleRate);
    setStatus (juce::String::fromUTF8 ("WINDOWS PLAYBACK ONLINE \xc2\xb7 default output \xc2\xb7 ") + juce::String (format.sampleRate) +
               " Hz");

    constexpr int maxFrames = 4096;
    std::vector<uint8_t> bytes ((size_t)(maxFrames * format.blockAlign));
    std::vector<float> left (maxFrames), right (maxFrames);
    const int bytesPerSample = format.bitsPerSample / 8;
    // Only the first two channels of a wider format are used.
    const int rightOffset = format.channels > 1 ? bytesPerSample : 0; // mono: both sides the same

    bool failed = false;
    while (running.load())
    {
        bool silent = false;
        const int frames = source->read (bytes.data(), maxFrames, silent, code);
        if (frames < 0)
        {
            failed = true;
            break;
        }
        if (frames == 0)
        {
            // Keeps an idle source from spinning the thread, yet is short enough for stop to be
            // noticed soon.
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
            continue;
        }
        for (int i = 0; i < frames; ++i)
        {
            const uint8_t* frame = bytes.data() + (size_t)i * (size_t)format.blockAlign;
            left[(size_t)i] = silent ? 0.0f : convertSample (format, frame);
            right[(size_t)i] = silent ? 0.0f : convertSample (format, frame + rightOffset);
        }
        ring.write (left.data(), right.data(), frames); // a packet that does not fit is dropped whole
    }

    // The error code was already taken by read, so closing the source first does not lose it.
    source->stop();
    if (failed)
        fail (code);
}
