// The phone's view of a plug-in window on the test display: the test
// bundle's editor opened on the PC by "guiOpen", frames made only after
// fetches of "/api/plugin-gui", the lease, and pointer and wheel commands
// reaching the editor's own window and, from there, the served state.

#include "ConsoleTestWindow.h"
#include "HttpTestClient.h"
#include "RackRig.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/plugins/NativePluginMirror.h"
#include "ui/x11/NativeScreen.h"
#include "ui/plugins/PluginEditorSurface.h"

using nativeUI::Console;

namespace
{
// A loopback address and port of these tests' own.
const juce::String address ("127.0.41.12");
constexpr int port = 47833;
const char* const liveText = "GUI LIVE / keep editor visible on PC";

class RemoteFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<velktest::ConsoleTestWindow> (console, "VELK remote frames test");
        window->setBounds (0, 40, 1000, 1000);
        window->setVisible (true);
        ASSERT_TRUE (velktest::pumpUntil ([&] { return console.isShowing(); }, 5000));

        auto& engine = console.getEngine();
        const auto id = racktest::addToKnownList (engine, "VelkTestEditor");
        const auto list = engine.scannedPluginList();

        for (int i = 0; i < list.size(); ++i)
            if (list[i]["id"].toString() == id)
                console.pickPlugin (3, 0, list, i + 1);

        ASSERT_TRUE (velktest::pumpUntil ([&] { return !m.rackBusy; }, 10000));
        instance = engine.slotInstance ("channel", 3, 0);
        ASSERT_NE (instance, nullptr);
        gain = instance->getParameters()[0];

        auto& server = console.getRemoteServer();
        ASSERT_TRUE (server.start (port, address)) << server.status()["error"].toString();
        const auto pin = server.status()["pin"].toString();
        const auto r = remotetest::request (address, port, "POST", "/api/pair", {}, "{\"pin\":\"" + pin.toStdString() + "\"}");
        token = juce::JSON::parse (juce::String (r.body))["token"].toString();
        ASSERT_TRUE (token.isNotEmpty());
    }

    void TearDown() override
    {
        console.getRemoteServer().stop();
        console.getEditorSurface().clearEditor();
        window.reset();
    }

    void gui (const juce::String& type, const juce::String& extra = {})
    {
        console.runGuiCommand (
            juce::JSON::parse (R"({"type":")" + type + R"(","owner":"phone-a","kind":"channel","index":3,"slot":0)" + extra + "}"));
    }

    juce::String fetch()
    {
        const auto r = remotetest::request (address, port, "GET", "/api/plugin-gui", remotetest::bearer (token));
        return juce::String (r.body);
    }

    // Fetches and runs the frame step until a frame other than the one
    // before is served.
    juce::var nextFrame()
    {
        const auto before = console.getRemoteServer().getFrameText();
        fetch();
        velktest::pumpUntil (
            [&]
            {
                // As a phone does while it shows the view: the lease outlasts a slow start.
                gui ("guiKeep");
                console.tickPluginFrame();
                return console.getRemoteServer().getFrameText() != before;
            },
            5000);
        return juce::JSON::parse (fetch());
    }

    // The editor's window must show before its pixels can be captured.
    juce::var firstLiveFrame()
    {
        juce::var frame;
        velktest::pumpUntil (
            [&]
            {
                frame = nextFrame();
                return frame.hasProperty ("image");
            },
            10000);
        return frame;
    }

    // A phone's user touches what a frame shows: this waits for a frame with
    // the editor's yellow quadrant at the point.
    juce::var frameShowing (juce::Point<int> inEditor)
    {
        juce::var frame;
        velktest::pumpUntil (
            [&]
            {
                frame = nextFrame();
                return showsEditorAt (frame, inEditor);
            },
            10000);
        return frame;
    }

    // Whether a frame's picture has the editor's yellow quadrant at the point.
    bool showsEditorAt (const juce::var& frame, juce::Point<int> inEditor)
    {
        const auto image = jpegOf (frame);

        if (!image.isValid())
            return false;

        const auto at = fraction (inEditor);
        const auto c = image.getPixelAt ((int)(at.x * (float)image.getWidth()), (int)(at.y * (float)image.getHeight()));
        return c.getRed() > 180 && c.getGreen() > 150 && c.getBlue() < 100;
    }

    static juce::Image jpegOf (const juce::var& frame)
    {
        juce::MemoryOutputStream bytes;

        if (!juce::Base64::convertFromBase64 (bytes, frame["image"].toString()))
            return {};

        return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
    }

    // A point of the editor as a fraction of the mirrored surface.
    juce::Point<float> fraction (juce::Point<int> inEditor)
    {
        auto& surface = console.getEditorSurface();
        const auto p = surface.getLocalPoint (surface.getEditor(), inEditor);
        return {(float)p.x / (float)surface.getWidth(), (float)p.y / (float)surface.getHeight()};
    }

    void pointer (juce::Point<float> at, int action, int generation)
    {
        // As a phone does while it shows the view.
        gui ("guiKeep");
        gui ("guiPointer", ",\"generation\":" + juce::String (generation) + ",\"x\":" + juce::String (at.x) +
                               ",\"y\":" + juce::String (at.y) + ",\"action\":" + juce::String (action));
        velktest::pump (150);
    }

    // A command as a phone posts it; the console's own timer runs it.
    int post (const juce::String& json)
    {
        return remotetest::request (address, port, "POST", "/api/control", remotetest::bearer (token), json.toStdString()).status;
    }

    juce::var servedState()
    {
        const auto r = remotetest::request (address, port, "GET", "/api/state", remotetest::bearer (token));
        return juce::JSON::parse (juce::String::fromUTF8 (r.body.data(), (int)r.body.size()));
    }

    juce::String stripCommand (const juce::String& type, const juce::String& extra = {})
    {
        return R"({"type":")" + type + R"(","owner":"phone-a","kind":"channel","index":3,"slot":0)" + extra + "}";
    }

    juce::String pointerCommand (juce::Point<float> at, int action, int generation)
    {
        return stripCommand ("guiPointer", ",\"generation\":" + juce::String (generation) + ",\"x\":" + juce::String (at.x) +
                                               ",\"y\":" + juce::String (at.y) + ",\"action\":" + juce::String (action));
    }

    velktest::DialogRecorder dialogs;
    Console console{false, nullptr};
    nativeUI::MixerModel& m = console.model();
    std::unique_ptr<velktest::ConsoleTestWindow> window;
    std::shared_ptr<juce::AudioPluginInstance> instance;
    juce::AudioProcessorParameter* gain = nullptr;
    juce::String token;
};
} // namespace

