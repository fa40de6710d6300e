/*
 * Turns head-amp writes into OSC messages whose address and value scale depend on the configured
 * protocol, and collects what a WING answers. configure settles protocol, bank and port and opens
 * the socket shared by sender and receiver. After that setHeadAmp writes, while poll,
 * queryUsbRouting and testWing send queries and stamp their time; replies count only within 1000
 * ms of that stamp. On bank USB an input is resolved through the routing replies, so
 * queryUsbRouting must have been answered before that input can be written, polled or tested.
 */
#include "HeadAmpOscBridge.h"

#include "OscReplyReceiver.h"

#include <cmath>

namespace
{
const juce::String readBackPrefix{"/io/in/"};
const juce::String usbRoutePrefix{"/io/out/USB/"};

bool isLocalOrAesBank (const juce::String& group)
{
    return group == "LCL" || group == "A" || group == "B" || group == "C";
}

bool isWingGain (float db)
{
    return std::isfinite (db) && db >= -3.0f && db <= 45.5f;
}

// The value of a reply: its third argument when it has three or more, else
// its first; a float, or an integer taken as float.
bool replyValue (const juce::OSCMessage& message, float& value)
{
    if (message.isEmpty())
        return false;

    const auto& argument = message[message.size() >= 3 ? 2 : 0];

    if (argument.isFloat32())
        value = argument.getFloat32();
    else if (argument.isInt32())
        value = (float)argument.getInt32();
    else
        return false;

    return true;
}

// A whole number 1..99 written with digits only, else -1.
int parseSmallNumber (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 2 || !text.containsOnly ("0123456789"))
        return -1;

    return text.getIntValue();
}
} // namespace

HeadAmpOscBridge::HeadAmpOscBridge() : clock ([] { return juce::Time::getMillisecondCounterHiRes(); }) {}

HeadAmpOscBridge::~HeadAmpOscBridge()
{
    disconnect();
}

void HeadAmpOscBridge::setClock (Clock newClock)
{
    clock = std::move (newClock);
}

void HeadAmpOscBridge::disconnect()
{
    // The reading thread and the sender both use the socket: stop them first.
    receiver.reset();
    // The sender was connected to this socket without owning it, so it lets go before the socket
    // is destroyed.
    sender.disconnect();
    socket.reset();
}

bool HeadAmpOscBridge::configure (const juce::String& newProtocol, const juce::String& newHost, const juce::String& newBank)
{
    const auto wantedProtocol = newProtocol.trim().toLowerCase();
    const auto wantedHost = newHost.trim();

    // The old link and its replies go before anything is checked. A refused protocol or an empty
    // host therefore leaves the bridge disconnected, and no old reply can be taken for one from
    // the new console.
    connected = false;
    disconnect();
    testAddress = {};
    testGain = {};
    testPhantom = {};
    usbRoute.fill ({});
    replies.fill ({});
    host = {};

    // Set before the check, so status and the protocol tests see even a refused protocol.
    protocol = wantedProtocol;

    if (protocol != "m32" && protocol != "wing" && protocol != "mr18" && protocol != "xr18")
        return false;

    if (wantedHost.isEmpty())
        return false;

    host = wantedHost;

    auto wantedBank = newBank.trim().toUpperCase();

    if (wantedBank == "LOCAL")
        wantedBank = "LCL";

    // An unknown bank falls back to A, and USB is kept on a WING only, where target can look up
    // its routing.
    if (!isLocalOrAesBank (wantedBank) && !(isWing() && wantedBank == "USB"))
        wantedBank = "A";

    // The M32 branch of setHeadAmp has offsets for LCL, A and B; C would land on the addresses of
    // A.
    if (protocol == "m32" && wantedBank == "C")
        wantedBank = "A";

    if (isXr())
        wantedBank = "LCL";

    bank = wantedBank;
    port = isWing() ? 2223 : (isXr() ? 10024 : 10023);

    socket = std::make_unique<juce::DatagramSocket> (false);

    // Port 0 lets the system choose a free local port. If either step fails, connected stays false
    // although host, bank and port already show the new settings.
    if (socket->bindToPort (0) && sender.connectToSocket (*socket, host, port))
    {
        connected = true;

        if (isWing())
        {
            receiver = std::make_unique<OscReplyReceiver> (*socket, OscReplyReceiver::resolveIPv4 (host),
                                                           [this] (const juce::OSCMessage& m) { oscMessageReceived (m); });
            // A WING link counts as up only when its replies can be read as well, even though
            // sending alone would work.
            connected = receiver->isReading();
        }
    }

    return connected;
}

