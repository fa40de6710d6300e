#include "ConsoleAudioEngine.h"

#include "io/BoundedReader.h"

#include "BlockOps.h"
#include "DataFolder.h"
#include "FaderLaw.h"
#include "JackClientHost.h"
#include "JackDevice.h"
#include "JackServerProbe.h"

#include <cstdio>
#include <cstring>

namespace
{
template <typename T, size_t N> void fill (std::atomic<T> (&array)[N], T value) noexcept
{
    for (auto& a : array)
        a.store (value);
}

template <typename T, size_t N, size_t M> void fill (std::atomic<T> (&array)[N][M], T value) noexcept
{
    for (auto& row : array)
        fill (row, value);
}

const char* const noDeviceText = "No audio device";
const char* const stoppedText = "Audio device stopped";
const char* const jackTypeName = "JACK";

bool inRange (int value, int count) noexcept
{
    return value >= 0 && value < count;
}

const float defaultInputFaderGain = std::pow (10.0f, -0.3f);
const float defaultMasterFaderGain = std::pow (10.0f, -0.12f);
} // namespace

ConsoleAudioEngine::ConsoleAudioEngine (int rackWorkerCount)
    : rackWorkers (rackWorkerCount), pluginStore (KnownPluginStore::listDataFile.in (getDataFolder()))
{
    fill (talkOutputs, false);

    // The block loops at the width the sums were built for (message thread,
    // before any callback).
    blockOps::useWidth (vectorWidth::current());

    for (auto& buffer : familyScratch)
        buffer.setSize (2, defaultBlockSize);

    for (auto& buffer : channelScratch)
        buffer.setSize (2, defaultBlockSize);

    aliveToken = std::make_shared<int> (0);

    busBuffer.setSize (numBuses * 2, defaultBlockSize);
    fxBuffer.setSize (numFx * 2, defaultBlockSize);
    fxPreBuffer.setSize (numFx * 2, defaultBlockSize);
    groupBuffer.setSize (numGroups * 2, defaultBlockSize);
    matrixBuffer.setSize (numMatrices * 2, defaultBlockSize);
    directBuffer.setSize (numInputs, defaultBlockSize);
    recordBuffer.setSize (numPorts, defaultBlockSize);
    outputBuffer.setSize (numPorts, defaultBlockSize);
    monoRackBuffer.setSize (2, defaultBlockSize);
    masterBuffer.setSize (2, defaultBlockSize);
    monoBuffer.setSize (1, defaultBlockSize);
    monitorBuffer.setSize (2, defaultBlockSize);

    fill (inputFaderGain, defaultInputFaderGain);
    fill (inputMute, false);
    masterFaderGain.store (defaultMasterFaderGain);

    for (auto& rack : channelSlots)
        for (auto& slot : rack)
            slot.store (nullptr);

    for (auto& slot : masterSlots)
        slot.store (nullptr);

    for (auto& rack : rackSlots)
        for (auto& slot : rack)
            slot.store (nullptr);

    fill (rackSlotBypass, false);

    for (int i = 0; i < numInputs; ++i)
    {
        inputSource[i].store (i);
        inputStereo[i].store (false);
    }

    for (int p = 0; p < numPorts; ++p)
    {
        deviceInputMap[p].store (p);
        deviceOutputMap[p].store (p);
    }

    fill (busSendGain, 0.0f);
    fill (busSendPre, false);
    fill (groupAssignGain, 0.0f);
    fill (matrixSendDirect, 0.0f);
    fill (matrixSendGroup, 0.0f);
    fill (matrixSendBus, 0.0f);
    fill (matrixSendMaster, 0.0f);
    fill (matrixSendMono, 0.0f);
    fill (outputPatch, false);
    outputPatch[patchRows::masterL][0].store (true);
    outputPatch[patchRows::masterR][1].store (true);

    for (int m = 0; m < numMatrices; ++m)
        outputPatch[patchRows::matrix + m][m + 2].store (true);

    formatManager.addFormat (new juce::VST3PluginFormat());

    // A missing or unreadable list leaves it empty; a rescan rebuilds it.
    pluginListError = pluginStore.loadFromFile();

    startTimer (1000);
    JackClientHost::getInstance().addListener (this);
}