TEST_F (RemoteFrames, guiOpenShowsTheEditorAndFramesFollowFetchesOnly)
{
    gui ("guiOpen");
    auto& session = console.remoteGuiSession();
    EXPECT_EQ (session.strip, 3);
    EXPECT_EQ (session.generation, 1);
    ASSERT_TRUE (console.getEditorSurface().hasEditor()) << "opened on the PC";
    EXPECT_EQ (m.selectedStrip, 3);

    // No fetch, no frame.
    for (int i = 0; i < 10; ++i)
    {
        console.tickPluginFrame();
        velktest::pump (40);
    }

    EXPECT_EQ (console.getRemoteServer().getFrameText(), "{}");

    auto frame = firstLiveFrame();
    ASSERT_TRUE (frame.hasProperty ("image")) << juce::JSON::toString (frame, true).substring (0, 300);
    EXPECT_EQ ((int)frame["generation"], 1);
    EXPECT_EQ (frame["owner"].toString(), "phone-a");
    EXPECT_EQ (frame["status"].toString(), liveText);
    const auto image = jpegOf (frame);
    ASSERT_TRUE (image.isValid());
    EXPECT_LE (image.getWidth(), 720);
    juce::SortedSet<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            colours.add (image.getPixelAt (x, y).getARGB() & 0xffe0e0e0);

    EXPECT_GT (colours.size(), 3) << "not blank";

    // Within 125 ms of a frame a fetch makes none; the fetch waits for the next step.
    const double last = session.lastFrame;
    double now = last + 124.0;
    console.setClock ([&] { return now; });
    session.expiresAt = now + 3000.0;
    fetch();
    console.tickPluginFrame();
    EXPECT_EQ (session.lastFrame, last);
    now = last + 126.0;
    console.tickPluginFrame();
    EXPECT_EQ (session.lastFrame, now);
    console.setClock ([] { return juce::Time::getMillisecondCounterHiRes(); });

    // The editor closed on the PC: the not-live status and no image.
    console.getEditorSurface().clearEditor();
    const juce::String notLive ("Open the selected plugin GUI on the mixer; parameter controls remain available");
    velktest::pumpUntil (
        [&]
        {
            frame = nextFrame();
            return frame["status"].toString() == notLive;
        },
        5000);
    EXPECT_EQ (frame["status"].toString(), notLive);
    EXPECT_FALSE (frame.hasProperty ("image"));

    // Another phone is told whose view it is.
    gui ("guiClose");
    EXPECT_EQ (session.strip, -1);
    EXPECT_EQ (fetch(), "{}");
}

