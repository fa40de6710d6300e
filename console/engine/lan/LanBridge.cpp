/*
 * Connects the two LAN stream objects to the audio callback through atomics. The message thread
 * starts and stops each half and sets its enable flag; the callback tests these flags, pushes
 * blocks to the sender and pulls one return block at a time into a member buffer. A half is
 * enabled after its stream object has started and disabled before that object is stopped. In each
 * callback, readReturn must come before isReturnValid and getReturnChannel, and it also records
 * the figures that statusText shows.
 */
#include "lan/LanBridge.h"

#include "lan/LanClock.h"
#include "platform/SecureRandom.h"

LanBridge::LanBridge()
{
    for (int i = 0; i < numChannels; ++i)
    {
        lanInput[i].store (0);
        // Minus one, not zero, marks an unpatched output, because 0 is a valid return channel.
        returnPatch[i].store (-1);
    }
}

LanBridge::~LanBridge()
{
    receiver.stop();
    sender.stop();
}

juce::String LanBridge::startSending (const juce::String& localIpv4, const juce::String& peerIpv4, int controlPort, int sampleRate,
                                      bool processedOutputs)
{
    if (controlPort < 1024 || controlPort > 65535)
        return "Control port must be 1024-65535";

    LanStreamSender::Config config;
    config.bindAddress = localIpv4.isEmpty() ? juce::String ("0.0.0.0") : localIpv4;
    config.peerAddress = peerIpv4;
    config.controlPort = controlPort;
    config.sampleRate = sampleRate;
    config.ackTimeoutMs = handshakeTimeoutMs;
    config.keepaliveMs = keepaliveMs;

    juce::String error;
    if (!sender.start (config, error))
        return error;

    txSource.store (processedOutputs ? 1 : 0);
    txRate.store (sampleRate);
    // Set last: a failed start has already returned above and leaves the flag, source and rate as
    // they were.
    txEnabled.store (1);
    return {};
}

void LanBridge::stopSending()
{
    // Cleared before the sender stops, so that later callbacks turn back in pushSend.
    txEnabled.store (0);
    sender.stop();
}

juce::String LanBridge::startReceiving (const juce::String& localIpv4, const juce::String& senderIpv4, int senderControlPort,
                                        int sampleRate)
{
    if (senderControlPort < 1024 || senderControlPort > 65535)
        return "Peer control port must be 1024-65535";

    LanStreamReceiver::Config config;
    config.bindAddress = localIpv4.isEmpty() ? juce::String ("0.0.0.0") : localIpv4;
    config.peerAddress = senderIpv4;
    config.peerControlPort = senderControlPort;
    config.sampleRate = sampleRate;
    config.timeoutMs = handshakeTimeoutMs;
    config.keepaliveMs = keepaliveMs;
    config.helloIntervalMs = helloIntervalMs;
    config.reassemblyWaitMs = reassemblyWaitMs;

    // A fresh nonce for every start, so a stale peer cannot join the new session.
    if (!SecureRandom::fill (&config.sessionNonce, sizeof (config.sessionNonce)) || config.sessionNonce == 0)
        return "Cannot generate session nonce";

    juce::String error;
    if (!receiver.start (config, error))
        return error;

    // The rate goes in before the flag. readReturn loads rxEnabled with acquire order, so a
    // callback that sees the 1 also sees this rate.
    rxRate.store (sampleRate);
    rxEnabled.store (1);
    return {};
}

void LanBridge::stopReceiving()
{
    rxEnabled.store (0);
    returnValid.store (0);
    receiver.stop();
    // The patches do not survive a stop: after the next startReceiving they must be set again.
    for (int i = 0; i < numChannels; ++i)
    {
        returnPatch[i].store (-1);
        lanInput[i].store (0);
    }
}

