#pragma once

#include <juce_osc/juce_osc.h>

#include <array>
#include <functional>
#include <memory>

class OscReplyReceiver;

// Head amps (gain and +48 V) of networked consoles over OSC on UDP: WING with
// read-back and USB routing look-up, M32, XR18 and MR18 write only. One UDP
// socket carries both directions, as the WING answers to the port it was
// asked from. Base of NativeHeadAmp, which everything else goes through.
//
// Message thread for every method. Replies are read on a thread of their own
// and reach oscMessageReceived on the message thread; only replies from the
// configured console's address are passed on.
class HeadAmpOscBridge : public juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
public:
    // Milliseconds of a 64-bit monotonic clock (the high-resolution counter).
    using Clock = std::function<double()>;

    // "never asked or written": the first rate-limit comparison always passes.
    static constexpr double never = -10000.0;
    static constexpr int numInputs = 48;
    static constexpr int numUsbRoutes = 48;
    static constexpr int numReplies = 168;

    struct WingUsbRoute
    {
        juce::String grp;   // WING input group feeding this USB output
        int input = -1;     // zero-based input inside that group, -1 unknown
        double grpTime = 0; // last accepted "grp" reply, 0 never
        double inTime = 0;  // last accepted "in" reply, 0 never
        double queryTime = never;
    };

    struct WingReply
    {
        juce::String target; // empty: free entry
        float gain = 0;
        int phantom = -1;
        double queryTime = never;
        double gainTime = 0;
        double phantomTime = 0;
        double writeTime = never;
    };

    HeadAmpOscBridge();
    ~HeadAmpOscBridge() override;

    // Tears the link down and builds it again; answers whether it is up.
    virtual bool configure (const juce::String& protocol, const juce::String& host, const juce::String& bank);

    // Sends the gain and/or phantom state of one physical input (0..47).
    // True when every requested message was sent.
    virtual bool setHeadAmp (int input, float gainDb, bool phantomOn, bool sendGain, bool sendPhantom);

    // The label naming the head amp behind a physical input ("A/12"), or empty.
    virtual juce::String target (int input);

    // WING read-back of the input's head amp, rate-limited per head amp.
    void poll (int input);

    // WING routing query of USB output index + 1, rate-limited per output.
    virtual void queryUsbRouting (int usbIndex);

    // TEST WING probe of the input's head amp; answers whether it was sent.
    virtual bool testWing (int input);

    // Finds, or takes a free entry for, a target label; null when the label
    // is empty or the table is full.
    WingReply* replyEntry (const juce::String& label);

    // {"protocol", "host", "port", "aes50", "connected"}.
    virtual juce::var status();

    bool wingReplyFresh (const juce::String& label);
    juce::String wingReplyText() const;

    // Reply handling; WING only in effect.
    void oscMessageReceived (const juce::OSCMessage& message) override;
    void oscBundleReceived (const juce::OSCBundle&) override {}

    const juce::String& getProtocol() const noexcept { return protocol; }
    const juce::String& getHost() const noexcept { return host; }
    const juce::String& getBank() const noexcept { return bank; }
    int getPort() const noexcept { return port; }
    bool isConnected() const noexcept { return connected; }
    const WingUsbRoute& getUsbRoute (int usbIndex) const { return usbRoute[(size_t)usbIndex]; }

    // Tests drive time by hand; production uses the high-resolution counter.
    void setClock (Clock newClock);
    const Clock& getClock() const noexcept { return clock; }
    double now() const { return clock(); }

private:
    void disconnect();
    bool isWing() const noexcept { return protocol == "wing"; }
    bool isXr() const noexcept { return protocol == "xr18" || protocol == "mr18"; }
    juce::String labelFor (const juce::String& group, int input) const;
    bool sendQuery (const juce::String& address);
    bool sendValue (const juce::String& address, juce::OSCArgument value);
    void handleReadBack (const juce::OSCMessage& message, const juce::String& address, float value, bool hasValue);
    bool handleUsbRouting (const juce::OSCMessage& message, const juce::String& address);
    void handleProbe (const juce::String& address, float value, bool hasValue);

    juce::String protocol{"m32"};
    juce::String host;
    juce::String bank{"A"};
    int port = 10023;
    bool connected = false;

    std::unique_ptr<juce::DatagramSocket> socket;
    juce::OSCSender sender;
    std::unique_ptr<OscReplyReceiver> receiver;

    std::array<WingUsbRoute, numUsbRoutes> usbRoute;
    std::array<WingReply, numReplies> replies;

    juce::String testAddress;
    juce::String testGain;
    juce::String testPhantom;
    double testTime = never;

    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeadAmpOscBridge)
};