juce::String HeadAmpOscBridge::labelFor (const juce::String& group, int input) const
{
    // LCL ends at 24 inputs and the AES banks at 48: input 23 on LCL gives "LCL/24", input 24
    // gives an empty label.
    if (!isLocalOrAesBank (group) || input < 0 || input >= numInputs || (group == "LCL" && input >= 24))
        return {};

    return group + "/" + juce::String (input + 1);
}

juce::String HeadAmpOscBridge::target (int input)
{
    if (input < 0 || input >= numInputs)
        return {};

    if (!isWing())
    {
        // M32 has 32 local inputs and the XR models 16; beyond them there is no head amp to name.
        if ((protocol == "m32" && bank == "LCL" && input >= 32) || (isXr() && input > 15))
            return {};

        return bank + "/" + juce::String (input + 1);
    }

    if (bank != "USB")
        return labelFor (bank, input);

    const auto& route = usbRoute[(size_t)input];
    const auto t = now();
    // A time of 0 means no reply yet. Both halves may be at most 5000 ms old and 500 ms apart: at
    // 10000, a group from 6000 pairs with an input from 6300 but not with one from 6600.
    const bool fresh = route.grpTime > 0 && route.inTime > 0 && t - route.grpTime <= 5000.0 && t - route.inTime <= 5000.0 &&
                       std::abs (route.grpTime - route.inTime) <= 500.0;
    // Both replies must answer the same query: a pair straddling a new query
    // could mix an old group with a new input number.
    const bool sameQuery = (route.grpTime >= route.queryTime) == (route.inTime >= route.queryTime);

    if (!fresh || !sameQuery)
        return {};

    // Also empty when the group is not LCL, A, B or C, or when the input number was stored as -1.
    return labelFor (route.grp, route.input);
}

HeadAmpOscBridge::WingReply* HeadAmpOscBridge::replyEntry (const juce::String& label)
{
    if (label.isEmpty())
        return nullptr;

    // The whole table is searched before a free entry is taken, so a label does not get two
    // entries. The 168 entries hold each label labelFor can build: 24 for LCL plus 3 times 48 for
    // A, B and C.
    for (auto& entry : replies)
        if (entry.target == label)
            return &entry;

    for (auto& entry : replies)
    {
        if (entry.target.isEmpty())
        {
            entry.target = label;
            return &entry;
        }
    }

    return nullptr;
}

bool HeadAmpOscBridge::sendQuery (const juce::String& address)
{
    // OSCAddressPattern throws when the text is not a valid OSC address; the caller sees that as
    // false, just like a failed send.
    try
    {
        return sender.send (juce::OSCMessage (juce::OSCAddressPattern (address)));
    }
    catch (const juce::OSCException&)
    {
        return false;
    }
}

bool HeadAmpOscBridge::sendValue (const juce::String& address, juce::OSCArgument value)
{
    try
    {
        juce::OSCMessage message{juce::OSCAddressPattern (address)};
        message.addArgument (value);
        return sender.send (message);
    }
    catch (const juce::OSCException&)
    {
        return false;
    }
}

