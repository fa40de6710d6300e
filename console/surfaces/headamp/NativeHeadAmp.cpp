/*
 * Adds MIDI stageboxes beside the OSC bridge and puts the lease in front of writes. configure
 * chooses the route: a stagebox protocol opens a MIDI output, anything else goes to
 * HeadAmpOscBridge. configureDual adds a second NativeHeadAmp, the cascade, which serves inputs
 * from 16 up. Controller messages from a box arrive on the MIDI thread and wait in atomic pending
 * slots until takePendingRx collects them.
 */
#include "NativeHeadAmp.h"

#include "headamp/StageboxHeadAmpMessage.h"

#include <cmath>

namespace
{
constexpr int modeNone = 0, modeDl16 = 1, modeDl32Usb17 = 2, modeDl48 = 3;
constexpr double outputCheckMs = 2000.0;

juce::String readText (const juce::var& config, const char* key)
{
    return config.getProperty (key, juce::String()).toString();
}
} // namespace

NativeHeadAmp::NativeHeadAmp (MidiDeviceLayer& midiDevices) : midi (&midiDevices)
{
    // -1 means nothing received; 0 cannot, as it is a real value for both gain and phantom.
    for (auto& value : pendingGain)
        value.store (-1);

    for (auto& value : pendingPhantom)
        value.store (-1);
}

NativeHeadAmp::~NativeHeadAmp()
{
    // The reply input first: once it is gone no MIDI callback can reach us.
    closeReplyInput();
    midiOutput.reset();
    cascade.reset();
}

bool NativeHeadAmp::isStageboxProtocol (const juce::String& protocol)
{
    return protocol == "dl16-midi" || protocol == "dl48-midi" || protocol == "dl32-usb17-midi";
}

bool NativeHeadAmp::isMidiStagebox() const
{
    return isStageboxProtocol (midiProtocol);
}

void NativeHeadAmp::clearOwnPending()
{
    for (auto& value : pendingGain)
        value.store (-1);

    for (auto& value : pendingPhantom)
        value.store (-1);
}

void NativeHeadAmp::clearPending()
{
    clearOwnPending();

    if (cascade != nullptr)
        cascade->clearPending();
}

void NativeHeadAmp::closeReplyInput()
{
    if (replyInput != nullptr)
        replyInput->stop();

    replyInput.reset();
}

bool NativeHeadAmp::configure (const juce::String& protocol, const juce::String& host, const juce::String& bank)
{
    // While a lease is active, expired or not, the link stays as it is, so the holder's writes
    // cannot be redirected.
    if (lease.isActive())
        return false;

    cascade.reset();

    // The reply input goes before the mode and pending values change, so the
    // MIDI thread never sees a half-made configuration.
    closeReplyInput();
    replyInputId = {};
    clearOwnPending();

    midiOutput.reset();
    lastOutputCheck = 0;

    midiProtocol = protocol;
    midiHost = host;
    // The MIDI callback reads this atomic number instead of midiProtocol, a string that must not
    // be read on one thread while another changes it.
    unitMode.store (protocol == "dl32-usb17-midi" ? modeDl32Usb17
                    : protocol == "dl16-midi"     ? modeDl16
                    : protocol == "dl48-midi"     ? modeDl48
                                                  : modeNone);

    if (isMidiStagebox())
    {
        midiOutput = midi->openOutput (host);
        return midiOutput != nullptr;
    }

    return HeadAmpOscBridge::configure (protocol, host, bank);
}

bool NativeHeadAmp::configureDual (const juce::String& s16Output, const juce::String& s16Input, const juce::String& dl32Output,
                                   const juce::String& dl32Input)
{
    // Both units on one port would send every write to the wrong box too.
    if (s16Output.isEmpty() || dl32Output.isEmpty() || s16Output == dl32Output || (s16Input.isNotEmpty() && s16Input == dl32Input) ||
        lease.isActive())
        return false;

    // This unit comes first, because configure drops an existing cascade. The lease is ruled out
    // above since a false result here does not stop the steps below.
    const bool ok1 = configure ("dl16-midi", s16Output, "USB");

    cascade = std::make_unique<NativeHeadAmp> (*midi);
    // Asks this object's clock on each call, so a later setClock here reaches the second unit too.
    cascade->setClock ([this] { return now(); });
    const bool ok2 = cascade->configure ("dl32-usb17-midi", dl32Output, "USB");

    const bool ok3 = openMidiInput (s16Input);
    const bool ok4 = cascade->openMidiInput (dl32Input);

    // A false result undoes nothing: if only the second input fails to open, both outputs and the
    // first input stay in use.
    return ok1 && ok2 && ok3 && ok4;
}

