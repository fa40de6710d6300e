// Against the real JACK server that scripts/test.sh starts (48 x 48, 48 kHz,
// 512 frames, JACK_DEFAULT_SERVER exported).

#include "ConsoleAudioEngine.h"
#include "DataFolder.h"
#include "JackChurn.h"
#include "JackClientHost.h"
#include "JackServerProbe.h"
#include "JackToneClient.h"
#include "OwnJackServer.h"
#include "TestSkip.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
struct Errors
{
    juce::StringArray texts;
    std::function<void (const juce::String&)> reporter()
    {
        return [this] (const juce::String& t) { texts.add (t); };
    }
};

int countBits (const juce::BigInteger& bits)
{
    return bits.countNumberOfSetBits();
}

// The device's active channels once they are as many as asked (5 s at most).
::testing::AssertionResult runsChannels (juce::AudioIODevice& device, int inputs, int outputs)
{
    if (velktest::pumpUntil (
            [&] { return countBits (device.getActiveInputChannels()) == inputs && countBits (device.getActiveOutputChannels()) == outputs; },
            5000))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << countBits (device.getActiveInputChannels()) << " in, "
                                         << countBits (device.getActiveOutputChannels()) << " out";
}

class EngineDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
            VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";
    }

    bool start()
    {
        engine->pressStartStop (state, errors.reporter());
        return state.audioRunning;
    }

    bool waitForCallbacks()
    {
        engine->loadStats();
        return velktest::pumpUntil ([this] { return (double)engine->loadStats()["peakMax"] > 0.0; }, 5000);
    }

    std::shared_ptr<ConsoleAudioEngine> engine = std::make_shared<ConsoleAudioEngine>();
    ConsoleAudioEngine::AudioButtonState state;
    Errors errors;
};
} // namespace

TEST_F (EngineDevice, startOpensJackWithAllPortsAndStopClosesIt)
{
    ASSERT_TRUE (start()) << errors.texts.joinIntoString ("\n").toStdString();
    EXPECT_TRUE (errors.texts.isEmpty());
    EXPECT_EQ (state.buttonText, "STOP AUDIO");
    EXPECT_TRUE (engine->isCallbackRegistered());

    auto* device = engine->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_TRUE (velktest::pumpUntil (
        [device] { return countBits (device->getActiveInputChannels()) == 48 && countBits (device->getActiveOutputChannels()) == 48; },
        5000));
    EXPECT_TRUE (waitForCallbacks());

    EXPECT_EQ (engine->sampleRate.load(), 48000.0);
    EXPECT_EQ (engine->blockSize.load(), 512);
    EXPECT_EQ (engine->deviceInputMap[47].load(), 47);
    EXPECT_EQ (engine->deviceOutputMap[47].load(), 47);

    // Patchbays list the console's ports under the program's name.
    bool listed = false;
    const auto ports = juce::StringArray::fromLines (velktest::runTool ({"jack_lsp"}, &listed));
    ASSERT_TRUE (listed);
    EXPECT_TRUE (ports.contains ("VELK KORVAN:in_1")) << ports.joinIntoString ("\n");
    EXPECT_TRUE (ports.contains ("VELK KORVAN:out_48")) << ports.joinIntoString ("\n");
    EXPECT_FALSE (ports.joinIntoString ("\n").contains ("JUCEJack")) << ports.joinIntoString ("\n");

    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    EXPECT_EQ (engine->deviceStatusText(), "JACK" + dot + device->getName() + dot + "48.0 kHz" + dot + "512 samples");

    engine->talkActive = true;
    engine->pressStartStop (state, errors.reporter());
    EXPECT_FALSE (state.audioRunning);
    EXPECT_EQ (state.buttonText, "START AUDIO");
    EXPECT_FALSE (engine->isCallbackRegistered());
    EXPECT_TRUE (engine->engineHold.load());
    EXPECT_FALSE (engine->talkActive.load());
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine->deviceStatusText(), "No audio device");
    EXPECT_EQ (engine->mixState.masterMeterL.load(), 0.0f);
}

TEST_F (EngineDevice, startTakesMuteAllIntoTheHold)
{
    for (bool muteAll : {true, false})
    {
        state.muteAll = muteAll;
        ASSERT_TRUE (start());
        EXPECT_EQ (engine->engineHold.load(), muteAll);
        engine->pressStartStop (state, errors.reporter());
        ASSERT_FALSE (state.audioRunning);
        EXPECT_TRUE (engine->engineHold.load());
    }
}

TEST_F (EngineDevice, startNamingAMissingDeviceReportsAndStaysOff)
{
    state.pendingDeviceState =
        R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="no-such-device" audioInputDeviceName="no-such-device"/>)";
    state.buttonText = "unchanged";
    EXPECT_FALSE (start());
    ASSERT_EQ (errors.texts.size(), 1);
    EXPECT_TRUE (errors.texts[0].contains ("no-such-device")) << errors.texts[0];
    EXPECT_EQ (state.buttonText, "unchanged");
    EXPECT_FALSE (engine->isCallbackRegistered());
}

TEST_F (EngineDevice, aChoiceOfNoDeviceStartsNothing)
{
    // The device page's "<< none >>" both ways: AUDIO ON would run nothing.
    state.pendingDeviceState = R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="" audioInputDeviceName=""/>)";
    EXPECT_FALSE (start());
    EXPECT_EQ (errors.texts.joinIntoString ("\n"), "No audio device");
    EXPECT_EQ (state.buttonText, "START AUDIO");
    EXPECT_FALSE (engine->isCallbackRegistered());
}

TEST_F (EngineDevice, unparsableDeviceStateOpensTheDefaultDevice)
{
    state.pendingDeviceState = "<DEVICESETUP";
    ASSERT_TRUE (start()) << errors.texts.joinIntoString ("\n").toStdString();
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDeviceType(), "JACK");
}

TEST_F (EngineDevice, busyScanOrRackIgnoresTheButton)
{
    state.scanBusy = true;
    EXPECT_FALSE (start());
    state.scanBusy = false;
    state.rackBusy = true;
    EXPECT_FALSE (start());
    EXPECT_EQ (state.buttonText, "START AUDIO");
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (errors.texts.isEmpty());
}