ConsoleAudioEngine::~ConsoleAudioEngine()
{
    stopTimer();

    // For whoever runs the console from a terminal or a soak script.
    if (const auto note = worstCallbackNote(); note.isNotEmpty())
        std::fprintf (stderr, "%s\n", note.toRawUTF8());

    aliveToken.reset();
    JackClientHost::getInstance().removeListener (this);
    deviceManager.removeChangeListener (this);
    saveDeviceSettings();
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

void ConsoleAudioEngine::pressStartStop (AudioButtonState& state, const std::function<void (const juce::String&)>& showAudioError)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (state.scanBusy || state.rackBusy)
        return;

    JackClientHost::getInstance().beginTurn();

    if (state.audioRunning)
    {
        stopAudio (state);
    }
    else
    {
        if (!callbackRegistered && !startAwaitingClient.has_value())
        {
            if (auto made = takeDeviceChoiceMade(); made.isNotEmpty())
                state.pendingDeviceState = made;

            const auto parsed = BoundedReader::parseXml (state.pendingDeviceState, BoundedReader::dataFile).element;
            const auto* choice = parsed != nullptr && parsed->hasTagName ("DEVICESETUP") ? parsed.get() : nullptr;
            const auto choiceText = choice != nullptr ? state.pendingDeviceState : juce::String();

            // A device the page opened (or is opening) while audio was off is
            // the choice when nothing was chosen after it; any other device
            // (one whose server went, one of an earlier choice) gives way to
            // the choice.
            auto* device = deviceManager.getCurrentAudioDevice();
            const auto* jack = dynamic_cast<JackDevice*> (device);
            const bool choiceIsOpen = device != nullptr && (device->isOpen() || (jack != nullptr && jack->isStarting())) &&
                                      deviceStateText() == choiceText;

            if (!choiceIsOpen)
            {
                deviceManager.closeAudioDevice();

                // JACK's devices are known once the console's client is
                // there: a server slow to let it in is waited for without
                // holding the message thread, and the start goes on then.
                auto& host = JackClientHost::getInstance();
                const bool wantsJack = choice == nullptr || (choice->getStringAttribute ("deviceType") == jackTypeName &&
                                                             (choice->getStringAttribute ("audioOutputDeviceName").isNotEmpty() ||
                                                              choice->getStringAttribute ("audioInputDeviceName").isNotEmpty() ||
                                                              choice->getStringAttribute ("audioDeviceName").isNotEmpty()));

                if (wantsJack && !host.connect() && host.isConnecting())
                {
                    startAwaitingClient = choiceText;
                    awaitingSinceMs = juce::Time::getMillisecondCounterHiRes();
                }
                else if (const auto error = openChoiceForStart (choice, choiceText); error.isNotEmpty())
                {
                    if (showAudioError != nullptr)
                        showAudioError (error);

                    return;
                }
            }

            if (!startAwaitingClient.has_value())
                registerWithDevice();
        }

        state.audioRunning = true;
        engineHold.exchange (state.muteAll);
    }

    state.buttonText = state.audioRunning ? "STOP AUDIO" : "START AUDIO";
}

juce::String ConsoleAudioEngine::openChoiceForStart (const juce::XmlElement* choice, const juce::String& choiceText)
{
    auto error = openDeviceChoice (choice);
    ownDeviceState = deviceStateText();

    // A choice of "<< none >>" both ways, or no device anywhere:
    // nothing would run under AUDIO ON.
    if (error.isEmpty() && deviceManager.getCurrentAudioDevice() == nullptr)
        error = noDeviceText;

    if (error.isNotEmpty())
    {
        deviceManager.closeAudioDevice();
        keepUnopenedChoice (choiceText, true);
    }

    return error;
}