bool HeadAmpOscBridge::setHeadAmp (int input, float gainDb, bool phantomOn, bool sendGain, bool sendPhantom)
{
    // Physical input -1 means "none": it must never reach an address (on an
    // M32 it would land on local input 32).
    if (!connected || input < 0 || input >= numInputs || !std::isfinite (gainDb))
        return false;

    juce::String gainAddress, phantomAddress;
    juce::OSCArgument gainValue{0.0f};

    if (isXr())
    {
        if (input > 15 || bank != "LCL")
            return false;

        // XR addresses count from one with two digits: input 4 becomes "/headamp/05".
        const auto base = "/headamp/" + juce::String (input + 1).paddedLeft ('0', 2);
        gainAddress = base + "/gain";
        phantomAddress = base + "/phantom";
        // Maps -12..60 dB onto 0..1 after limiting: 24 dB gives (24 + 12) / 72 = 0.5, and 75 dB
        // gives 1.
        gainValue = juce::OSCArgument ((juce::jlimit (-12.0f, 60.0f, gainDb) + 12.0f) / 72.0f);
    }
    else if (isWing())
    {
        if (bank == "LCL" && input > 23)
            return false;

        const auto label = target (input);

        if (label.isEmpty())
            return false;

        // A write makes all earlier read-back of this head amp stale.
        if (auto* entry = replyEntry (label))
        {
            // The write time also holds poll back for 500 ms and makes handleReadBack drop answers
            // to queries sent before it. It is stamped before sending, so a failed send discards
            // the read-back too.
            entry->writeTime = now();
            entry->gainTime = 0;
            entry->phantomTime = 0;
        }

        gainAddress = readBackPrefix + label + "/g";
        phantomAddress = readBackPrefix + label + "/vph";
        // The WING takes the gain in dB, not scaled to 0..1.
        gainValue = juce::OSCArgument (juce::jlimit (-3.0f, 45.5f, gainDb));
    }
    else
    {
        if (bank == "LCL" && input > 31)
            return false;

        // M32 addresses count from zero through all banks: LCL 0..31, A 32..79, B 80..127. Input 5
        // on bank B becomes "/headamp/085".
        const int offset = bank == "LCL" ? 0 : (bank == "B" ? 80 : 32);
        const auto base = "/headamp/" + juce::String (input + offset).paddedLeft ('0', 3);
        gainAddress = base + "/gain";
        phantomAddress = base + "/phantom";
        gainValue = juce::OSCArgument ((juce::jlimit (-12.0f, 60.0f, gainDb) + 12.0f) / 72.0f);
    }

    // Gain goes first. If it fails, phantom is not sent; if phantom fails, the gain has already
    // gone out.
    if (sendGain && !sendValue (gainAddress, gainValue))
        return false;

    if (sendPhantom && !sendValue (phantomAddress, juce::OSCArgument ((juce::int32) (phantomOn ? 1 : 0))))
        return false;

    return true;
}

void HeadAmpOscBridge::poll (int input)
{
    if (!isWing() || !connected)
        return;

    auto* entry = replyEntry (target (input));

    if (entry == nullptr)
        return;

    const auto t = now();

    // At most one query per head amp in 1500 ms, and none within 500 ms of a write.
    if (t - entry->queryTime < 1500.0 || t - entry->writeTime < 500.0)
        return;

    entry->queryTime = t;
    // The old values stay in the entry, but a zero time marks them as unread until this query is
    // answered.
    entry->gainTime = 0;
    entry->phantomTime = 0;

    const auto base = readBackPrefix + entry->target;
    sendQuery (base + "/g");
    sendQuery (base + "/vph");
}

void HeadAmpOscBridge::queryUsbRouting (int usbIndex)
{
    if (!isWing() || !connected || bank != "USB" || usbIndex < 0 || usbIndex >= numUsbRoutes)
        return;

    auto& route = usbRoute[(size_t)usbIndex];
    const auto t = now();

    if (t - route.queryTime < 2000.0)
        return;

    // Unlike in poll, the reply times are kept: target goes on using the old pair until the first
    // new reply arrives or the pair grows too old.
    route.queryTime = t;
    const auto base = usbRoutePrefix + juce::String (usbIndex + 1);
    sendQuery (base + "/grp");
    sendQuery (base + "/in");
}

bool HeadAmpOscBridge::testWing (int input)
{
    if (!connected || !isWing() || input > 47 || (bank == "LCL" && input > 23))
        return false;

    const auto label = target (input);

    if (label.isEmpty())
        return false;

    // Armed before sending, because handleProbe matches replies against this address and time. The
    // emptied texts keep wingReplyFresh false until both answers are in.
    testAddress = readBackPrefix + label;
    testGain = {};
    testPhantom = {};
    testTime = now();

    if (!sendQuery (testAddress + "/g"))
        return false;

    return sendQuery (testAddress + "/vph");
}

juce::var HeadAmpOscBridge::status()
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("protocol", protocol);
    object->setProperty ("host", host);
    object->setProperty ("port", port);
    object->setProperty ("aes50", bank);
    object->setProperty ("connected", connected);
    return juce::var (object);
}

bool HeadAmpOscBridge::wingReplyFresh (const juce::String& label)
{
    return now() - testTime <= 1000.0 && testAddress == readBackPrefix + label && testGain.isNotEmpty() && testPhantom.isNotEmpty();
}