TEST_F (EngineDevice, deviceSettingsAreSavedWhenTheEngineGoes)
{
    // The default device is no explicit set-up: nothing to save.
    ASSERT_TRUE (start());
    const auto name = engine->getDeviceManager().getCurrentAudioDevice()->getName();
    engine->pressStartStop (state, errors.reporter());
    engine->saveDeviceSettings();
    EXPECT_FALSE (getDataFolder().getChildFile ("audio-device.xml").exists());

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", name);
    setup.setAttribute ("audioInputDeviceName", name);
    state.pendingDeviceState = setup.toString();
    ASSERT_TRUE (start());
    engine.reset();
    const auto xml = juce::parseXML (getDataFolder().getChildFile ("audio-device.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (xml->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), name);
}

TEST_F (EngineDevice, startWithADeviceAlreadyOpenOnlyRegisters)
{
    auto& manager = engine->getDeviceManager();
    ASSERT_EQ (manager.initialise (2, 2, nullptr, true), "");
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);

    ASSERT_TRUE (start());
    EXPECT_EQ (manager.getCurrentAudioDevice(), device);
    EXPECT_TRUE (waitForCallbacks());
}

// A server of the test's own, killed while its device is open with audio off
// (as the device page leaves it): START AUDIO then opens a device on the new
// server instead of registering with the dead one.
TEST (EngineDeviceServerGone, startAudioReplacesADeviceWhoseServerWentAway)
{
    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    auto engine = std::make_shared<ConsoleAudioEngine>();
    auto& manager = engine->getDeviceManager();
    ASSERT_EQ (manager.initialise (2, 2, nullptr, true), "");
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->isOpen());

    const auto opened = JackClientHost::getNumClientsOpened();
    server.killHard();
    ASSERT_TRUE (velktest::pumpUntil ([device] { return !device->isOpen(); }, 10000)) << "the device still reads as open";
    ASSERT_TRUE (velktest::syncMessages());
    EXPECT_EQ (engine->takeDeviceStopReason(), "") << "the engine was not registered: nothing to tell";

    ASSERT_EQ (server.start(), "");
    ConsoleAudioEngine::AudioButtonState state;
    Errors errors;
    engine->pressStartStop (state, errors.reporter());
    ASSERT_TRUE (state.audioRunning) << errors.texts.joinIntoString ("\n").toStdString();
    EXPECT_EQ (JackClientHost::getNumClientsOpened(), opened + 1) << "one new client for the new server";
    EXPECT_TRUE (velktest::pumpUntil ([&] { return (double)engine->loadStats()["peakMax"] > 0.0; }, 10000)) << "no callbacks";
    engine->pressStartStop (state, errors.reporter());
    EXPECT_FALSE (state.audioRunning);
}

// The device page's choice, made with audio off (after a recalled session's
// choice or none), whose server is killed and started again under the same
// name: START AUDIO opens that choice when the new server has it, and what a
// save writes opens the same ports at the next start. When the new server
// lacks it, the alert says so and nothing opens: neither the session's
// choice the page replaced nor the default devices.
namespace
{
struct ChoiceAfterServerLoss
{
    const char* name;
    const char* output;   // the page's output device; input "<< none >>"
    bool onOldServerOnly; // the output is a client that dies with the old server
    bool recalledBefore;  // a recalled session chose JACK system both ways before the page
    int inputs, outputs;  // what START AUDIO opens after the loss; -1 for nothing
};

void PrintTo (const ChoiceAfterServerLoss& c, std::ostream* os)
{
    *os << c.name;
}

class EngineDeviceChoice : public ::testing::TestWithParam<ChoiceAfterServerLoss>
{
};

const ChoiceAfterServerLoss choicesAfterServerLoss[] = {
    {"outputOnlyOpensAgain", "system", false, false, 0, 48},
    {"outputOnlyOpensAgainOverTheRecalledChoice", "system", false, true, 0, 48},
    {"goneWithTheServerOpensNoDefault", "velk-tone", true, false, -1, -1},
    {"goneWithTheServerOpensNotTheRecalledChoice", "velk-tone", true, true, -1, -1},
};
} // namespace

TEST_P (EngineDeviceChoice, startAudioAfterAServerLossOpensThePagesChoiceOrNothing)
{
    const auto& c = GetParam();
    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    auto other = c.onOldServerOnly ? std::make_unique<velktest::JackToneClient>() : nullptr;
    ASSERT_TRUE (other == nullptr || other->isOpen());

    auto engine = std::make_shared<ConsoleAudioEngine>();
    auto& manager = engine->getDeviceManager();
    ConsoleAudioEngine::AudioButtonState state;
    Errors errors;

    if (c.recalledBefore)
        state.pendingDeviceState = R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>)";

    // START AUDIO, STOP AUDIO, then the page: output only, as its selector sets it.
    engine->pressStartStop (state, errors.reporter());
    ASSERT_TRUE (state.audioRunning) << errors.texts.joinIntoString ("\n").toStdString();
    engine->pressStartStop (state, errors.reporter());
    ASSERT_FALSE (state.audioRunning);
    manager.getCurrentDeviceTypeObject()->scanForDevices();
    auto choice = manager.getAudioDeviceSetup();
    choice.outputDeviceName = c.output;
    choice.inputDeviceName = {};
    choice.useDefaultOutputChannels = true;
    ASSERT_EQ (manager.setAudioDeviceSetup (choice, true), "");
    auto* chosen = manager.getCurrentAudioDevice();
    ASSERT_NE (chosen, nullptr);
    ASSERT_TRUE (velktest::pumpUntil ([chosen] { return chosen->isOpen(); }, 10000));
    const auto pageChoice = manager.createStateXml()->toString();

    server.killHard();
    ASSERT_TRUE (velktest::pumpUntil ([chosen] { return !chosen->isOpen(); }, 10000)) << "the device still reads as open";
    other.reset();
    ASSERT_EQ (server.start(), "");

    engine->pressStartStop (state, errors.reporter());
    EXPECT_EQ (state.pendingDeviceState, pageChoice) << "the page's choice is the one a save writes";

    if (c.outputs < 0)
    {
        EXPECT_FALSE (state.audioRunning);
        EXPECT_EQ (errors.texts.joinIntoString ("\n"), juce::String ("No such device: ") + c.output);
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (server.consolePorts().isEmpty()) << server.consolePorts().joinIntoString ("\n").toStdString();
        EXPECT_FALSE (engine->isCallbackRegistered());

        // Again: the same, and the choice still stands.
        engine->pressStartStop (state, errors.reporter());
        EXPECT_FALSE (state.audioRunning);
        EXPECT_EQ (errors.texts.size(), 2);
        EXPECT_EQ (state.pendingDeviceState, pageChoice);
        const auto kept = manager.createStateXml();
        ASSERT_NE (kept, nullptr);
        EXPECT_EQ (kept->getStringAttribute ("audioOutputDeviceName"), c.output);
        return;
    }

    ASSERT_TRUE (state.audioRunning) << errors.texts.joinIntoString ("\n").toStdString();
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (runsChannels (*device, c.inputs, c.outputs));
    const auto ran = server.consolePorts();
    ASSERT_FALSE (ran.isEmpty());

    // The engine's own file when it goes holds the same choice.
    engine.reset();
    const auto file = juce::parseXML (getDataFolder().getChildFile ("audio-device.xml"));
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (file->getStringAttribute ("audioOutputDeviceName"), c.output);
    EXPECT_EQ (file->getStringAttribute ("audioInputDeviceName"), "");

    // The next start, from what a save writes.
    engine = std::make_shared<ConsoleAudioEngine>();
    const auto saved = state.pendingDeviceState;
    state = {};
    state.pendingDeviceState = saved;
    engine->pressStartStop (state, errors.reporter());
    ASSERT_TRUE (state.audioRunning) << errors.texts.joinIntoString ("\n").toStdString();
    velktest::pumpUntil ([&] { return server.consolePorts() == ran; }, 5000);
    EXPECT_EQ (server.consolePorts().joinIntoString ("\n"), ran.joinIntoString ("\n"));
    engine->pressStartStop (state, errors.reporter());
}

INSTANTIATE_TEST_SUITE_P (ServerLoss, EngineDeviceChoice, ::testing::ValuesIn (choicesAfterServerLoss),
                          [] (const auto& info) { return std::string (info.param.name); });

