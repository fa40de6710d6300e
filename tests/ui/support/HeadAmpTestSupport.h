#pragma once

// A console whose head amp runs on the test's clock and on virtual MIDI
// devices, and a WING stand-in that answers read-back and routing queries on
// a thread of its own over real UDP on loopback.

#include "OscTestPeer.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "midi/VirtualMidiDeviceLayer.h"
#include "surfaces/headamp/NativeHeadAmp.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velktest
{
// One OSC message as the stand-in received it: address, and its value when
// it carried one (a write), else none (a query).
struct OscSeen
{
    juce::String address;
    bool hasValue = false;
    float value = 0.0f;
};

class WingStandIn
{
public:
    // Binds the WING's port on the address; a parallel test holding the port
    // for a moment is waited for.
    explicit WingStandIn (const juce::String& address, int port = 2223)
    {
        for (int attempt = 0; attempt < 50 && (peer == nullptr || !peer->isBound()); ++attempt)
        {
            peer = std::make_unique<OscTestPeer> (address, port);

            if (!peer->isBound())
                juce::Thread::sleep (100);
        }

        if (peer->isBound())
            thread = std::thread ([this] { run(); });
    }

    ~WingStandIn()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    bool isBound() const { return peer->isBound(); }

    // Silent: receives and records, answers nothing.
    std::atomic<bool> silent{false};

    // Head-amp values it reports, by label ("A/5"); 12.5 dB and off otherwise.
    void setValue (const juce::String& label, float gain, int phantom)
    {
        std::lock_guard<std::mutex> lock (mutex);
        values[label] = {gain, phantom};
    }

    // USB output n (1-based) fed from group and 1-based input.
    void setUsbRoute (int usb, const juce::String& group, int input)
    {
        std::lock_guard<std::mutex> lock (mutex);
        routes[juce::String (usb)] = {group, input};
    }

    std::vector<OscSeen> seen() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    std::vector<OscSeen> writes() const
    {
        std::vector<OscSeen> result;

        for (const auto& s : seen())
            if (s.hasValue)
                result.push_back (s);

        return result;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock (mutex);
        received.clear();
    }

private:
    struct Value
    {
        float gain = 12.5f;
        int phantom = 0;
    };

    struct Route
    {
        juce::String group;
        int input = 0;
    };

    void run()
    {
        while (!stopping)
        {
            const auto r = peer->receive (50);

            if (!r)
                continue;

            const auto address = r->message.getAddressPattern().toString();
            OscSeen s{address, !r->message.isEmpty(), 0.0f};

            if (s.hasValue)
                s.value = r->message[0].isFloat32() ? r->message[0].getFloat32() : (float)r->message[0].getInt32();

            juce::OSCMessage answer{juce::OSCAddressPattern ("/none")};
            bool answers = false;

            {
                std::lock_guard<std::mutex> lock (mutex);
                received.push_back (s);

                if (!s.hasValue && !silent)
                    answers = makeAnswer (address, answer);
            }

            if (answers)
                peer->reply (answer);
        }
    }

    bool makeAnswer (const juce::String& address, juce::OSCMessage& answer)
    {
        if (address.startsWith ("/io/in/"))
        {
            const auto label = address.fromFirstOccurrenceOf ("/io/in/", false, false).upToLastOccurrenceOf ("/", false, false);
            const auto v = values.count (label) > 0 ? values[label] : Value();

            if (address.endsWith ("/g"))
                answer = oscMessage (address, juce::String (v.gain), 0.5f, v.gain);
            else
                answer = oscMessage (address, (juce::int32)v.phantom);

            return true;
        }

        if (address.startsWith ("/io/out/USB/"))
        {
            const auto usb = address.fromFirstOccurrenceOf ("/io/out/USB/", false, false).upToFirstOccurrenceOf ("/", false, false);

            if (routes.count (usb) == 0)
                return false;

            const auto& route = routes[usb];

            if (address.endsWith ("/grp"))
                answer = oscMessage (address, juce::String (route.group));
            else
                answer = oscMessage (address, juce::String (route.input), 0.0f, 0.0f);

            return true;
        }

        return false;
    }

    std::unique_ptr<OscTestPeer> peer;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<OscSeen> received;
    std::map<juce::String, Value> values;
    std::map<juce::String, Route> routes;
};

// The clocked console with its head amp on the same clock and on virtual MIDI.
class HeadAmpConsoleTest : public ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        // Ticks run only when the test says: the 25 Hz timer would poll the
        // WING stand-in while the message loop runs.
        console.stopTimer();
        now = 1.0e6;
        amp().setClock ([this] { return now; });
        amp().setMidiDevices (midi);
    }

    // The head amp's ports close before the virtual devices go.
    void TearDown() override
    {
        amp().getLease().takeBack();
        amp().configure ("m32", {}, "A");
    }

    NativeHeadAmp& amp() { return console.headAmp(); }

    // Feeds a channel from a physical input and follows it.
    void feed (int channel, int input)
    {
        m.strips[(size_t)channel].input = input;
        console.followHeadAmpSource (channel);
    }

    void link (int channel, bool linked = true) { m.stereoLinks[(size_t)channel / 2] = linked; }

    juce::String status() { return console.getStatusLabel().getText(); }

    VirtualMidiDeviceLayer midi;
};
} // namespace velktest