void ConsoleAudioEngine::registerWithDevice()
{
    // The device manager's state now holds the choice.
    unopenedChoice.clear();
    silenceStopMs = 0.0;

    // What an earlier device said on its way out is no news for this one.
    takeDeviceStopReason();
    deviceManager.addChangeListener (this);
    deviceManager.addAudioCallback (this);
    callbackRegistered = true;
}

// The JACK host's news: a client a START waited for came (or did not), or
// work the server did not answer was given up.
void ConsoleAudioEngine::jackNews (const juce::String& failure)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The deactivation a silence stop left on a frozen server, given up:
    // the alert for it was given at the stop.
    const bool toldAtSilence = silenceStopMs > 0.0 && failure == JackClientHost::notAnsweringText() &&
                               juce::Time::getMillisecondCounterHiRes() - silenceStopMs < JackClientHost::giveUpMs + 3000.0;

    if (failure.isNotEmpty() && !toldAtSilence)
        setDeviceStopReason (failure);

    if (!startAwaitingClient.has_value())
        return;

    const auto choiceText = *startAwaitingClient;
    startAwaitingClient.reset();

    if (failure.isNotEmpty())
    {
        keepUnopenedChoice (choiceText, true);
        return;
    }

    // An open that ended without a client is asked again while the server
    // may answer, for as long as work unanswered would be waited for.
    auto& host = JackClientHost::getInstance();

    if (!host.connect() && host.isConnecting())
    {
        if (juce::Time::getMillisecondCounterHiRes() - awaitingSinceMs < JackClientHost::giveUpMs)
        {
            startAwaitingClient = choiceText;
            return;
        }

        keepUnopenedChoice (choiceText, true);
        setDeviceStopReason (JackClientHost::notAnsweringText());
        return;
    }

    const auto parsed = BoundedReader::parseXml (choiceText, BoundedReader::dataFile).element;
    const auto* choice = parsed != nullptr && parsed->hasTagName ("DEVICESETUP") ? parsed.get() : nullptr;

    if (const auto error = openChoiceForStart (choice, choiceText); error.isNotEmpty())
    {
        setDeviceStopReason (error);
        return;
    }

    registerWithDevice();
}

bool ConsoleAudioEngine::isAudioStarting()
{
    if (startAwaitingClient.has_value())
        return true;

    const auto* jack = dynamic_cast<JackDevice*> (deviceManager.getCurrentAudioDevice());
    return jack != nullptr && jack->isStarting();
}

bool ConsoleAudioEngine::isAudioLive()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return callbackRegistered && device != nullptr && device->isOpen() && device->isPlaying() && callbackSilenceMs() < silentAfterMs;
}

double ConsoleAudioEngine::callbackSilenceMs()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto last = lastCallbackTicks.load();

    if (!callbackRegistered || device == nullptr || !device->isOpen() || !device->isPlaying() || last == 0)
        return 0.0;

    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - last) * 1000.0;
}

juce::String ConsoleAudioEngine::deviceLossText()
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        if (const auto error = device->getLastError(); error.isNotEmpty())
            return error;

        if (callbackSilenceMs() >= silentAfterMs)
            return dynamic_cast<JackDevice*> (device) != nullptr ? JackClientHost::notAnsweringText() : juce::String (stoppedText);
    }

    return noDeviceText;
}

void ConsoleAudioEngine::stopForSilence (AudioButtonState& state)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!state.audioRunning)
        return;

    stopAudio (state);
    silenceStopMs = juce::Time::getMillisecondCounterHiRes();
}