// A choice of JACK "system" both ways on a server started again under its
// name without capture ports (a playback-only server, an interface swapped for
// an output-only one): START AUDIO and the next start alike play the output
// with no input, a save still writes the whole choice, and the whole choice
// opens again once the capture side is back.
TEST (EngineDeviceSideMissing, theChoiceOpensWhatTheServerHasAndWholeWhenTheSideIsBack)
{
    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    const juce::String choice = R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>)";

    struct Step
    {
        int captures, playbacks; // the server's ports
        int inputs, outputs;     // what opens
    };

    const Step steps[] = {{48, 48, 48, 48}, {0, 8, 0, 8}, {48, 48, 48, 48}};

    // The engine that ran before the server went (its STOP AUDIO, START
    // AUDIO) and a new one (the program's next start).
    auto kept = std::make_shared<ConsoleAudioEngine>();
    ConsoleAudioEngine::AudioButtonState keptState;
    keptState.pendingDeviceState = choice;
    Errors errors;
    bool first = true;

    for (const auto& step : steps)
    {
        if (!std::exchange (first, false))
        {
            server.killHard();
            ASSERT_EQ (server.start (step.captures, step.playbacks), "");
        }

        for (const bool nextStart : {false, true})
        {
            SCOPED_TRACE (juce::String (step.captures) + " x " + juce::String (step.playbacks) +
                          (nextStart ? ", next start" : ", START AUDIO"));
            auto engine = nextStart ? std::make_shared<ConsoleAudioEngine>() : kept;
            ConsoleAudioEngine::AudioButtonState fresh;
            fresh.pendingDeviceState = choice;
            auto& state = nextStart ? fresh : keptState;

            engine->pressStartStop (state, errors.reporter());
            ASSERT_TRUE (state.audioRunning) << errors.texts.joinIntoString ("\n").toStdString();
            auto* device = engine->getDeviceManager().getCurrentAudioDevice();
            ASSERT_NE (device, nullptr);
            EXPECT_TRUE (runsChannels (*device, step.inputs, step.outputs));
            EXPECT_EQ (engine->deviceTakesNoInput(), step.inputs == 0);

            const auto saved = engine->getDeviceManager().createStateXml();
            ASSERT_NE (saved, nullptr);
            EXPECT_EQ (saved->getStringAttribute ("audioInputDeviceName"), "system") << "a save keeps the whole choice";
            EXPECT_EQ (saved->getStringAttribute ("audioOutputDeviceName"), "system");

            engine->pressStartStop (state, errors.reporter());
            ASSERT_FALSE (state.audioRunning);
        }
    }
}

// START AUDIO with no server under JACK_DEFAULT_SERVER's name, for a JACK
// choice and for the default devices: the "Audio" alert names that server.
TEST (EngineDeviceServerMissing, theAlertNamesTheServer)
{
    // The lane's server comes back for the tests after this one.
    struct ServerNameKept
    {
        const juce::String previous = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
        ~ServerNameKept()
        {
            if (previous.isNotEmpty())
                setenv ("JACK_DEFAULT_SERVER", previous.toRawUTF8(), 1);
            else
                unsetenv ("JACK_DEFAULT_SERVER");
        }
    } kept;

    const auto nowhere = "velk-nowhere-" + juce::String (getpid());
    setenv ("JACK_DEFAULT_SERVER", nowhere.toRawUTF8(), 1);

    const std::pair<const char*, const char*> choices[] = {
        {"JACK system", R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>)"},
        {"the default devices", ""}};

    for (const auto& [name, pending] : choices)
    {
        SCOPED_TRACE (name);
        auto engine = std::make_shared<ConsoleAudioEngine>();
        ConsoleAudioEngine::AudioButtonState state;
        state.pendingDeviceState = pending;
        Errors errors;
        engine->pressStartStop (state, errors.reporter());

        // A machine with a sound card runs its default on ALSA, as it should.
        auto* device = engine->getDeviceManager().getCurrentAudioDevice();

        if (juce::String (pending).isEmpty() && device != nullptr && device->getTypeName() == "ALSA")
        {
            EXPECT_TRUE (state.audioRunning);
            engine->pressStartStop (state, errors.reporter());
            continue;
        }

        EXPECT_FALSE (state.audioRunning);
        EXPECT_EQ (state.buttonText, "START AUDIO");
        EXPECT_EQ (errors.texts.joinIntoString ("\n"), "No JACK server running: " + nowhere);
    }

    unsetenv ("JACK_DEFAULT_SERVER");
    EXPECT_EQ (jackServer::missingText(), "No JACK server running: default");
}

// A console whose first scan found no JACK server (started at boot before
// it, or after a server crash): once the server runs, START AUDIO opens the
// default a start with the server up opens, JACK's 48 x 48, not the ALSA
// device that the first scan left first in line.
TEST (EngineDeviceServerMissing, aStartBeforeTheServerOpensJacksDefaultOnceItRuns)
{
    velktest::OwnJackServer server;
    setenv ("JACK_DEFAULT_SERVER", server.name().toRawUTF8(), 1);
    auto engine = std::make_shared<ConsoleAudioEngine>();
    ConsoleAudioEngine::AudioButtonState state;
    Errors errors;

    engine->pressStartStop (state, errors.reporter());
    auto* device = engine->getDeviceManager().getCurrentAudioDevice();

    if (device != nullptr && device->getTypeName() == "ALSA" && device->isOpen())
        GTEST_SKIP() << "an ALSA device opens here without JACK (a sound card): " << device->getName();

    ASSERT_FALSE (state.audioRunning);
    EXPECT_EQ (errors.texts.joinIntoString ("\n"), "No JACK server running: " + server.name());
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);

    ASSERT_EQ (server.start(), "");

    for (int round = 0; round < 2; ++round) // START AUDIO, and again after STOP AUDIO
    {
        engine->pressStartStop (state, errors.reporter());
        ASSERT_TRUE (state.audioRunning) << errors.texts.joinIntoString ("\n").toStdString();
        device = engine->getDeviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), "JACK");
        EXPECT_TRUE (velktest::pumpUntil ([&] { return server.consolePorts().size() == 96; }, 5000))
            << server.consolePorts().joinIntoString ("\n");
        EXPECT_EQ (engine->getDeviceManager().createStateXml(), nullptr) << "the default is no choice";
        engine->pressStartStop (state, errors.reporter());
        ASSERT_FALSE (state.audioRunning);
    }

    EXPECT_EQ (state.pendingDeviceState, "");
}

// A choice opens whole, or without an input side its server lacks (the
// header says NO INPUT), or not at all: never with fewer outputs than chosen,
// nor fewer of the channels it names one by one, while AUDIO ON says nothing.
namespace
{
struct ChoiceOnAServer
{
    const char* name;
    int captures, playbacks; // the server's ports
    const char* channels;    // the choice's channel attributes, JACK system both ways
    const char* error;       // the alert, or empty
    int inputs, outputs;     // what opens otherwise
};

void PrintTo (const ChoiceOnAServer& c, std::ostream* os)
{
    *os << c.name;
}

class EngineDeviceChoiceChannels : public ::testing::TestWithParam<ChoiceOnAServer>
{
};

const ChoiceOnAServer choicesOnServers[] = {
    {"withoutOutputsOpensNothing", 48, 0, "", "No such device: system", 0, 0},
    {"namedOutputsTheServerLacksOpenNothing", 8, 8, R"(audioDeviceOutChans="1111111111111111")", "system: 16 outputs chosen, 8 there", 0,
     0},
    {"namedInputsTheServerLacksOpenNothing", 8, 8, R"(audioDeviceInChans="1111111111111111")", "system: 16 inputs chosen, 8 there", 0, 0},
    {"namedOutputsAboveTheServersCountTheServersPorts", 8, 8, R"(audioDeviceOutChans="111111111111111111111111111111111111111111110000")",
     "system: 44 outputs chosen, 8 there", 0, 0},
    {"namedChannelsTheServerHasOpen", 48, 48, R"(audioDeviceInChans="1111111111111111" audioDeviceOutChans="11111111")", "", 16, 8},
    {"allChannelsOfASmallerServerOpen", 8, 8, "", "", 8, 8},
};
} // namespace

