#pragma once

#include <juce_core/juce_core.h>

// Hands head-amp writing to a second PC for as long as it keeps renewing the
// lease with rising serials. While active (expired or not) this console
// writes nothing on its own; once expired nothing is written at all until
// the operator takes it back. Message thread for every method.
class HeadAmpLease final
{
public:
    static constexpr double grantMs = 30000.0;
    static constexpr double renewMs = 5000.0;

    HeadAmpLease() = default;

    // Starts a fresh lease with a new grant code. False, changing nothing,
    // only when the system could not supply a random code.
    bool grant (double now);

    // Checks one command of the lease holder and renews the lease for 5 s
    // from now. Codes are compared in constant time.
    bool accept (const juce::String& code, juce::int64 serial, double now);

    // "PC 1 / TAKE CONTROL".
    void takeBack();

    // expired, code emptied, generation + 1.
    void expire();

    // An active lease past its expiry that is not yet marked expired expires now.
    void expireIfDue (double now);

    // Console tick: due expiry, and expiry at once when the remote server stopped.
    void upkeep (double now, bool remoteServerRunning);

    // The write rule: a due lease expires first; while active, only writes
    // made with the sending flag raised on a lease not yet expired may pass.
    bool allowsWrite (double now);

    bool isActive() const noexcept { return active; }
    bool isExpired() const noexcept { return expired; }
    const juce::String& getGrantCode() const noexcept { return grantCode; }
    juce::uint64 getGeneration() const noexcept { return generation; }
    juce::int64 getLastSerial() const noexcept { return lastSerial; }
    double getExpiry() const noexcept { return expiry; }

    // Raised by the remote command executor around an accepted write.
    bool isSending() const noexcept { return sending; }
    void setSending (bool shouldSend) noexcept { sending = shouldSend; }

    // Raises the sending flag and restores its previous value.
    class ScopedSending final
    {
    public:
        explicit ScopedSending (HeadAmpLease& l) : lease (l), previous (l.sending) { lease.sending = true; }
        ~ScopedSending() { lease.sending = previous; }

    private:
        HeadAmpLease& lease;
        const bool previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedSending)
    };

private:
    bool active = false;
    bool expired = false;
    juce::String grantCode;
    juce::uint64 generation = 0;
    juce::int64 lastSerial = 0;
    double expiry = 0;
    bool sending = false;

    JUCE_LEAK_DETECTOR (HeadAmpLease)
};