juce::String ConsoleAudioEngine::deviceStateText() const
{
    const auto xml = deviceManager.createStateXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

juce::String ConsoleAudioEngine::takeDeviceChoiceMade()
{
    JUCE_ASSERT_MESSAGE_THREAD

    settleDevicePick();

    // The engine opens devices only from the choice it is given, so a state it
    // did not leave there is the page's.
    auto now = deviceStateText();

    if (now.isNotEmpty() && now != ownDeviceState)
    {
        ownDeviceState = now;
        return now;
    }

    if (unopenedChoice.isNotEmpty() && !unopenedTaken && now == stateUnderUnopened)
    {
        unopenedTaken = true;
        return unopenedChoice;
    }

    return {};
}

namespace
{
// A device set-up as DEVICESETUP text, as the device manager writes its state
// for a device it opened; the rate is the one asked, and the block size,
// which the manager writes only when it is not the device's own default,
// comes from the device once it opens.
juce::String deviceSetupText (const juce::String& type, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    juce::XmlElement xml ("DEVICESETUP");
    xml.setAttribute ("deviceType", type);
    xml.setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
    xml.setAttribute ("audioInputDeviceName", setup.inputDeviceName);

    if (setup.sampleRate > 0)
        xml.setAttribute ("audioDeviceRate", setup.sampleRate);

    if (!setup.useDefaultInputChannels)
        xml.setAttribute ("audioDeviceInChans", setup.inputChannels.toString (2));

    if (!setup.useDefaultOutputChannels)
        xml.setAttribute ("audioDeviceOutChans", setup.outputChannels.toString (2));

    return xml.toString();
}
} // namespace

void ConsoleAudioEngine::noteDevicePick (const juce::AudioDeviceManager::AudioDeviceSetup& asked)
{
    JUCE_ASSERT_MESSAGE_THREAD

    settleDevicePick();
    pickAsked = DevicePick{asked, deviceManager.getCurrentAudioDeviceType(), deviceStateText()};
}

void ConsoleAudioEngine::settleDevicePick()
{
    if (!pickAsked.has_value())
        return;

    const auto pick = std::move (*pickAsked);
    pickAsked.reset();

    // The device manager writes its state for a pick that opens, and leaves
    // no device and its earlier state for one that does not. "<< none >>"
    // both ways opens nothing and is written.
    const bool namesADevice = pick.setup.inputDeviceName.isNotEmpty() || pick.setup.outputDeviceName.isNotEmpty();

    if (namesADevice && deviceManager.getCurrentAudioDevice() == nullptr && deviceStateText() == pick.stateBefore)
    {
        keepUnopenedChoice (deviceSetupText (pick.type, pick.setup), false);

        // Any page choice before it is older.
        ownDeviceState = pick.stateBefore;
    }
    else
    {
        unopenedChoice.clear();
    }
}

void ConsoleAudioEngine::keepUnopenedChoice (const juce::String& choice, bool taken)
{
    unopenedChoice = choice;
    stateUnderUnopened = deviceStateText();
    unopenedTaken = taken;
}

namespace
{
// The set-up a DEVICESETUP state names, read as the device manager reads it.
juce::AudioDeviceManager::AudioDeviceSetup setupOfChoice (const juce::XmlElement& choice)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;

    if (const auto both = choice.getStringAttribute ("audioDeviceName"); both.isNotEmpty())
    {
        setup.inputDeviceName = setup.outputDeviceName = both;
    }
    else
    {
        setup.inputDeviceName = choice.getStringAttribute ("audioInputDeviceName");
        setup.outputDeviceName = choice.getStringAttribute ("audioOutputDeviceName");
    }

    setup.bufferSize = choice.getIntAttribute ("audioDeviceBufferSize", setup.bufferSize);
    setup.sampleRate = choice.getDoubleAttribute ("audioDeviceRate", setup.sampleRate);
    setup.inputChannels.parseString (choice.getStringAttribute ("audioDeviceInChans", "11"), 2);
    setup.outputChannels.parseString (choice.getStringAttribute ("audioDeviceOutChans", "11"), 2);
    setup.useDefaultInputChannels = !choice.hasAttribute ("audioDeviceInChans");
    setup.useDefaultOutputChannels = !choice.hasAttribute ("audioDeviceOutChans");
    return setup;
}

// Channels a choice names one by one that its devices lack now ("system: 16
// outputs chosen, 8 there"), else empty. Without named channels a choice takes
// whatever its device has, up to the console's ports.
juce::String missingChosenChannels (juce::AudioIODeviceType& type, const juce::AudioDeviceManager::AudioDeviceSetup& setup, int ports)
{
    const bool namesInputs = !setup.useDefaultInputChannels && setup.inputDeviceName.isNotEmpty();
    const bool namesOutputs = !setup.useDefaultOutputChannels && setup.outputDeviceName.isNotEmpty();

    if (!namesInputs && !namesOutputs)
        return {};

    // As the device manager does to learn a device's channels before it opens
    // one; a JACK device asks the console's kept client, opening none.
    std::unique_ptr<juce::AudioIODevice> probe (type.createDevice (setup.outputDeviceName, setup.inputDeviceName));

    if (probe == nullptr)
        return {}; // the open says why

    for (const auto isInput : {false, true})
    {
        if (!(isInput ? namesInputs : namesOutputs))
            continue;

        const auto& chosen = isInput ? setup.inputChannels : setup.outputChannels;
        const auto there = (isInput ? probe->getInputChannelNames() : probe->getOutputChannelNames()).size();
        int asked = 0, found = 0;

        for (int c = 0; c < ports; ++c)
            if (chosen[c])
            {
                ++asked;
                found += c < there ? 1 : 0;
            }

        // Tells how many the device has, not how many of the chosen ones it has.
        if (found < asked)
            return (isInput ? setup.inputDeviceName : setup.outputDeviceName) + ": " + juce::String (asked) +
                   (isInput ? " inputs" : " outputs") + " chosen, " + juce::String (there) + " there";
    }

    return {};
}

} // namespace