TEST_P (EngineDeviceChoiceChannels, startAudioOpensTheWholeChoiceOrSaysWhatIsMissing)
{
    const auto& c = GetParam();
    velktest::OwnJackServer server;
    ASSERT_EQ (server.start (c.captures, c.playbacks), "");
    auto engine = std::make_shared<ConsoleAudioEngine>();
    ConsoleAudioEngine::AudioButtonState state;
    state.pendingDeviceState = juce::String (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" )") +
                               R"(audioInputDeviceName="system" )" + c.channels + "/>";
    Errors errors;
    engine->pressStartStop (state, errors.reporter());

    if (juce::String (c.error).isNotEmpty())
    {
        EXPECT_FALSE (state.audioRunning);
        EXPECT_EQ (errors.texts.joinIntoString ("\n"), c.error);
        EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (server.consolePorts().isEmpty()) << server.consolePorts().joinIntoString ("\n").toStdString();
        return;
    }

    ASSERT_TRUE (state.audioRunning) << errors.texts.joinIntoString ("\n").toStdString();
    auto* device = engine->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (runsChannels (*device, c.inputs, c.outputs));
    engine->pressStartStop (state, errors.reporter());
}

INSTANTIATE_TEST_SUITE_P (Server, EngineDeviceChoiceChannels, ::testing::ValuesIn (choicesOnServers),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (EngineDeviceTypes, jackIsOfferedBeforeAlsa)
{
    auto engine = std::make_shared<ConsoleAudioEngine>();
    const auto& types = engine->getDeviceManager().getAvailableDeviceTypes();
    ASSERT_EQ (types.size(), 2);
    EXPECT_EQ (types[0]->getTypeName(), "JACK");
    EXPECT_EQ (types[1]->getTypeName(), "ALSA");
}

// STOP AUDIO while the machine is busy: the JACK client's process thread is
// then often still inside its cycle when the device closes, where libjack's
// cancel used to end the program. A stress of about a minute, so it runs on
// demand (VELK_STOP_CYCLES=N); the test below holds the mechanism every run.
TEST_F (EngineDevice, stopAudioUnderLoadEndsCleanlyEveryTime)
{
    if (juce::SystemStats::getEnvironmentVariable ("VELK_STOP_CYCLES", {}).isEmpty())
        GTEST_SKIP() << "set VELK_STOP_CYCLES to run the STOP AUDIO stress";

    // Two busy threads for as long as the test runs (more starve the shared
    // test server rather than this client).
    struct Spinners
    {
        std::atomic<bool> busy{true};
        std::vector<std::thread> threads;

        Spinners()
        {
            for (int i = 0; i < 2; ++i)
                threads.emplace_back (
                    [this]
                    {
                        while (busy.load (std::memory_order_relaxed))
                        {
                        }
                    });
        }

        ~Spinners()
        {
            busy = false;

            for (auto& t : threads)
                t.join();
        }
    } spinners;

    const auto cycles = juce::SystemStats::getEnvironmentVariable ("VELK_STOP_CYCLES", "25").getIntValue();

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        ASSERT_TRUE (start()) << errors.texts.joinIntoString ("\n").toStdString();
        velktest::pumpUntil ([this] { return (double)engine->loadStats()["peakMax"] > 0.0; }, 100 + cycle % 7 * 15);
        engine->pressStartStop (state, errors.reporter());
        ASSERT_FALSE (state.audioRunning);
        ASSERT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
    }
}

