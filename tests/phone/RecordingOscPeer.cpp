/*
 * Runs a receive loop that records each message under a mutex, so callers get a copy while the
 * loop goes on.
 */
#include "RecordingOscPeer.h"

RecordingOscPeer::RecordingOscPeer (const juce::String& address, int port) : peer (address, port)
{
    if (peer.isBound())
        thread = std::thread ([this] { run(); });
}

RecordingOscPeer::~RecordingOscPeer()
{
    // run() tests this flag once per receive call, so join() waits for that call to return.
    stopping = true;

    if (thread.joinable())
        thread.join();
}

std::vector<RecordingOscPeer::Seen> RecordingOscPeer::seen() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return received;
}

void RecordingOscPeer::run()
{
    while (!stopping)
    {
        const auto r = peer.receive (50);

        if (!r)
            continue;

        Seen s{r->message.getAddressPattern().toString(), !r->message.isEmpty(), 0.0f};

        if (s.hasValue)
        {
            const auto& a = r->message[0];
            // An int argument of 3 is recorded as 3.0f. A string gives 0.0f with hasValue still
            // true.
            s.value = a.isFloat32() ? a.getFloat32() : a.isInt32() ? (float)a.getInt32() : 0.0f;
        }

        const std::lock_guard<std::mutex> lock (mutex);
        received.push_back (s);
    }
}
