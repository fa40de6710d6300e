// AUDIO CONNECTIONS: talkback source, level and destinations in the engine,
// remote audio, the LAN multitrack send against a UDP peer on loopback, and
// talkback heard through the console's real device on the test JACK server.

#include "../../lan/PulseDaemon.h"
#include "../../lan/RawUdpPeer.h"
#include "JackToneClient.h"
#include "MixingTestSupport.h"
#include "PageRowsTestSupport.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "midi/VirtualMidiDeviceLayer.h"
#include "ui/widgets/AssignmentBoxes.h"
#include "ui/pages/ConsolePage.h"
#include "ui/pages/RoutingDialog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using nativeUI::Console;
using nativeUI::ConsolePage;

// Builds on the clocked console fixture and adds ways to open the page and find its controls by
// type, caption or box index, so the tests do not depend on pixel layout.
class AudioTools : public velktest::ClockedConsoleTest
{
protected:
    ConsoleAudioEngine& e = console.getEngine();

    // Returns an empty string while no page window exists, so it can be called before a page has
    // been opened.
    juce::String shownTitle() { return console.getPageWindow() != nullptr ? console.getPageWindow()->getName() : juce::String(); }

    // Each call shows the page with the engine's current values, so a test sets the engine first
    // and opens afterwards. Opening also stops talk. EXPECT_NE is used because the ASSERT macros
    // return without a value and cannot be used in a function that returns one.
    ConsolePage& open()
    {
        console.showAudioTools();
        auto* page = dynamic_cast<ConsolePage*> (console.getPageWindow()->getContentComponent());
        EXPECT_NE (page, nullptr);
        return *page;
    }

    // Searches the left panel, then the right, for an exact caption. Several buttons change their
    // caption when clicked, so a test that clicks twice keeps the pointer instead of searching
    // again. Returns null when nothing matches.
    static juce::TextButton* button (ConsolePage& page, const juce::String& text)
    {
        for (auto* panel : {&page.left, &page.right})
            for (auto& r : panel->getRows())
                if (auto* b = dynamic_cast<juce::TextButton*> (r.get()); b != nullptr && b->getButtonText() == text)
                    return b;

        return nullptr;
    }

    // Probes the component every 4 pixels until boxAt reports the wanted index, then clicks that
    // point as a user would. If no probe hits the box, the test fails here instead of clicking
    // nothing.
    static void toggleBox (nativeUI::AssignmentBoxes& boxes, int index)
    {
        for (int y = 0; y < boxes.getHeight(); y += 4)
            for (int x = 0; x < boxes.getWidth(); x += 4)
                if (boxes.boxAt ({x, y}) == index)
                {
                    velktest::clickAt (boxes, {x, y});
                    return;
                }

        ADD_FAILURE() << "no box " << index;
    }

    juce::Label* lanStatus (ConsolePage& page) { return velktest::pageRow<juce::Label> (page.right, 6); }

    bool anyTalkOutput()
    {
        for (auto& o : e.talkOutputs)
            if (o.load())
                return true;

        return false;
    }
};
} // namespace