juce::String ConsoleAudioEngine::openDeviceChoice (const juce::XmlElement* state)
{
    // What the devices are now, not at the last scan: a server restarted
    // under the same name may lack a side that the old one had.
    juce::AudioIODeviceType* type = nullptr;
    const auto* choice = state != nullptr && state->hasTagName ("DEVICESETUP") ? state : nullptr;

    for (auto* t : deviceManager.getAvailableDeviceTypes())
    {
        t->scanForDevices();

        if (choice != nullptr && t->getTypeName() == choice->getStringAttribute ("deviceType"))
            type = t;
    }

    // JACK's earlier work did not answer in time: nothing of JACK's is known now.
    if ((choice == nullptr || (type != nullptr && type->getTypeName() == jackTypeName)) && !JackClientHost::getInstance().isAnswering())
        return JackClientHost::notAnsweringText();

    // No port on any JACK client: there may be no server to name.
    if (type != nullptr && type->getTypeName() == jackTypeName && type->getDeviceNames (true).isEmpty() &&
        type->getDeviceNames (false).isEmpty() && !jackServer::answers())
        return jackServer::missingText();

    if (choice == nullptr)
    {
        const auto error = deviceManager.initialiseWithFirstDevices (numPorts, numPorts);

        // The default devices start with JACK's: when nothing opened, the news
        // is the missing server, not what the ALSA device after it said.
        if ((error.isNotEmpty() || deviceManager.getCurrentAudioDevice() == nullptr) && !jackServer::answers())
            return jackServer::missingText();

        return error;
    }

    auto part = setupOfChoice (*choice);
    bool inputLacking = false, outputLacking = false;

    if (type != nullptr)
    {
        const auto lacks = [type] (const juce::String& name, bool isInput)
        { return name.isNotEmpty() && !type->getDeviceNames (isInput).contains (name, true); };

        inputLacking = lacks (part.inputDeviceName, true);
        outputLacking = lacks (part.outputDeviceName, false);

        if (inputLacking)
            part.inputDeviceName.clear();

        if (!outputLacking)
            if (auto missing = missingChosenChannels (*type, part, numPorts); missing.isNotEmpty())
                return missing;
    }

    // The device manager keeps the choice as given, so its state (the
    // engine's file) is the user's whole choice whatever opened of it.
    auto error = deviceManager.initialise (numPorts, numPorts, choice, false);

    // A missing input side stays closed and the outputs open, as they ran
    // before; the header says that no input comes. Without its outputs the
    // console is not heard: nothing opens, and the alert says which is gone.
    if (error.isNotEmpty() && inputLacking && !outputLacking && part.outputDeviceName.isNotEmpty())
        error = deviceManager.setAudioDeviceSetup (part, false);

    // The server went between the scan and the open: JUCE's text does not say which.
    if (error == "No JACK client running")
        return jackServer::missingText();

    return error;
}