TEST_F (RemoteFrames, noFrameSaysLiveBeforeTheEditorShowsOnThePc)
{
    // A fresh editor each round: its own window maps and paints after the open.
    for (int round = 0; round < 3; ++round)
    {
        gui ("guiOpen");
        ASSERT_TRUE (console.getEditorSurface().hasEditor());
        juce::var frame;
        velktest::pumpUntil (
            [&]
            {
                frame = nextFrame();
                return frame["status"].toString() == liveText;
            },
            10000);

        ASSERT_EQ (frame["status"].toString(), liveText) << round;
        EXPECT_TRUE (showsEditorAt (frame, {300, 225})) << "round " << round << ": a live frame without the editor's picture";

        gui ("guiClose");
        console.getEditorSurface().clearEditor();
    }
}

TEST_F (RemoteFrames, theLeaseEndsTheSessionUnlessKeptAndAHeldPressIsReleased)
{
    double now = 1000000.0;
    console.setClock ([&] { return now; });
    gui ("guiOpen");
    auto& session = console.remoteGuiSession();
    ASSERT_EQ (session.expiresAt, now + 3000.0);

    now += 2500.0;
    gui ("guiKeep");
    EXPECT_EQ (session.expiresAt, now + 3000.0);
    console.runGuiCommand (juce::JSON::parse (R"({"type":"guiKeep","owner":"phone-b","kind":"channel","index":3,"slot":0})"));
    EXPECT_EQ (session.expiresAt, now + 3000.0) << "only the owner keeps it";

    now += 3001.0;
    console.tickPluginFrame();
    EXPECT_EQ (session.strip, -1);
    EXPECT_EQ (fetch(), "{}");
}

TEST_F (RemoteFrames, pointerDragsAndWheelNotchesReachTheEditorOfTheCurrentSessionOnly)
{
    gui ("guiOpen");
    gui ("guiClose");
    gui ("guiOpen");
    auto& session = console.remoteGuiSession();
    ASSERT_EQ (session.generation, 2);

    auto frame = frameShowing ({300, 225});
    ASSERT_TRUE (frame.hasProperty ("image"));

    // A drag on the knob area moves the gain up.
    ASSERT_NEAR (gain->getValue(), 0.5f, 1e-6);
    const auto knob = fraction ({300, 225});
    const auto above = fraction ({300, 195});
    pointer (knob, 0, 2);
    EXPECT_TRUE (console.getRemoteMirror().isPressed());
    pointer (above, 1, 2);
    pointer (above, 2, 2);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return gain->getValue() > 0.7f; }, 3000)) << gain->getValue();
    EXPECT_FALSE (console.getRemoteMirror().isPressed());

    // The generation of the earlier session is refused.
    const float afterDrag = gain->getValue();
    gui ("guiWheel", ",\"generation\":1,\"direction\":1");
    velktest::pump (200);
    EXPECT_EQ (gain->getValue(), afterDrag);

    // One notch each way.
    gui ("guiWheel", ",\"generation\":2,\"direction\":-1");
    EXPECT_TRUE (velktest::pumpUntil ([&] { return std::abs (gain->getValue() - (afterDrag - 0.1f)) < 0.01f; }, 3000)) << gain->getValue();
    gui ("guiWheel", ",\"generation\":2,\"direction\":1");
    EXPECT_TRUE (velktest::pumpUntil ([&] { return std::abs (gain->getValue() - afterDrag) < 0.01f; }, 3000)) << gain->getValue();

    // A press whose release never comes is let go 1.5 s after the last pointer command.
    pointer (knob, 0, 2);
    ASSERT_TRUE (console.getRemoteMirror().isPressed());
    const double pressedAt = session.lastPointer;
    double now = pressedAt + 1400.0;
    console.setClock ([&] { return now; });
    session.expiresAt = now + 3000.0;
    console.tickPluginFrame();
    EXPECT_TRUE (console.getRemoteMirror().isPressed());
    now = pressedAt + 1501.0;
    console.tickPluginFrame();
    EXPECT_FALSE (console.getRemoteMirror().isPressed());
}

