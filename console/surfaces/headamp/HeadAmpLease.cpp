/*
 * Runs the lease as a small state machine. grant draws 16 random bytes into a fresh code, and
 * accept renews the lease for a command whose code matches and whose serial rises. Expiry is lazy:
 * a lease past its time is marked expired by the next accept, upkeep or allowsWrite. Grant, expiry
 * and take-back each raise the generation.
 */
#include "HeadAmpLease.h"

#include "platform/SecureRandom.h"

#include <cstdint>

namespace
{
// Equal length and content, in time that does not depend on where they differ.
bool sameCode (const juce::String& given, const juce::String& expected)
{
    const auto* a = given.toRawUTF8();
    const auto* b = expected.toRawUTF8();
    const auto lengthA = given.getNumBytesAsUTF8();
    const auto lengthB = expected.getNumBytesAsUTF8();
    unsigned difference = lengthA == lengthB ? 0u : 1u;

    // The loop runs over the expected length alone. A shorter given code is padded with zeros,
    // which cannot make it match because the length difference is already recorded.
    for (size_t i = 0; i < lengthB; ++i)
        difference |= (unsigned)(uint8_t)(i < lengthA ? a[i] : 0) ^ (unsigned)(uint8_t)b[i];

    return difference == 0;
}
} // namespace

bool HeadAmpLease::grant (double now)
{
    uint8_t bytes[16];

    if (!SecureRandom::fill (bytes, sizeof (bytes)))
        return false;

    static constexpr char digits[] = "0123456789abcdef";
    char text[33];

    for (size_t i = 0; i < sizeof (bytes); ++i)
    {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }

    text[32] = 0;

    active = true;
    expired = false;
    grantCode = juce::String (text);
    ++generation;
    lastSerial = 0;
    expiry = now + grantMs;
    return true;
}

bool HeadAmpLease::accept (const juce::String& code, juce::int64 serial, double now)
{
    if (!active)
        return false;

    expireIfDue (now);

    if (expired || code.isEmpty() || !sameCode (code, grantCode) || serial <= lastSerial)
        return false;

    lastSerial = serial;
    // This may also shorten the lease: granted at 0 it would end at 30000, but a command accepted
    // at 10000 makes it end at 15000.
    expiry = now + renewMs;
    return true;
}

void HeadAmpLease::takeBack()
{
    active = false;
    expired = false;
    grantCode = {};
    lastSerial = 0;
    expiry = 0;
    ++generation;
}

void HeadAmpLease::expire()
{
    expired = true;
    grantCode = {};
    ++generation;
}

void HeadAmpLease::expireIfDue (double now)
{
    if (active && !expired && now >= expiry)
        expire();
}

void HeadAmpLease::upkeep (double now, bool remoteServerRunning)
{
    expireIfDue (now);

    if (active && !expired && !remoteServerRunning)
        expire();
}

bool HeadAmpLease::allowsWrite (double now)
{
    expireIfDue (now);
    return !active || (sending && !expired);
}