// STOP AUDIO and START AUDIO through the button's path while other JACK
// programs come and go beside (a patchbay's `jack_lsp -c` every 20-90 ms, two
// scripts whose clients open, read the ports and close every 0-30 ms), on a
// server of the test's own whose log is kept. Counts presses that never
// return (a hang ends the run: the message thread is lost), presses over 1 s,
// and the server's lines for cycles the console left unfinished, against the
// same time with audio running and no presses. Minutes long, so on demand:
// VELK_CHURN_CYCLES=N; VELK_CHURN_TIMEOUT=ms gives the server -t (else
// jackd's default), VELK_CHURN_QUIET=1 runs nothing beside, VELK_CHURN_BUSY=n
// adds n busy processes, VELK_CHURN_NO_REALTIME=1 runs the server without
// realtime (its own thread then starves on a busy machine and counts say little).
TEST (EngineDeviceChurn, stopAndStartWhileOtherClientsComeAndGo)
{
    const auto cycles = juce::SystemStats::getEnvironmentVariable ("VELK_CHURN_CYCLES", {}).getIntValue();

    if (cycles <= 0)
        GTEST_SKIP() << "set VELK_CHURN_CYCLES to run the STOP/START stress with other JACK clients beside";

    const auto settings = velktest::ChurnSettings::fromEnvironment();
    const auto timeoutMs = settings.timeoutMs;
    const bool quiet = settings.quiet;
    const auto busy = settings.busy;

    velktest::LoggedJackServer server (timeoutMs, settings.realtime);
    ASSERT_TRUE (server.isUp()) << "jackd did not come up";

    velktest::ChurnBeside beside (busy, quiet);
    velktest::StallWatch stalls;

    auto engine = std::make_shared<ConsoleAudioEngine>();
    ConsoleAudioEngine::AudioButtonState state;
    Errors errors;
    int presses = 0, slow = 0, slowStops = 0, refused = 0, late = 0;
    double worstMs = 0.0, worstStopMs = 0.0, worstStartMs = 0.0;
    std::atomic<double> pressSince{0.0};
    std::atomic<bool> done{false};

    const auto figures = [&] (const char* what)
    {
        std::fprintf (stderr,
                      "VELK churn %s: server %s%s, %s, %d busy; %d presses, %d over 1 s (%d of them STOPs; worst %.0f ms, worst STOP %.0f ms), "
                      "%d STARTs failed; %d STARTs ran after the press returned (worst %.0f ms to run); longest message-thread "
                      "stall %.0f ms; %d jack_lsp left hung\n",
                      what, timeoutMs > 0 ? ("-t " + juce::String (timeoutMs)).toRawUTF8() : "default timeout",
                      server.runsRealtime() ? " realtime" : " not realtime", quiet ? "nothing beside" : "churn beside", busy, presses, slow,
                      slowStops, worstMs, worstStopMs, refused, late, worstStartMs, stalls.worst,
                      beside.hungCount());
    };

    // A press that never returns: the message thread is lost, so the run ends here.
    std::thread watchdog (
        [&]
        {
            while (!done.load())
            {
                const auto since = pressSince.load();

                if (since > 0.0 && juce::Time::getMillisecondCounterHiRes() - since > 30000.0)
                {
                    figures ("HANG (a press over 30 s)");
                    std::fprintf (stderr, "VELK churn unfinished-cycle lines so far: %d\n", server.unfinished());
                    std::_Exit (3);
                }

                juce::Thread::sleep (100);
            }
        });

    // The server's unfinished-cycle lines that came after each kind of press, before the next.
    int afterStop = 0, afterStart = 0, linesSeen = server.unfinished();
    bool lastWasStop = false;

    const auto press = [&]
    {
        const auto lines = server.unfinished();
        (lastWasStop ? afterStop : afterStart) += lines - linesSeen;
        linesSeen = lines;
        lastWasStop = state.audioRunning;
        const auto before = juce::Time::getMillisecondCounterHiRes();
        pressSince = before;
        const bool wasRunning = state.audioRunning;
        engine->pressStartStop (state, errors.reporter());
        pressSince = 0.0;
        const auto ms = juce::Time::getMillisecondCounterHiRes() - before;
        ++presses;
        worstMs = std::max (worstMs, ms);
        slow += ms > 1000.0 ? 1 : 0;

        if (wasRunning)
        {
            worstStopMs = std::max (worstStopMs, ms);
            slowStops += ms > 1000.0 ? 1 : 0;
        }

        refused += !wasRunning && !state.audioRunning ? 1 : 0;

        // A START the server answers late runs before the STOP: how long it
        // took, and whether it failed.
        if (!wasRunning && state.audioRunning)
        {
            late += engine->isAudioStarting() ? 1 : 0;
            pressSince = before;
            velktest::pumpUntil ([&] { return !engine->isAudioStarting(); }, 25000);
            pressSince = 0.0;
            worstStartMs = std::max (worstStartMs, juce::Time::getMillisecondCounterHiRes() - before);

            if (const auto reason = engine->takeDeviceStopReason(); reason.isNotEmpty() || !engine->isAudioLive())
            {
                ++refused;
                errors.texts.add (reason.isNotEmpty() ? reason : engine->deviceLossText());
                engine->stopAfterDeviceStopped (state);
            }
        }
    };

    // Blocks of cycles, each followed by as long with audio running and no
    // presses: the baseline then meets the same load as the presses, which on
    // a shared machine comes and goes. The quiet window starts a while after
    // its START and ends before its STOP, whose lines count as the presses'.
    juce::Random random (cycles);
    constexpr int cyclesPerBlock = 50, settleMs = 300;
    const auto unfinishedBefore = server.unfinished();
    const auto began = juce::Time::getMillisecondCounterHiRes();
    int unfinishedBaseline = 0;
    double baselineMs = 0.0;

    for (int cycle = 0; cycle < cycles;)
    {
        const auto blockBegan = juce::Time::getMillisecondCounterHiRes();

        for (const auto last = std::min (cycles, cycle + cyclesPerBlock); cycle < last; ++cycle)
        {
            press();
            velktest::pump (20 + random.nextInt (130));
            press();
            velktest::pump (random.nextInt (60));
        }

        const auto blockMs = juce::Time::getMillisecondCounterHiRes() - blockBegan;
        press();
        velktest::pump (settleMs);
        const auto still = server.unfinished();
        (lastWasStop ? afterStop : afterStart) += still - linesSeen;
        const auto quietBegan = juce::Time::getMillisecondCounterHiRes();
        velktest::pump ((int)blockMs);
        baselineMs += juce::Time::getMillisecondCounterHiRes() - quietBegan;
        linesSeen = server.unfinished();
        unfinishedBaseline += linesSeen - still;
        press();
        velktest::pump (settleMs);
    }

    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - began - baselineMs;
    const auto unfinishedCycling = server.unfinished() - unfinishedBefore - unfinishedBaseline;
    figures ("cycles");
    done = true;
    watchdog.join();

    std::fprintf (stderr,
                  "VELK churn unfinished-cycle lines: %d in %.0f s of STOP/START (%d after STOPs, %d after STARTs; %d Triggered, %d Running), "
                  "%d in %.0f s running between them with no presses\n",
                  unfinishedCycling, elapsedMs / 1000.0, afterStop, afterStart, server.count ("state = Triggered"),
                  server.count ("state = Running"), unfinishedBaseline, baselineMs / 1000.0);
    EXPECT_EQ (slow, 0) << "presses over 1 s (worst " << worstMs << " ms)";
    EXPECT_LT (stalls.worst, 1000.0) << "the message thread stalled";
    EXPECT_EQ (refused, 0) << errors.texts[0].toStdString();
    EXPECT_LE (unfinishedCycling, unfinishedBaseline);
}

// Every way the device manager closes a JACK device lets the process thread
// leave first, whoever's callback runs. The callback here keeps the thread
// busy for longer than a period, so libjack's asynchronous cancel would
// arrive mid-callback and end the program.
namespace
{
// Busy in plain loops for a while; noexcept, as much of JUCE's and our
// process code is, so a cancel landing here cannot unwind.
__attribute__ ((noinline)) void spinFor (double ms) noexcept
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;

    while (juce::Time::getMillisecondCounterHiRes() < until)
        for (volatile int i = 0; i < 20000; i = i + 1)
        {
        }
}

// The clients that come to JACK_DEFAULT_SERVER's server, as jack_evmon hears
// of them. libjack hangs the close of a client of this process whose JACK
// thread is taking in the news of another client that came or went: a close
// must bring no client of its own.
class ClientWatch
{
public:
    ClientWatch()
    {
        if (!juce::File (velktest::findInPath ("jack_evmon")).existsAsFile())
            return;

        EXPECT_TRUE (watcher.start ({velktest::findInPath ("sh"), "-c", "exec stdbuf -oL jack_evmon >\"$0\" 2>&1", log.getFullPathName()}));
        // It tells of its own arrival in the graph first.
        EXPECT_TRUE (velktest::pumpUntil ([this] { return log.getSize() > 0; }, 5000)) << "jack_evmon never came";
        watching = watcher.isRunning();
    }

    // Whether jack_evmon runs: without it every "no client came" would pass empty.
    bool isWatching() const noexcept { return watching; }

    ~ClientWatch()
    {
        watcher.kill();
        log.deleteFile();
    }

    // Names of the clients that came since the mark, in order.
    juce::StringArray cameSince (int mark) const
    {
        juce::StringArray came;
        const auto lines = juce::StringArray::fromLines (log.loadFileAsString());

        for (int n = mark; n < lines.size(); ++n)
            if (lines[n].startsWith ("Client ") && lines[n].endsWith (" registered") && !lines[n].endsWith (" unregistered"))
                came.add (lines[n].fromFirstOccurrenceOf ("Client ", false, false).upToLastOccurrenceOf (" registered", false, false));

        return came;
    }

    // The whole lines so far: the log ends in a newline, after which
    // fromLines gives one empty line more, where the next line comes.
    int mark() const { return log.loadFileAsString().retainCharacters ("\n").length(); }

private:
    bool watching = false;
    juce::File log = juce::File::createTempFile ("clients");
    ChildProcessRunner watcher;
};

struct BusyCallback final : juce::AudioIODeviceCallback
{
    std::atomic<int> calls{0};

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        spinFor (16.0);

        for (int c = 0; c < numOutputs; ++c)
            juce::FloatVectorOperations::fill (outputs[c], 1.0e-3f, n);

        ++calls;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};
} // namespace