void ConsoleAudioEngine::stopAudio (AudioButtonState& state)
{
    startAwaitingClient.reset();
    talkActive.exchange (false);
    engineHold.exchange (true);
    deviceManager.removeAudioCallback (this);
    deviceManager.removeChangeListener (this);
    deviceManager.closeAudioDevice();
    callbackRegistered = false;
    state.audioRunning = false;
    state.buttonText = "START AUDIO";
}

void ConsoleAudioEngine::stopAfterDeviceStopped (AudioButtonState& state)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (state.audioRunning)
        stopAudio (state);
}

juce::String ConsoleAudioEngine::takeDeviceStopReason()
{
    const juce::SpinLock::ScopedLockType lock (deviceStopLock);
    auto reason = deviceStopReason;
    deviceStopReason.clear();
    return reason;
}

void ConsoleAudioEngine::audioDeviceError (const juce::String& message)
{
    setDeviceStopReason (message.isNotEmpty() ? message : juce::String (stoppedText));
}

void ConsoleAudioEngine::setDeviceStopReason (const juce::String& reason)
{
    const juce::SpinLock::ScopedLockType lock (deviceStopLock);
    deviceStopReason = reason;
}

bool ConsoleAudioEngine::deviceTakesNoInput()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->getActiveInputChannels().isZero();
}

juce::String ConsoleAudioEngine::deviceStatusText()
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return noDeviceText;

    const auto separator = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    return device->getTypeName() + separator + device->getName() + separator + juce::String (device->getCurrentSampleRate() / 1000.0, 1) +
           " kHz" + separator + juce::String (device->getCurrentBufferSizeSamples()) + " samples";
}

void ConsoleAudioEngine::saveDeviceSettings()
{
    settleDevicePick();
    auto text = deviceStateText();

    if (unopenedChoice.isNotEmpty() && text == stateUnderUnopened)
        text = unopenedChoice;

    if (text.isEmpty())
        return;

    // A failed write keeps the previous file; nothing reads it back at start-up.
    replaceFileAtomically (deviceSettingsDataFile.in (getDataFolder()), text);
}

juce::var ConsoleAudioEngine::loadStats()
{
    auto* result = new juce::DynamicObject();
    result->setProperty ("peak", loadPeak.exchange (0.0));
    result->setProperty ("overruns", (juce::int64)loadOverruns.load());
    result->setProperty ("peakMax", loadPeakMax.load());
    auto* device = deviceManager.getCurrentAudioDevice();
    result->setProperty ("driverXruns", device != nullptr ? device->getXRunCount() : -1);
    result->setProperty ("workers", rackWorkers.getNumStarted());
    result->setProperty ("parallel", parallelRacks);
    return juce::var (result);
}