juce::String LanBridge::statusText() const
{
    const bool tx = txEnabled.load() != 0;
    const bool rx = rxEnabled.load() != 0;
    const int rate = deviceRate.load();

    juce::String prefix;
    // The block size is reported ahead of a rate mismatch. A rate of 0 means no callback has run
    // yet, so it is not a mismatch; a device at 44100 with a return stream at 48000 is one.
    if (lastBlock.load() > maxFrames)
        prefix = "BLOCK >2048 UNSUPPORTED / ";
    else if (rate != 0 && ((rx && rate != rxRate.load()) || (tx && rate != txRate.load())))
        prefix = "DEVICE RATE MISMATCH / ";

    // The time-out is tested before the connection, so a half that has timed out shows that state
    // whatever isConnected answers.
    const juce::String txState = !tx                    ? "OFF"
                                 : sender.hasTimedOut() ? "DISCONNECTED - STOP/RESTART"
                                 : sender.isConnected() ? "CONNECTED"
                                                        : "WAITING ACK";
    const juce::String rxState = !rx                      ? "OFF"
                                 : receiver.hasTimedOut() ? "TIMEOUT - STOP/RESTART"
                                 : receiver.isConnected() ? "CONNECTED"
                                                          : "WAITING OFFER";
    // The count is needed because lastCallbackTime starts at 0, which could pass for a recent
    // callback shortly after the clock's own start.
    const bool audioRunning = callbackCount.load() > 0 && lan::nowMs() - lastCallbackTime.load() < 2000;
    const auto& ring = receiver.getReturnRing();
    auto n = [] (uint64_t v) { return juce::String ((juce::uint64)v); };

    return prefix + "TX " + txState + " / RX " + rxState + " / RX blocks " + n (receiver.getBlocksDelivered()) + " lost samples " +
           n (receiver.getLostSamples()) + " underrun " + n (ring.getUnderruns()) + " / TX drops " + n (sender.getOverflows()) +
           "\nAudio " + (audioRunning ? "RUNNING" : "NO CALLBACK") + " device=" + juce::String (rate) +
           "Hz return=" + juce::String (rxRate.load()) + "Hz block=" + juce::String (lastBlock.load()) +
           " / render calls=" + juce::String (returnReads.load()) + " overflow=" + n (ring.getOverflows()) +
           " / packets=" + n (receiver.getPacketsAccepted()) + " rejected=" + n (receiver.getRejected()) +
           " socket errors=" + n (receiver.getSocketErrors());
}

void LanBridge::pushSend (const juce::AudioBuffer<float>& buffer, int numFrames, int sampleRate, int source) noexcept
{
    // A block that does not fit is dropped whole, never shortened. The last two tests keep the
    // sender from being handed channels or frames that the buffer does not have.
    if (txEnabled.load (std::memory_order_relaxed) == 0 || source != txSource.load (std::memory_order_relaxed) || numFrames > maxFrames ||
        buffer.getNumChannels() < numChannels || numFrames > buffer.getNumSamples())
        return;
    sender.push (buffer.getArrayOfReadPointers(), numChannels, numFrames, sampleRate);
}

bool LanBridge::sendsProcessedOutputs() const noexcept
{
    return txEnabled.load (std::memory_order_relaxed) != 0 && txSource.load (std::memory_order_relaxed) == 1;
}

void LanBridge::readReturn (int numFrames, int rate) noexcept
{
    // Recorded before the checks below, so that statusText can report the very block size or rate
    // that makes this method refuse.
    deviceRate.store (rate, std::memory_order_relaxed);
    lastBlock.store (numFrames, std::memory_order_relaxed);
    lastCallbackTime.store (lan::nowMs(), std::memory_order_relaxed);
    callbackCount.fetch_add (1, std::memory_order_relaxed);

    // Cleared first, so every early return and a failed ring read leave this block marked as
    // holding no return data.
    returnValid.store (0, std::memory_order_relaxed);
    if (rxEnabled.load (std::memory_order_acquire) == 0)
        return;
    // Nothing is resampled here, so the device must run at exactly the rate given to
    // startReceiving. The upper bound matches the length of each returnBuffer row.
    if (numFrames < 1 || numFrames > maxFrames || rate != rxRate.load (std::memory_order_relaxed))
        return;

    float* channels[numChannels];
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = returnBuffer[ch];
    if (receiver.getReturnRing().read (channels, numFrames))
    {
        returnValid.store (1, std::memory_order_relaxed);
        returnReads.fetch_add (1, std::memory_order_relaxed);
    }
}

const float* LanBridge::getReturnChannel (int ch) const noexcept
{
    // The index is clamped, so -1 gives channel 0 and 48 gives channel 47 rather than a read
    // outside the buffer.
    return returnBuffer[juce::jlimit (0, numChannels - 1, ch)];
}