juce::String HeadAmpOscBridge::wingReplyText() const
{
    if (testGain.isEmpty() && testPhantom.isEmpty())
        return "No WING reply: check console IP, LAN, firewall and physical LOCAL/AES source.";

    return testAddress + "  Gain: " + (testGain.isNotEmpty() ? testGain + " dB" : juce::String ("no reply")) +
           "  +48V: " + (testPhantom.isNotEmpty() ? testPhantom : juce::String ("no reply"));
}

void HeadAmpOscBridge::oscMessageReceived (const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();
    float value = 0;
    const bool hasValue = replyValue (message, value);

    handleReadBack (message, address, value, hasValue);

    // A reply under the USB routing prefix ends here when the bank is USB. A head-amp reply can
    // serve both the read-back above and a running probe.
    if (!handleUsbRouting (message, address))
        handleProbe (address, value, hasValue);
}

void HeadAmpOscBridge::handleReadBack (const juce::OSCMessage& message, const juce::String& address, float value, bool hasValue)
{
    if (!isWing() || !address.startsWith (readBackPrefix) || message.isEmpty())
        return;

    const auto lastSlash = address.lastIndexOfChar ('/');

    if (lastSlash <= readBackPrefix.length())
        return;

    // For "/io/in/A/12/g" the text between prefix and last slash is "A/12", the same form target
    // returns.
    const auto key = address.substring (readBackPrefix.length(), lastSlash);
    WingReply* entry = nullptr;

    // Looks up without replyEntry, so a reply nobody asked for cannot take a free entry.
    for (auto& candidate : replies)
    {
        if (candidate.target.isNotEmpty() && candidate.target == key)
        {
            entry = &candidate;
            break;
        }
    }

    const auto t = now();

    // The query must be later than the last write. With a query at 2000 and a write at 2100, a
    // reply at 2150 may still carry the old value and is dropped.
    if (entry == nullptr || !(entry->queryTime > entry->writeTime) || t - entry->queryTime > 1000.0 || !hasValue)
        return;

    if (address.endsWith ("/g") && isWingGain (value))
    {
        entry->gain = value;
        entry->gainTime = t;
    }
    else if (address.endsWith ("/vph") && (value == 0.0f || value == 1.0f))
    {
        entry->phantom = (int)value;
        entry->phantomTime = t;
    }
}

// True means the address belonged to USB routing, even if the reply was then ignored.
bool HeadAmpOscBridge::handleUsbRouting (const juce::OSCMessage& message, const juce::String& address)
{
    if (bank != "USB" || !address.startsWith (usbRoutePrefix) || message.isEmpty())
        return false;

    auto pieces = juce::StringArray::fromTokens (address, "/", {});
    pieces.removeEmptyStrings (false);

    // "/io/out/USB/7/grp" splits into exactly five pieces, with the output number fourth and the
    // field last.
    if (pieces.size() != 5)
        return true;

    const auto channel = parseSmallNumber (pieces[3]);

    // Also turns away 0, which parseSmallNumber returns for "0".
    if (channel < 1 || channel > numUsbRoutes)
        return true;

    auto& route = usbRoute[(size_t)(channel - 1)];
    const auto t = now();

    if (t - route.queryTime > 1000.0)
        return true;

    const auto& first = message[0];

    if (pieces[4] == "grp" && first.isString())
    {
        route.grp = first.getString();
        route.grpTime = t;
    }
    else if (pieces[4] == "in")
    {
        int number = -1;

        // The input number comes in two forms. As text, with three or more arguments, it counts
        // from one, so "7" becomes 6; as an integer it is taken as zero-based. Nine digits at most
        // keep the text within an int.
        if (message.size() >= 3 && first.isString())
        {
            const auto text = first.getString().trim();

            if (text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789"))
                number = text.getIntValue() - 1;
        }
        else if (first.isInt32())
        {
            number = first.getInt32();
        }

        // An unusable number is stored as -1 with a fresh time, so target returns an empty label
        // instead of going on with the previous input.
        route.input = number >= 0 && number <= 63 ? number : -1;
        route.inTime = t;
    }

    return true;
}

void HeadAmpOscBridge::handleProbe (const juce::String& address, float value, bool hasValue)
{
    if (testAddress.isEmpty() || now() - testTime > 1000.0 || !hasValue)
        return;

    // poll asks the same addresses, so its replies can fill a running probe as well.
    if (address == testAddress + "/g" && isWingGain (value))
        testGain = juce::String (value, 1);
    else if (address == testAddress + "/vph" && (value == 0.0f || value == 1.0f))
        testPhantom = value == 1.0f ? "1" : "0";
}