TEST_F (EngineDevice, everyCloseLetsTheJackProcessThreadLeaveFirst)
{
    using Close = std::function<void (std::shared_ptr<ConsoleAudioEngine>&, BusyCallback&)>;
    const std::vector<std::pair<const char*, Close>> closes{
        {"closed with the callback registered", [] (auto& e, auto&) { e->getDeviceManager().closeAudioDevice(); }},
        {"closed after the callback went",
         [] (auto& e, auto& cb)
         {
             e->getDeviceManager().removeAudioCallback (&cb);
             e->getDeviceManager().closeAudioDevice();
         }},
        {"reopened with other channels",
         [] (auto& e, auto&)
         {
             auto setup = e->getDeviceManager().getAudioDeviceSetup();
             setup.useDefaultOutputChannels = false;
             setup.outputChannels.clear();
             setup.outputChannels.setRange (0, 1, true);
             EXPECT_EQ (e->getDeviceManager().setAudioDeviceSetup (setup, true), "");
         }},
        {"device manager destroyed", [] (auto& e, auto&) { e.reset(); }},
    };

    for (const auto& [what, close] : closes)
    {
        SCOPED_TRACE (what);
        ClientWatch clients;

        if (!clients.isWatching())
            VELK_SKIP_OUTSIDE_CI() << "needs jack_evmon (package jackd2)";

        BusyCallback callback;
        engine = std::make_shared<ConsoleAudioEngine>();
        auto& manager = engine->getDeviceManager();
        ASSERT_EQ (manager.initialise (2, 2, nullptr, true), "");
        ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");
        manager.addAudioCallback (&callback);
        ASSERT_TRUE (velktest::pumpUntil ([&callback] { return callback.calls.load() > 3; }, 5000));

        const auto left = JackClientHost::getNumProcessThreadsLeft();
        const auto midCycle = JackClientHost::getNumLeftMidCycle();
        const auto before = clients.mark();
        const auto began = juce::Time::getMillisecondCounterHiRes();
        close (engine, callback);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - began, 1000.0);
        EXPECT_EQ (JackClientHost::getNumProcessThreadsLeft(), left + 1);
        EXPECT_EQ (JackClientHost::getNumLeftMidCycle(), midCycle) << "a cycle was left unfinished";

        // Not even the device's own client: it is kept, deactivated.
        velktest::pump (300);
        EXPECT_EQ (clients.cameSince (before).joinIntoString (", "), "") << "the close brought a client";

        if (engine != nullptr)
        {
            engine->getDeviceManager().removeAudioCallback (&callback);
            engine.reset();
        }
    }
}

// STOP AUDIO and START AUDIO keep the console's one JACK client: no client
// comes to the server, not even one to list the devices or count the ports,
// and each STOP lets the process thread go only with its cycle finished.
TEST_F (EngineDevice, stopAndStartKeepTheOneClientAndFinishEveryCycle)
{
    ASSERT_TRUE (start()) << errors.texts.joinIntoString ("\n").toStdString();
    ASSERT_TRUE (waitForCallbacks());
    engine->pressStartStop (state, errors.reporter());
    ASSERT_FALSE (state.audioRunning);

    ClientWatch clients;

    if (!clients.isWatching())
        VELK_SKIP_OUTSIDE_CI() << "needs jack_evmon (package jackd2)";

    const auto before = clients.mark();
    const auto opened = JackClientHost::getNumClientsOpened();
    const auto left = JackClientHost::getNumProcessThreadsLeft();
    const auto midCycle = JackClientHost::getNumLeftMidCycle();
    const int rounds = 5;

    for (int round = 0; round < rounds; ++round)
    {
        ASSERT_TRUE (start()) << errors.texts.joinIntoString ("\n").toStdString();
        EXPECT_TRUE (waitForCallbacks());
        engine->pressStartStop (state, errors.reporter());
        ASSERT_FALSE (state.audioRunning);
    }

    // A deactivation the server answers late ends after its STOP returned.
    velktest::pumpUntil ([&] { return JackClientHost::getNumProcessThreadsLeft() >= left + rounds; }, 10000);
    velktest::pump (300);
    EXPECT_EQ (clients.cameSince (before).joinIntoString (", "), "") << "a client came at a START or a STOP";
    EXPECT_EQ (JackClientHost::getNumClientsOpened(), opened);
    EXPECT_EQ (JackClientHost::getNumProcessThreadsLeft(), left + rounds);
    EXPECT_EQ (JackClientHost::getNumLeftMidCycle(), midCycle);
}

// Once stop() returns, the callback is called no more, even when it was in
// the middle of a long call then.
TEST_F (EngineDevice, noCallAfterStopReturns)
{
    struct SlowCallback final : juce::AudioIODeviceCallback
    {
        std::atomic<int> calls{0};
        std::atomic<bool> inside{false};

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            inside = true;
            spinFor (4.0);
            ++calls;
            inside = false;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    auto& manager = engine->getDeviceManager();
    ASSERT_EQ (manager.initialise (2, 2, nullptr, true), "");
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    device->stop(); // the device manager's own callback

    for (int round = 0; round < 20; ++round)
    {
        SlowCallback callback;
        device->start (&callback);
        ASSERT_TRUE (velktest::pumpUntil ([&callback, round] { return callback.calls.load() > round % 3; }, 5000));
        juce::Thread::sleep (round % 5);
        device->stop();
        EXPECT_FALSE (callback.inside.load()) << "still inside after stop()";
        const auto calls = callback.calls.load();
        juce::Thread::sleep (30);
        EXPECT_EQ (callback.calls.load(), calls) << "called after stop()";
    }
}

// The reopened device runs again: a new process thread, calling the callback.
TEST_F (EngineDevice, aClosedJackDeviceOpensAgainAndCallsBack)
{
    BusyCallback callback;
    auto& manager = engine->getDeviceManager();
    ASSERT_EQ (manager.initialise (2, 2, nullptr, true), "");
    manager.addAudioCallback (&callback);

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (velktest::pumpUntil ([&callback] { return callback.calls.load() > 2; }, 5000));
        manager.closeAudioDevice();
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        callback.calls = 0;
        manager.restartLastAudioDevice();
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    }

    ASSERT_TRUE (velktest::pumpUntil ([&callback] { return callback.calls.load() > 2; }, 5000));
    manager.removeAudioCallback (&callback);
    const auto calls = callback.calls.load();
    juce::Thread::sleep (60);
    EXPECT_EQ (callback.calls.load(), calls) << "no call after the callback is removed";
}

namespace
{
struct CountingCallback final : juce::AudioIODeviceCallback
{
    std::atomic<int> calls{0};

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            juce::FloatVectorOperations::clear (outputs[c], n);

        ++calls;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};
} // namespace

// A device the message thread lets go (a device page change, START AUDIO)
// just as its server dies, or with its server running: the close returns at
// once, the callback is called no more, a running server is left without
// the console's ports, and the dead client is closed: the next server gets
// a new one.
TEST (EngineDeviceServerGone, aDeviceLetGoAsItsServerDiesOrRunsClosesAtOnce)
{
    for (const bool serverDies : {false, true})
    {
        SCOPED_TRACE (serverDies ? "server killed" : "server running");
        velktest::OwnJackServer server;
        ASSERT_EQ (server.start(), "");
        CountingCallback callback;
        auto engine = std::make_shared<ConsoleAudioEngine>();
        auto& manager = engine->getDeviceManager();
        ASSERT_EQ (manager.initialise (2, 2, nullptr, true), "");
        manager.addAudioCallback (&callback);
        ASSERT_TRUE (velktest::pumpUntil ([&callback] { return callback.calls.load() > 2; }, 5000));

        if (serverDies)
            server.killHardNoWait();

        const auto began = juce::Time::getMillisecondCounterHiRes();
        manager.closeAudioDevice();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - began, 1000.0);
        const auto calls = callback.calls.load();
        juce::Thread::sleep (50);
        EXPECT_EQ (callback.calls.load(), calls) << "called after the close";

        if (!serverDies)
        {
            EXPECT_TRUE (server.consolePorts().isEmpty()) << server.consolePorts().joinIntoString ("\n").toStdString();
        }
        else
        {
            server.killHard();
            ASSERT_EQ (server.start(), "");
            const auto opened = JackClientHost::getNumClientsOpened();

            // The new client may open after the wait of one message.
            ASSERT_TRUE (velktest::pumpUntil ([] { return JackClientHost::getInstance().connect(); }, 10000));
            ASSERT_EQ (manager.initialise (2, 2, nullptr, true), "");
            EXPECT_TRUE (velktest::pumpUntil ([&callback, calls] { return callback.calls.load() > calls + 2; }, 5000)) << "no callbacks";
            EXPECT_EQ (JackClientHost::getNumClientsOpened(), opened + 1);
            manager.closeAudioDevice();
        }

        manager.removeAudioCallback (&callback);
        engine.reset();
        server.killHard();
    }
}