bool NativeHeadAmp::openMidiInput (const juce::String& inputId)
{
    closeReplyInput();
    clearOwnPending();
    // Kept even when opening fails, so getConfig still reports the chosen input.
    replyInputId = inputId;

    // No input chosen is a valid setup: writes work, but nothing is received.
    if (inputId.isEmpty())
        return true;

    if (!isMidiStagebox())
        return false;

    replyInput = midi->openInput (inputId, *this);

    if (replyInput == nullptr)
        return false;

    replyInput->start();
    return true;
}

juce::String NativeHeadAmp::stageboxLabel (int input) const
{
    // Numbering depends on the protocol. With "dl48-midi" inputs 0..31 are DL32/1..32 and 32..47
    // are DL16/1..16; with "dl32-usb17-midi" input 16 is DL32/1 and inputs below 16 have no label.
    if (midiProtocol == "dl16-midi")
        return input >= 0 && input <= 15 ? "DL16/" + juce::String (input + 1) : juce::String();

    if (midiProtocol == "dl48-midi")
    {
        if (input >= 0 && input <= 31)
            return "DL32/" + juce::String (input + 1);

        return input >= 32 && input <= 47 ? "DL16/" + juce::String (input - 31) : juce::String();
    }

    if (midiProtocol == "dl32-usb17-midi")
        return input >= 16 && input <= 47 ? "DL32/" + juce::String (input - 15) : juce::String();

    return {};
}

juce::String NativeHeadAmp::target (int input)
{
    // The input is passed on without renumbering, as the cascade's own protocol starts at 16.
    if (cascade != nullptr && input > 15)
        return cascade->target (input);

    if (!isMidiStagebox())
        return HeadAmpOscBridge::target (input);

    return stageboxLabel (input);
}

bool NativeHeadAmp::hasInput (int input)
{
    if (input < 0 || input >= numInputs)
        return false;

    auto* unit = this;

    while (unit->cascade != nullptr && input > 15)
        unit = unit->cascade.get();

    // Turns false once writeStagebox has dropped the output of a vanished device.
    return unit->isMidiStagebox() && unit->midiOutput != nullptr && unit->stageboxLabel (input).isNotEmpty();
}

bool NativeHeadAmp::setHeadAmp (int input, float gainDb, bool phantomOn, bool sendGain, bool sendPhantom)
{
    // Asked before the cascade is chosen, so this unit's lease governs writes to both boxes.
    if (!lease.allowsWrite (now()))
        return false;

    if (cascade != nullptr && input >= 16)
        return cascade->setHeadAmp (input, gainDb, phantomOn, sendGain, sendPhantom);

    if (!isMidiStagebox())
        return HeadAmpOscBridge::setHeadAmp (input, gainDb, phantomOn, sendGain, sendPhantom);

    return writeStagebox (input, gainDb, phantomOn, sendGain, sendPhantom);
}

bool NativeHeadAmp::writeStagebox (int input, float gainDb, bool phantomOn, bool sendGain, bool sendPhantom)
{
    if (midiOutput == nullptr || stageboxLabel (input).isEmpty())
        return false;

    // A gain outside the range is refused here, not limited as in the OSC bridge, and the phantom
    // state of the same call is not sent either.
    if (sendGain && (!std::isfinite (gainDb) || gainDb < stagebox::minGainDb || gainDb > stagebox::maxGainDb))
        return false;

    // A vanished device is noticed on a write, at most every 2 s per unit;
    // the unit then stays without output until it is configured again.
    const auto t = now();

    if (t - lastOutputCheck >= outputCheckMs)
    {
        lastOutputCheck = t;

        if (!MidiDeviceLayer::containsIdentifier (midi->getOutputs(), midiHost))
        {
            midiOutput.reset();
            return false;
        }
    }

    const bool usb17 = midiProtocol == "dl32-usb17-midi";
    // Messages count from zero within the box: input 16 on "dl32-usb17-midi" is unit input 0 of
    // 32.
    const int unitInput = usb17 ? input - 16 : input;
    const int limit = usb17 ? 32 : (midiProtocol == "dl48-midi" ? 48 : 16);

    if (sendGain)
        if (auto message = stageboxHeadAmpMessage (unitInput, limit, false, gainDb))
            midiOutput->sendMessageNow (*message);

    if (sendPhantom)
        if (auto message = stageboxHeadAmpMessage (unitInput, limit, true, phantomOn ? 1.0 : 0.0))
            midiOutput->sendMessageNow (*message);

    return true;
}