TEST_F (AudioTools, pageShowsItsRowsAndTheCurrentTalkState)
{
    struct Case
    {
        int channel;
        float gain;
        const char* item;
        double db;
    };

    // Channels count from 0, with -1 for no source. The level is 20 * log10 (gain): 0.1 gives -20
    // dB, and 1.0e-5 would be -100 dB but stops at the slider's floor of -60. A gain of 0 has no
    // finite level and shows the floor too.
    const Case cases[] = {
        {-1, 0.1f, "TALK INPUT: NONE", -20.0},
        {0, 0.0f, "TALK INPUT: USB 1", -60.0},
        {47, 1.0e-5f, "TALK INPUT: USB 48", -60.0},
        {2, 1.0f, "TALK INPUT: USB 3", 0.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        e.talkChannel = c.channel;
        e.talkGain = c.gain;
        auto& page = open();
        EXPECT_EQ (shownTitle(), "AUDIO CONNECTIONS");
        EXPECT_EQ (page.getTitle(), "PC PLAYBACK / LAN / TALK");
        EXPECT_TRUE (page.getButtons().isEmpty());
        EXPECT_TRUE (page.tiles.isEmpty());

        auto* input = velktest::pageRow<juce::ComboBox> (page.left);
        ASSERT_NE (input, nullptr);
        // One entry for NONE plus the 48 inputs.
        EXPECT_EQ (input->getNumItems(), 49);
        EXPECT_EQ (input->getText(), c.item);
        auto* level = velktest::pageRow<juce::Slider> (page.left);
        ASSERT_NE (level, nullptr);
        // The slider moves in steps of 0.5 dB, so a level may be rounded by up to 0.25. The
        // tolerance is just above that.
        EXPECT_NEAR (level->getValue(), c.db, 0.26);
        EXPECT_EQ (level->getMinimum(), -60.0);
        EXPECT_EQ (level->getMaximum(), 0.0);
        EXPECT_EQ (level->getInterval(), 0.5);
        EXPECT_EQ (level->getTextValueSuffix(), " dB TALK");
    }

    auto& page = open();
    EXPECT_NE (button (page, "START PC CAPTURE"), nullptr);
    EXPECT_NE (button (page, "ALLOW REMOTE AUDIO"), nullptr);
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (page.right, 2)->getText(), "40448");
    EXPECT_TRUE (lanStatus (page)->getText().startsWith ("LAN {\"enabled\":"));
    auto* boxes = velktest::pageRow<nativeUI::AssignmentBoxes> (page.left);
    ASSERT_NE (boxes, nullptr);
    EXPECT_EQ (boxes->getLabels()[0], "USB OUT 1");
    EXPECT_EQ (boxes->getLabels()[47], "USB OUT 48");
}