// Whether the server answers, asked with no client of ours coming to it: a
// server that runs answers, one killed (its socket left behind) does not.
TEST (EngineDeviceServerGone, theServerIsAskedWithoutAClientAndAKilledOneDoesNotAnswer)
{
    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    ClientWatch clients;

    if (!clients.isWatching())
        VELK_SKIP_OUTSIDE_CI() << "needs jack_evmon (package jackd2)";

    const auto before = clients.mark();

    EXPECT_TRUE (jackServer::answers());
    velktest::pump (300);
    EXPECT_EQ (clients.cameSince (before).joinIntoString (", "), "");

    server.killHard();
    EXPECT_FALSE (jackServer::answers());
}

// A server too busy to take a connection at once (its socket's queue full)
// still runs: the check says so at once, never waiting on the message thread.
TEST (EngineDeviceServerGone, aServerWhoseQueueIsFullAnswersAtOnce)
{
    const auto name = "velk-busy-" + juce::String (getpid());
    const auto path = "/dev/shm/jack_" + name + "_" + juce::String ((int)getuid()) + "_0";
    const auto previous = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.toRawUTF8(), path.getNumBytesAsUTF8());
    const int listener = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (listener, 0);
    ::unlink (path.toRawUTF8());
    ASSERT_EQ (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0) << path;
    ASSERT_EQ (::listen (listener, 0), 0);

    // Never accepted: connections queue until the queue is full.
    std::vector<int> queued;

    for (int n = 0; n < 64; ++n)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const bool full = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 && errno == EAGAIN;
        queued.push_back (fd);

        if (full)
            break;
    }

    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    std::atomic<bool> answered{false}, done{false};
    std::thread asking ([&] {
        answered = jackServer::answers();
        done = true;
    });
    const bool inTime = velktest::pumpUntil ([&] { return done.load(); }, 5000);

    // Let a waiting check go, whatever it does, before the socket goes.
    for (const int fd : queued)
        ::close (fd);

    ::close (listener);
    asking.join();
    ::unlink (path.toRawUTF8());

    if (previous.isNotEmpty())
        setenv ("JACK_DEFAULT_SERVER", previous.toRawUTF8(), 1);
    else
        unsetenv ("JACK_DEFAULT_SERVER");

    EXPECT_TRUE (inTime) << "the check waited on a busy server";
    EXPECT_TRUE (answered.load());
}

// A server of the test's own that answers nothing for a while (SIGSTOP, as a
// server that hangs), around each thing the console asks of it: no press and
// no device-page pick holds the message thread a second, a START completes
// once the server answers, work with no answer for 10 s is given up with the
// "Audio" alert's text, and once the server answers again it is left as the
// console's state says and the next START runs.
namespace
{
class FrozenServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (server.start(), "");
        engine = std::make_shared<ConsoleAudioEngine>();
    }

    void TearDown() override
    {
        server.thaw();

        if (state.audioRunning)
            press();

        engine.reset();
    }

    // The press, and how long it held the message thread.
    double press()
    {
        const auto began = juce::Time::getMillisecondCounterHiRes();
        engine->pressStartStop (state, errors.reporter());
        return juce::Time::getMillisecondCounterHiRes() - began;
    }

    // What the console's tick does when the engine reports a stop.
    juce::String followStop()
    {
        auto reason = engine->takeDeviceStopReason();

        if (reason.isNotEmpty())
            engine->stopAfterDeviceStopped (state);

        return reason;
    }

    bool runs()
    {
        return velktest::pumpUntil ([this] { return engine->isAudioLive() && (double)engine->loadStats()["peakMax"] > 0.0; }, 10000);
    }

    // The console's ports on the server, connected ones counted once each.
    int connectedPorts() const
    {
        int n = 0;

        for (const auto& port : server.consolePorts())
            n += port.contains (" > ") ? 1 : 0;

        return n;
    }

    bool portsSettleAt (int connected)
    {
        return velktest::pumpUntil ([&] { return connectedPorts() == connected && server.consolePorts().size() == connected; }, 10000);
    }

    velktest::OwnJackServer server;
    std::shared_ptr<ConsoleAudioEngine> engine;
    ConsoleAudioEngine::AudioButtonState state;
    Errors errors;
};

constexpr double oneSecond = 1000.0;
} // namespace

// The first START opens the console's client, a later one only its ports:
// either waits for the server without holding the message thread.
TEST_F (FrozenServer, aStartTheServerAnswersLateRunsOnceItAnswers)
{
    for (const bool clientThere : {false, true})
    {
        SCOPED_TRACE (clientThere ? "client kept from an earlier start" : "first start: no client yet");

        if (clientThere)
        {
            press();
            ASSERT_TRUE (runs());
            press();
            ASSERT_TRUE (portsSettleAt (0));
        }

        server.freeze();
        EXPECT_LT (press(), oneSecond);
        EXPECT_TRUE (state.audioRunning) << errors.texts.joinIntoString ("\n").toStdString();
        EXPECT_EQ (state.buttonText, "STOP AUDIO");
        EXPECT_TRUE (engine->isAudioStarting());
        EXPECT_FALSE (engine->isAudioLive());

        // Slow is not gone: no alert while the server has been silent under 10 s.
        velktest::pump (3000);
        EXPECT_EQ (followStop(), "");
        EXPECT_TRUE (state.audioRunning);

        server.thaw();
        EXPECT_TRUE (runs()) << "the start did not complete once the server answered";
        EXPECT_FALSE (engine->isAudioStarting());
        EXPECT_TRUE (portsSettleAt (96)) << server.consolePorts().joinIntoString ("\n").toStdString();
        EXPECT_EQ (followStop(), "");
        EXPECT_TRUE (errors.texts.isEmpty()) << errors.texts.joinIntoString ("\n").toStdString();

        press();
        EXPECT_FALSE (state.audioRunning);
        EXPECT_TRUE (portsSettleAt (0));
    }
}