TEST_F (RemoteFrames, aDragPostedOverHttpShowsInTheServedParameterList)
{
    // The first parameter of the selected plug-in, as "/api/state" serves it.
    const auto servedGain = [this]
    {
        const auto state = servedState();
        const bool ours = state["selected"]["kind"].toString() == "channel" && (int)state["selected"]["index"] == 3;
        return ours ? state["parameters"][0] : juce::var();
    };

    ASSERT_EQ (post (stripCommand ("guiOpen")), 202);
    auto& session = console.remoteGuiSession();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return session.strip == 3; }, 3000));
    ASSERT_EQ (post (R"({"type":"select","kind":"channel","index":3,"slot":0})"), 202);
    juce::var before;
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !(before = servedGain()).isVoid(); }, 3000))
        << juce::JSON::toString (servedState()["selected"], true);
    EXPECT_NEAR ((double)before["value"], 0.5, 1e-6);
    EXPECT_EQ (before["name"].toString(), gain->getName (80));

    ASSERT_TRUE (firstLiveFrame().hasProperty ("image"));
    const auto generation = session.generation;
    const auto knob = fraction ({300, 225});
    const auto above = fraction ({300, 195});

    // Each command is let run before the next: the queue keeps only the newest per strip.
    ASSERT_EQ (post (pointerCommand (knob, 0, generation)), 202);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return console.getRemoteMirror().isPressed(); }, 3000));
    ASSERT_EQ (post (pointerCommand (above, 1, generation)), 202);
    // The knob follows the drag before the release comes.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return gain->getValue() > 0.7f; }, 3000)) << gain->getValue();
    ASSERT_EQ (post (pointerCommand (above, 2, generation)), 202);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !console.getRemoteMirror().isPressed(); }, 3000));
    EXPECT_GT (gain->getValue(), 0.7f);

    // The next regular full state carries the new value and its text.
    velktest::pump (100);
    const auto moved = gain->getValue();
    juce::var after;
    EXPECT_TRUE (velktest::pumpUntil (
        [&]
        {
            after = servedGain();
            return !after.isVoid() && std::abs ((double)after["value"] - moved) < 1e-6;
        },
        3000))
        << juce::JSON::toString (after, true) << " moved to " << moved;
    EXPECT_EQ (after["text"].toString(), gain->getCurrentValueAsText());
}

TEST_F (RemoteFrames, aSessionSurvivesTheTicksOfTheCompleteView)
{
    // The clock stands still: on a slow machine the complete view can take
    // longer to open than the lease lasts, and only the ticks are on trial.
    const double now = 1000000.0;
    console.setClock ([now] { return now; });
    gui ("guiOpen");
    auto& session = console.remoteGuiSession();
    ASSERT_EQ (session.strip, 3);

    console.showCompleteView ({1500, 500}, false);
    auto* second = console.getSecondConsole();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return second->isShowing(); }, 5000));

    // Its server never runs: its ticks and frame steps must not end the phone's view.
    for (int i = 0; i < 10; ++i)
    {
        second->timerCallback();
        second->tickPluginFrame();
        velktest::pump (40);
    }

    EXPECT_EQ (session.strip, 3);
    EXPECT_EQ (session.owner, "phone-a");
}