void NativeHeadAmp::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (!message.isController())
        return;

    // Runs on the MIDI thread and touches only atomics: the mode and the pending slots.
    const int mode = unitMode.load();
    const int channel = message.getChannel();

    // Each channel carries 16 inputs, so the three modes use one, two and three channels.
    if (mode == modeNone || channel < 1 || channel > (mode == modeDl16 ? 1 : mode == modeDl32Usb17 ? 2 : 3))
        return;

    const int controller = message.getControllerNumber();
    const int value = message.getControllerValue();
    // In the mode starting at input 16, channel 2 gives 16 + 16 = 32, so its fourth gain
    // controller fills slot 35. The highest slot in the two larger modes is 32 + 15 = 47, the last
    // one.
    const int offset = 16 * (channel - 1) + (mode == modeDl32Usb17 ? 16 : 0);

    if (controller >= stagebox::phantomController && controller <= stagebox::phantomController + 15)
    {
        // Values other than 0 and 127 are ignored. A newer value replaces one not yet collected.
        if (value == 127 || value == 0)
            pendingPhantom[(size_t)(controller - stagebox::phantomController + offset)].exchange (value == 127 ? 1 : 0);
    }
    else if (controller >= stagebox::gainController && controller <= stagebox::gainController + 15)
    {
        if (value <= 19)
            pendingGain[(size_t)(controller - stagebox::gainController + offset)].exchange (value);
    }
}

std::pair<int, int> NativeHeadAmp::takePendingRx (int input)
{
    auto* unit = this;

    while (input >= 16 && unit->cascade != nullptr)
        unit = unit->cascade.get();

    if (input < 0 || input >= numInputs)
        return {-1, -1};

    // exchange reads and empties a slot in one step, so each value is handed out once and one
    // arriving meanwhile is not wiped out.
    return {unit->pendingGain[(size_t)input].exchange (-1), unit->pendingPhantom[(size_t)input].exchange (-1)};
}

bool NativeHeadAmp::testWing (int input)
{
    if (isMidiStagebox())
        return false;

    return HeadAmpOscBridge::testWing (input);
}

void NativeHeadAmp::queryUsbRouting (int usbIndex)
{
    if (!isMidiStagebox())
        HeadAmpOscBridge::queryUsbRouting (usbIndex);
}

juce::var NativeHeadAmp::status()
{
    auto result = HeadAmpOscBridge::status();

    if (isMidiStagebox())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("protocol", midiProtocol);
        object->setProperty ("host", midiHost);
        object->setProperty ("aes50", "USB");
        object->setProperty ("connected", midiOutput != nullptr);
        object->setProperty ("port", 0);
        result = juce::var (object);
    }

    auto* object = result.getDynamicObject();

    if (cascade != nullptr)
    {
        const auto second = cascade->status();
        // Replaces the first box's protocol so that restoreConfig takes the dual path; "host"
        // stays the first box's output, and the second box gets keys of its own.
        object->setProperty ("protocol", dual);
        object->setProperty ("dl32Host", second["host"]);
        object->setProperty ("dl32Input", cascade->replyInputId);
        object->setProperty ("dl32Connected", second["connected"]);
        object->setProperty ("s16Rx", replyInput != nullptr);
        object->setProperty ("dl32Rx", cascade->replyInput != nullptr);
    }

    object->setProperty ("haOwner", lease.isActive() ? "PC 2" : "PC 1");
    // juce::var has no unsigned 64-bit type, hence the cast.
    object->setProperty ("haGeneration", (juce::int64)lease.getGeneration());
    return result;
}

juce::var NativeHeadAmp::getConfig()
{
    auto config = status();
    auto* object = config.getDynamicObject();
    object->setProperty ("midiInput", replyInputId);
    // Ownership and generation describe the running lease, and restoreConfig does not read them.
    object->removeProperty ("haOwner");
    object->removeProperty ("haGeneration");
    return config;
}

bool NativeHeadAmp::restoreConfig (const juce::var& config)
{
    const auto protocol = readText (config, "protocol");

    if (protocol == dual)
        return configureDual (readText (config, "host"), readText (config, "midiInput"), readText (config, "dl32Host"),
                              readText (config, "dl32Input"));

    const bool ok = configure (protocol, readText (config, "host"), readText (config, "aes50"));

    if (isMidiStagebox())
    {
        // Must follow configure, which clears the input id and sets the protocol openMidiInput
        // checks. It runs even if the output failed, so the chosen input is not forgotten.
        const bool inputOk = openMidiInput (readText (config, "midiInput"));
        return inputOk && ok;
    }

    return ok;
}