TEST_F (AudioTools, talkEditsReachTheEngineAndRoutingChangesDropTalk)
{
    auto& page = open();
    auto* input = velktest::pageRow<juce::ComboBox> (page.left);
    auto* level = velktest::pageRow<juce::Slider> (page.left);
    auto* boxes = velktest::pageRow<nativeUI::AssignmentBoxes> (page.left);

    // Talk is switched on directly in the engine before each edit, so that the test can tell which
    // edits drop it.
    e.talkActive = true;
    // Item ids start at 1 for NONE, so an input's id is its channel plus 2. Id 4 is channel 2, USB
    // 3.
    input->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (e.talkChannel.load(), 2);
    EXPECT_FALSE (e.talkActive.load()) << "a source change stops talk";

    e.talkActive = true;
    input->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (e.talkChannel.load(), -1);

    e.talkActive = true;
    // The bottom of the range means off: -60 dB gives a gain of exactly 0 instead of 0.001. One
    // step up, -59.5 dB is converted normally, to about 0.00106.
    level->setValue (-60.0, juce::sendNotificationSync);
    EXPECT_EQ (e.talkGain.load(), 0.0f);
    level->setValue (-59.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (e.talkGain.load(), (float)std::pow (10.0, -59.5 / 20.0));
    EXPECT_TRUE (e.talkActive.load()) << "the level keeps talk on";

    toggleBox (*boxes, 8);
    EXPECT_TRUE (e.talkOutputs[8].load());
    EXPECT_FALSE (e.talkActive.load()) << "a destination change stops talk";
    // A second click on the same box clears the destination again, so the boxes act as toggles.
    // Index 8 is USB OUT 9.
    toggleBox (*boxes, 8);
    EXPECT_FALSE (e.talkOutputs[8].load());

    e.talkActive = true;
    open();
    EXPECT_FALSE (e.talkActive.load()) << "opening the page stops talk";
}

TEST_F (AudioTools, talkIsReadyOnlyWithASourceAndADestination)
{
    struct Case
    {
        int channel;
        int output;
        bool ready;
    };

    // Covers neither, source only, destination only and both. The last case takes the first
    // channel and the last output, so channel 0 has to count as a source and not as none.
    for (const auto& c : {Case{-1, -1, false}, Case{3, -1, false}, Case{-1, 8, false}, Case{3, 8, true}, Case{0, 47, true}})
    {
        SCOPED_TRACE (juce::String (c.channel) + " -> " + juce::String (c.output));

        // All cases share one engine, so destinations left by the previous case have to be cleared
        // first.
        for (auto& o : e.talkOutputs)
            o = false;

        e.talkChannel = c.channel;

        if (c.output >= 0)
            e.talkOutputs[c.output] = true;

        EXPECT_EQ (console.talkReady(), c.ready);
    }
}

TEST_F (AudioTools, talkClickedWhileNotReadyOpensThisPage)
{
    e.talkOutputs[8] = true;
    e.talkChannel = 2;
    velktest::clickAndPump (&console.consoleButton (Console::talkButton));
    EXPECT_EQ (console.getPageWindow(), nullptr) << "ready: the click only talks";

    e.talkChannel = -1;
    velktest::clickAndPump (&console.consoleButton (Console::talkButton));
    EXPECT_EQ (shownTitle(), "AUDIO CONNECTIONS") << "no source";

    // The window is only hidden, not removed, so the next check asks whether it is visible and not
    // whether it exists.
    console.getPageWindow()->setVisible (false);
    e.talkChannel = 2;
    e.talkOutputs[8] = false;
    velktest::clickAndPump (&console.consoleButton (Console::talkButton));
    EXPECT_TRUE (console.getPageWindow()->isVisible()) << "no destination";
}

TEST_F (AudioTools, remoteAudioButtonTwiceRestoresFlagAndText)
{
    auto& page = open();
    auto* remote = button (page, "ALLOW REMOTE AUDIO");
    ASSERT_NE (remote, nullptr);
    velktest::clickAndPump (remote);
    EXPECT_TRUE (m.remoteAudioAllowed.load());
    EXPECT_EQ (remote->getButtonText(), "DISABLE REMOTE AUDIO");
    velktest::clickAndPump (remote);
    EXPECT_FALSE (m.remoteAudioAllowed.load());
    EXPECT_EQ (remote->getButtonText(), "ALLOW REMOTE AUDIO");
}

TEST_F (AudioTools, startPcCaptureCapturesWhatThePcPlays)
{
    // The Linux stand-in for the PC's default output: a private PulseAudio
    // daemon whose null sink's monitor the engine's capture records.
    // The daemon points XDG_RUNTIME_DIR at its own folder; later tests get theirs back.
    struct RuntimeDirRestore
    {
        // Taken before the daemon starts, while the variable still has the value to give back.
        juce::String previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

        ~RuntimeDirRestore()
        {
            // An empty value is taken to mean the variable was not set, so it is removed instead
            // of being set to an empty string.
            if (previous.isEmpty())
                ::unsetenv ("XDG_RUNTIME_DIR");
            else
                ::setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
        }
    } restoreRuntimeDir;
    {
        // The daemon lives in an inner block, so it is gone before restoreRuntimeDir puts the
        // variable back.
        velktest::PulseDaemon pulse ("format=float32le rate=48000 channels=2");
        ASSERT_TRUE (pulse.ready) << "the PulseAudio daemon did not start";
        auto& capture = e.getPlaybackCapture();

        auto& page = open();
        auto* start = button (page, "START PC CAPTURE");
        ASSERT_NE (start, nullptr);
        velktest::clickAndPump (start);
        EXPECT_TRUE (m.pcCaptureOn);
        EXPECT_EQ (start->getButtonText(), "STOP PC CAPTURE");
        // The capture does not come online within the click itself, so its status is polled for up
        // to 5 seconds. The status text says WINDOWS on this platform too.
        EXPECT_TRUE (velktest::pumpUntil ([&] { return juce::String (capture.status()).startsWith ("WINDOWS PLAYBACK ONLINE"); }, 5000))
            << capture.status();

        // Read as the audio callback would, until the tone's left side arrives
        // (a null sink's monitor starts about a second late).
        auto player = velktest::playTone (6.0);
        // 480 frames at 48 kHz are 10 ms of sound. With the 10 ms sleep after each read, the loop
        // takes blocks at roughly the pace of a real audio callback.
        std::vector<float> left (480), right (480);
        double leftRms = 0.0, rightRms = 0.0;

        // Stops at the first block whose left side reaches an RMS of 0.3. Otherwise it gives up
        // after 600 blocks, which is at least 6 seconds of sleeping.
        for (int block = 0; block < 600 && leftRms < 0.3; ++block)
        {
            capture.read (left.data(), right.data(), 480, 48000.0);
            double l = 0.0, r = 0.0;

            for (size_t i = 0; i < left.size(); ++i)
            {
                l += (double)left[i] * left[i];
                r += (double)right[i] * right[i];
            }

            leftRms = std::sqrt (l / 480.0);
            rightRms = std::sqrt (r / 480.0);
            juce::Thread::sleep (10);
        }

        EXPECT_GT (leftRms, 0.3) << "the tone played on the PC never reached the capture";
        // The expected tone is half as strong on the right, so swapped or summed channels would
        // fail even though sound arrives.
        EXPECT_NEAR (rightRms, leftRms / 2.0, 0.05);

        velktest::clickAndPump (start);
        EXPECT_FALSE (m.pcCaptureOn);
        EXPECT_EQ (start->getButtonText(), "START PC CAPTURE");
        EXPECT_EQ (capture.status(), "OFF");
        // The daemon is stopped before the join, because join waits until the player has finished.
        pulse.kill (SIGTERM); // ends the tone
        player.join();
    }
}

TEST_F (AudioTools, portFieldTakesAtMostFiveDigits)
{
    auto* port = velktest::pageRow<juce::TextEditor> (open().right, 2);
    // The field opens with a five-digit port already in it, so it is emptied first to leave room
    // for the insertion.
    port->setText ({}, false);
    // insertTextAtCaret passes through the editor's input filter, as typing does. The letters are
    // dropped, leaving 40449123, and the first five digits are kept.
    port->insertTextAtCaret ("4a0b449123");
    EXPECT_EQ (port->getText(), "40449");
}

TEST_F (AudioTools, lanMultitrackRefusesBroadcastAndSendsToAUnicastPeer)
{
    auto& page = open();
    auto* destination = velktest::pageRow<juce::TextEditor> (page.right, 0);
    auto* local = velktest::pageRow<juce::TextEditor> (page.right, 1);
    auto* port = velktest::pageRow<juce::TextEditor> (page.right, 2);

    // The last part of 255 marks a broadcast address, so the start is refused. The model still
    // keeps the text that was entered.
    destination->setText ("192.168.1.255", false);
    velktest::clickAndPump (button (page, "START LAN MULTITRACK"));
    EXPECT_EQ (lanStatus (page)->getText(), "Gunakan IP unicast komputer Cubase, bukan broadcast/multicast.");
    EXPECT_EQ (m.lanRecordAddress, "192.168.1.255") << "stored as typed";

    // The peer is bound before the send starts, and the port it was given goes into the form, so
    // packets have a listener from the beginning.
    RawUdpPeer peer ("127.0.0.1");
    ASSERT_TRUE (peer.isBound());
    // The spaces around the address are deliberate input: the model must end up with the trimmed
    // text.
    destination->setText (" 127.0.0.1 ", false);
    local->setText ("127.0.0.1", false);
    port->setText (juce::String (peer.port()), false);
    velktest::clickAndPump (button (page, "START LAN MULTITRACK"));
    EXPECT_EQ (lanStatus (page)->getText(), "LAN enabled / packets flow when audio is running");
    EXPECT_EQ (m.lanRecordAddress, "127.0.0.1");
    EXPECT_EQ (m.lanBindAddress, "127.0.0.1");
    EXPECT_EQ (m.lanRecordPort, (int)peer.port());

    // Packets need running audio, which needs the JACK server. Without one only this block is left
    // out, and the status checks after it still run.
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isNotEmpty())
    {
        console.pressStartAudio();
        ASSERT_TRUE (m.audioRunning);
        EXPECT_TRUE (peer.receive (3000).has_value()) << "packets reach the recording PC while audio runs";
        // The same button stops the audio again.
        console.pressStartAudio();
    }

    velktest::clickAndPump (button (page, "STOP LAN MULTITRACK"));
    EXPECT_EQ (lanStatus (page)->getText(), "LAN stopped");
    velktest::clickAndPump (button (page, "REFRESH AUDIO / LAN STATUS"));
    // With no PC capture started in this test, the playback part reads OFF. The LAN part reports
    // the sender's state as JSON, now disabled after the stop.
    EXPECT_TRUE (lanStatus (page)->getText().startsWith ("PC playback: OFF / LAN: {\"enabled\": false")) << lanStatus (page)->getText();

    auto& again = open();
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (again.right, 0)->getText(), "127.0.0.1") << "the fields show what was started";
}