juce::String ConsoleAudioEngine::rackSchedulingNote() const
{
    const auto f = rackWorkers.getFollowing();
    const auto workers = rackWorkers.getNumStarted();

    if (f.count == 0 || workers == 0)
        return {};

    auto describe = [] (ThreadScheduling::Setting s)
    {
        return s.isRealtime() ? juce::String (ThreadScheduling::policyName (s.policy)) + " " + juce::String (s.priority)
                              : juce::String (ThreadScheduling::policyName (s.policy));
    };

    const juce::String prefix = "VELK audio: " + juce::String (workers) + " rack worker" + (workers == 1 ? "" : "s");

    if (!f.caller.isRealtime())
        return prefix + " run as normal threads: the audio thread is not realtime (" + describe (f.caller) + ")";

    if (f.error != 0)
        return prefix + " run as normal threads (" + describe (f.workers) + "): realtime refused (" +
               juce::String (std::strerror (f.error)) + ") while the audio thread is " + describe (f.caller) +
               "; blocks may drop out under load. A realtime priority limit for this user (rtprio) lifts this.";

    return prefix + " run realtime (" + describe (f.workers) + "), the audio thread " + describe (f.caller);
}

juce::String ConsoleAudioEngine::worstCallbackNote() const
{
    const auto worst = loadWorstSeconds.load();

    if (worst <= 0.0)
        return {};

    const auto blockMs = 1000.0 * (double)blockSize.load() / juce::jmax (1.0, sampleRate.load());
    return "VELK audio: worst callback " + juce::String (worst * 1000.0, 3) + " ms (block " + juce::String (blockMs, 3) + " ms), " +
           juce::String ((juce::int64)loadOverruns.load()) + " callbacks over the block time";
}

void ConsoleAudioEngine::prepareForDevice (double rate, int bufferSize, const juce::BigInteger& activeInputs,
                                           const juce::BigInteger& activeOutputs)
{
    sampleRate.exchange (rate);
    const auto samples = juce::jmax (1, bufferSize);
    blockSize.exchange (samples);

    // The buffers the sums read and write, in the order the callback uses them.
    std::vector<MixBufferArena::Use> uses{{&recordBuffer, numPorts}};

    for (auto& buffer : channelScratch)
        uses.push_back ({&buffer, 2});

    for (const auto& use : std::initializer_list<MixBufferArena::Use>{{&directBuffer, numInputs},
                                                                      {&busBuffer, numBuses * 2},
                                                                      {&groupBuffer, numGroups * 2},
                                                                      {&fxBuffer, numFx * 2},
                                                                      {&fxPreBuffer, numFx * 2},
                                                                      {&matrixBuffer, numMatrices * 2},
                                                                      {&masterBuffer, 2},
                                                                      {&monoBuffer, 1},
                                                                      {&monitorBuffer, 2},
                                                                      {&outputBuffer, numPorts},
                                                                      {&monoRackBuffer, 2},
                                                                      {&pcPlaybackBuffer, 2}})
        uses.push_back (use);

    for (auto& buffer : familyScratch)
        uses.push_back ({&buffer, 2});

    mixArena.prepare (uses, samples);

    mixState.prepare (rate);

    auto rebuild = [] (std::atomic<int32_t> (&map)[numPorts], const juce::BigInteger& active)
    {
        for (auto& entry : map)
            entry.exchange (-1);

        const auto end = juce::jmin (numPorts, active.getHighestBit() + 1);
        int next = 0;

        for (int p = 0; p < end; ++p)
            if (active[p])
                map[p].exchange (next++);
    };

    rebuild (deviceInputMap, activeInputs);
    rebuild (deviceOutputMap, activeOutputs);
}

template <typename Function> void ConsoleAudioEngine::forEachInstance (Function&& function)
{
    for (auto& slot : masterSlots)
        if (auto instance = slot.load())
            function (*instance);

    for (auto& rack : channelSlots)
        for (auto& slot : rack)
            if (auto instance = slot.load())
                function (*instance);

    for (auto& rack : rackSlots)
        for (auto& slot : rack)
            if (auto instance = slot.load())
                function (*instance);
}

void ConsoleAudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    prepareForDevice (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(), device->getActiveInputChannels(),
                      device->getActiveOutputChannels());
    rackWorkers.followCallerNext();
    // Its first block is still to come: the silence counts from here.
    lastCallbackTicks.store (juce::Time::getHighResolutionTicks());

    const auto rate = sampleRate.load();
    const auto samples = (int)blockSize.load();
    forEachInstance ([rate, samples] (juce::AudioPluginInstance& instance) { instance.prepareToPlay (rate, samples); });
}

void ConsoleAudioEngine::audioDeviceStopped()
{
    mixState.clearMeters();
    forEachInstance ([] (juce::AudioPluginInstance& instance) { instance.releaseResources(); });
}

void ConsoleAudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveDeviceSettings();
}

void ConsoleAudioEngine::timerCallback()
{
    completeSlotSwapFromTimer();
    purgeRetiredInstances();

    // Once for each device start, where whoever started the console sees it.
    if (const auto following = rackWorkers.getFollowing(); following.count != notedFollowing)
    {
        notedFollowing = following.count;

        if (const auto note = rackSchedulingNote(); note.isNotEmpty())
            std::fprintf (stderr, "%s\n", note.toRawUTF8());
    }
}

void ConsoleAudioEngine::setInputFader (int input, float faderPosition, bool mute)
{
    if (!inRange (input, numInputs))
        return;

    inputFaderGain[input].exchange (faderPositionToGain (faderPosition));
    inputMute[input].exchange (mute);
}

void ConsoleAudioEngine::setMasterFader (float faderPosition)
{
    masterFaderGain.exchange (faderPositionToGain (faderPosition));
}

void ConsoleAudioEngine::setGroupAssign (int input, int group, float db)
{
    if (inRange (input, numInputs) && inRange (group, numGroups))
        groupAssignGain[input][group].exchange (levelRuleGain (db));
}

void ConsoleAudioEngine::setBusSend (int input, int bus, float db, bool pre)
{
    if (!inRange (input, numInputs) || !inRange (bus, numBuses))
        return;

    busSendGain[input][bus].exchange (levelRuleGain (db));
    busSendPre[input][bus].exchange (pre);
}

void ConsoleAudioEngine::setMatrixSend (const juce::String& kind, int index, int matrix, float db)
{
    if (!inRange (matrix, numMatrices))
        return;

    const auto gain = levelRuleGain (db);

    if (kind == "direct" && inRange (index, numInputs))
        matrixSendDirect[index][matrix].exchange (gain);
    else if (kind == "group" && inRange (index, numGroups))
        matrixSendGroup[index][matrix].exchange (gain);
    else if (kind == "bus" && inRange (index, numBuses))
        matrixSendBus[index][matrix].exchange (gain);
    else if (kind == "master")
        matrixSendMaster[matrix].exchange (gain);
    else if (kind == "mono")
        matrixSendMono[matrix].exchange (gain);
}

void ConsoleAudioEngine::setOutputPatch (const juce::String& sourceName, int number, int output, bool on)
{
    if (!inRange (output, numPorts))
        return;

    const auto row = patchSourceIndex (sourceName, number);

    if (row >= 0)
        outputPatch[row][output].exchange (on);
}

void ConsoleAudioEngine::clearOutputPatch (int output)
{
    if (!inRange (output, numPorts))
        return;

    for (auto& row : outputPatch)
        row[output].exchange (false);
}

bool ConsoleAudioEngine::setRackSlotBypass (const juce::String& kind, int index, int slot, bool on)
{
    const auto rack = rackIndexForStrip (kind, index);

    if (rack < 0 || !inRange (slot, numSlots))
        return false;

    rackSlotBypass[rack][slot].exchange (on);
    return true;
}