// START, STOP or a START that STOP ends, on a server silent past 10 s: each
// press returns within a second; the work is given up at 10 s and no sooner,
// with the alert; once the server answers, no port of the console's is left
// and the next START runs.
TEST_F (FrozenServer, workTheServerNeverAnswersIsGivenUpAfterTenSecondsAndTheNextStartRuns)
{
    enum class Press
    {
        start,
        stop,
        stopDuringStart
    };

    for (const auto what : {Press::start, Press::stop, Press::stopDuringStart})
    {
        SCOPED_TRACE (what == Press::start ? "START" : what == Press::stop ? "STOP" : "STOP during START");

        // The client is there: only the server's silence is in the way.
        press();
        ASSERT_TRUE (runs());

        if (what != Press::stop)
        {
            press();
            ASSERT_TRUE (portsSettleAt (0));
        }

        server.freeze();
        const auto frozeAt = juce::Time::getMillisecondCounterHiRes();
        EXPECT_LT (press(), oneSecond);

        if (what == Press::stopDuringStart)
        {
            EXPECT_TRUE (state.audioRunning);
            EXPECT_LT (press(), oneSecond) << "a STOP waited for the START";
        }

        EXPECT_EQ (state.audioRunning, what == Press::start);
        EXPECT_FALSE (engine->isAudioLive());

        juce::String reason;
        ASSERT_TRUE (velktest::pumpUntil ([&] { return (reason = followStop()).isNotEmpty(); }, 15000)) << "no word of the silent server";
        EXPECT_GT (juce::Time::getMillisecondCounterHiRes() - frozeAt, 9500.0) << "given up before 10 s";
        EXPECT_EQ (reason, JackClientHost::notAnsweringText());
        EXPECT_FALSE (state.audioRunning);
        EXPECT_EQ (state.buttonText, "START AUDIO");
        EXPECT_FALSE (engine->isAudioLive());

        server.thaw();
        EXPECT_TRUE (portsSettleAt (0)) << "left behind: " << server.consolePorts().joinIntoString ("\n").toStdString();
        EXPECT_TRUE (velktest::pumpUntil ([] { return JackClientHost::getInstance().isAnswering(); }, 5000));

        press();
        EXPECT_TRUE (runs()) << errors.texts.joinIntoString ("\n").toStdString();
        EXPECT_TRUE (portsSettleAt (96));
        press();
        EXPECT_TRUE (portsSettleAt (0));
        EXPECT_EQ (followStop(), "");
        errors.texts.clear();
    }
}

// A pick of output channels on the device page (the page asks the device
// manager, as its channel boxes do) with audio running on a silent server:
// the page returns at once and the pick is the choice whatever the server
// does; answered late, it runs; never answered, it is given up with the
// alert and START tries it again.
TEST_F (FrozenServer, aDevicePagePickTheServerDoesNotAnswerStaysTheChoice)
{
    press();
    ASSERT_TRUE (runs());
    auto& manager = engine->getDeviceManager();

    const auto pick = [&] (int firstOutput)
    {
        auto setup = manager.getAudioDeviceSetup();
        setup.outputChannels.clear();
        setup.outputChannels.setRange (firstOutput, 2, true);
        setup.useDefaultOutputChannels = false;
        const auto began = juce::Time::getMillisecondCounterHiRes();
        const auto error = manager.setAudioDeviceSetup (setup, true);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - began, oneSecond) << "the pick held the message thread";
        return error;
    };

    const auto chosenOutputs = [&]
    {
        const auto xml = manager.createStateXml();
        return xml != nullptr ? xml->getStringAttribute ("audioDeviceOutChans") : juce::String();
    };

    // Answered after 3 s: the pick runs.
    server.freeze();
    EXPECT_EQ (pick (6), "");
    EXPECT_EQ (chosenOutputs(), "11000000");
    EXPECT_TRUE (engine->isAudioStarting());
    EXPECT_FALSE (engine->isAudioLive());
    velktest::pump (3000);
    server.thaw();
    EXPECT_TRUE (runs());
    EXPECT_TRUE (velktest::pumpUntil ([&] { return connectedPorts() == 48 + 2; }, 10000)) << server.consolePorts().joinIntoString ("\n").toStdString();
    EXPECT_TRUE (server.consolePorts().contains ("VELK KORVAN:out_7 > system:playback_7"));
    EXPECT_EQ (followStop(), "");

    // Never answered: given up with the alert, the pick kept.
    server.freeze();
    EXPECT_EQ (pick (8), "");
    juce::String reason;
    ASSERT_TRUE (velktest::pumpUntil ([&] { return (reason = followStop()).isNotEmpty(); }, 15000));
    EXPECT_EQ (reason, JackClientHost::notAnsweringText());
    EXPECT_FALSE (state.audioRunning);
    EXPECT_FALSE (engine->isAudioLive());
    EXPECT_EQ (chosenOutputs(), "1100000000");
    const auto choice = engine->takeDeviceChoiceMade();
    EXPECT_TRUE (choice.contains ("audioDeviceOutChans=\"1100000000\"")) << choice;

    server.thaw();
    EXPECT_TRUE (portsSettleAt (0));
    EXPECT_TRUE (velktest::pumpUntil ([] { return JackClientHost::getInstance().isAnswering(); }, 5000));
    state.pendingDeviceState = choice;
    press();
    EXPECT_TRUE (runs());
    EXPECT_TRUE (velktest::pumpUntil ([&] { return server.consolePorts().contains ("VELK KORVAN:out_9 > system:playback_9"); }, 10000))
        << server.consolePorts().joinIntoString ("\n").toStdString();
    EXPECT_EQ (connectedPorts(), 48 + 2);
}

// The engine's end with audio running (the program's quit, less the host's
// own end) on a silent server waits a bounded time; the server answering
// again later finds the console's ports gone and a new engine starts.
TEST_F (FrozenServer, theEndOnASilentServerIsBounded)
{
    press();
    ASSERT_TRUE (runs());
    server.freeze();

    const auto began = juce::Time::getMillisecondCounterHiRes();
    press();
    engine.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - began;
    RecordProperty ("endMs", juce::String (took, 0).toStdString());
    EXPECT_LT (took, JackClientHost::turnWaitMs + JackClientHost::quitWaitMs + 300.0);

    server.thaw();
    EXPECT_TRUE (portsSettleAt (0));
    engine = std::make_shared<ConsoleAudioEngine>();
    state = {};
    press();
    EXPECT_TRUE (runs()) << errors.texts.joinIntoString ("\n").toStdString();
}

// The device page scans as it opens. Opened while the server is slow to let
// the console's client in, it lists nothing at first, then the server's
// devices once the client is in, as the page follows the device list.
TEST_F (FrozenServer, aDeviceListScannedWhileTheClientOpensFillsOnceItIsIn)
{
    auto& manager = engine->getDeviceManager();
    juce::AudioIODeviceType* jack = nullptr;

    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jack = type;

    ASSERT_NE (jack, nullptr);

    struct ListWatch final : juce::ChangeListener
    {
        int changes = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    } watch;

    // The engine's client came at its construction: a server started
    // again needs a new one.
    server.killHard();
    ASSERT_EQ (server.start(), "");
    velktest::pump (500);

    manager.addChangeListener (&watch);
    server.freeze();
    jack->scanForDevices();
    EXPECT_TRUE (jack->getDeviceNames (false).isEmpty()) << jack->getDeviceNames (false).joinIntoString (", ");
    ASSERT_TRUE (JackClientHost::getInstance().isConnecting()) << "the client opened on a frozen server";

    server.thaw();
    EXPECT_TRUE (velktest::pumpUntil ([&] { return jack->getDeviceNames (false).contains ("system") && watch.changes > 0; }, 10000))
        << jack->getDeviceNames (false).joinIntoString (", ") << "; device manager changes: " << watch.changes;
    EXPECT_TRUE (jack->getDeviceNames (true).contains ("system"));
    manager.removeChangeListener (&watch);

    // The list opens as the page's pick would.
    press();
    EXPECT_TRUE (runs()) << errors.texts.joinIntoString ("\n").toStdString();
}