TEST_F (AudioTools, talkOnUsbThreeReachesOutputNineOnlyWhileHeld)
{
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";

    console.pressStartAudio();
    // On failure, the text of the first recorded dialog is printed, if there is one.
    ASSERT_TRUE (m.audioRunning) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);

    auto& page = open();
    // Source and destination are set before talk is held, because changing either one while
    // talking stops it.
    velktest::pageRow<juce::ComboBox> (page.left)->setSelectedId (4, juce::sendNotificationSync); // USB 3
    // At 0 dB the talk gain is 1, so the peak measured on the output can be compared with the
    // tone's own level.
    velktest::pageRow<juce::Slider> (page.left)->setValue (0.0, juce::sendNotificationSync);
    toggleBox (*velktest::pageRow<nativeUI::AssignmentBoxes> (page.left), 8); // USB OUT 9
    ASSERT_TRUE (console.talkReady());

    velktest::JackToneClient tone;
    ASSERT_TRUE (tone.isOpen());
    // Together these two ports form a loop through the console: the client's tone enters at input
    // 3, and the client listens to output 9.
    const auto in3 = tone.consolePort ("in_3", true), out9 = tone.consolePort ("out_9", false);
    ASSERT_TRUE (in3.isNotEmpty() && out9.isNotEmpty()) << "the console's ports are not on the server";
    ASSERT_TRUE (tone.connect (in3, out9));

    // Lets half the time pass and discards the peak gathered so far, then returns the peak of the
    // second half. For 400 ms that is 200 ms to settle and 200 ms measured, so sound from before a
    // change does not count.
    auto heardFor = [&tone] (int ms)
    {
        velktest::pump (ms / 2);
        tone.takePeak();
        velktest::pump (ms / 2);
        return tone.takePeak();
    };

    EXPECT_LT (heardFor (400), 1.0e-4f) << "nothing on output 9 before TALK";

    // Held as the surface's talk hold does, so the tick sees it held too; that
    // hold lasts only while the surface's MIDI input is open.
    VirtualMidiDeviceLayer devices;
    // Both devices are plugged in before the console gets the layer, so the ids passed to
    // connectMidiSurface can be found.
    devices.plugInput ("Desk in", "in-1");
    devices.plugOutput ("Desk out", "out-1");
    console.setMidiDevices (devices);
    ASSERT_TRUE (console.connectMidiSurface ("in-1", "out-1"));
    auto& talk = console.consoleButton (Console::talkButton);
    m.talkHold = true;
    // Sets the button down without a click, so talk lasts only as long as this state does.
    talk.setState (juce::Button::buttonDown);
    EXPECT_TRUE (e.talkActive.load());
    EXPECT_NEAR (heardFor (400), 0.5f, 0.02f) << "input 3 on output 9 while held";

    // Flag and button are both released, since either one left set would still say that talk is
    // held.
    m.talkHold = false;
    talk.setState (juce::Button::buttonNormal);
    EXPECT_FALSE (e.talkActive.load());
    EXPECT_LT (heardFor (400), 1.0e-4f) << "released: silence again";

    console.pressStartAudio();
    // The virtual layer is a local of this test, while the console belongs to the fixture and
    // lives longer. The console is switched back to the system layer before the local is
    // destroyed.
    console.setMidiDevices (MidiDeviceLayer::getSystemLayer());
}
