// The phone's plug-in window frame as the frame thread writes it: the text's
// members and its JPEG, and the server keeping "{}" when the session ended or
// the server stopped while a frame was being encoded.

#include "RemoteControlServer.h"
#include "session/SessionCapture.h"
#include "ui/remote/RemoteFrameEncoder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using nativeUI::RemoteFrameEncoder;

// A loopback address and port of these tests' own.
const juce::String address ("127.0.41.11");
constexpr int port = 47832;

// Red above, blue below, so a decoded picture shows whether its rows kept their order. The height
// of the lower part is h - h / 2, which also covers the last row when h is odd.
juce::Image quadrants (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xffd03030));
    g.setColour (juce::Colour (0xff3050e0));
    g.fillRect (0, h / 2, w, h - h / 2);
    return image;
}

// The "generation" here is only a member of the text. It is separate from the server generation
// passed to RemoteFrameEncoder::run, which decides whether the frame is kept.
juce::var metadata (int generation)
{
    return SessionCapture::makeObject (
        {{"generation", generation}, {"owner", "phone-a"}, {"status", "GUI LIVE / keep editor visible on PC"}});
}

// Names come in the object's own order, so the tests can check where "image" stands. Anything but
// an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (auto& p : o->getProperties())
            keys.add (p.name.toString());

    return keys;
}
} // namespace

TEST (RemoteFrame, theTextCarriesTheMetadataThenABase64Jpeg)
{
    const auto text = RemoteFrameEncoder::frameText (quadrants (720, 400), metadata (3));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const auto frame = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (frame).joinIntoString (","), "generation,owner,status,image");
    EXPECT_EQ ((int)frame["generation"], 3);

    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (bytes, frame["image"].toString()));
    EXPECT_EQ (frame["image"].toString().length() % 4, 0) << "padded";
    // The stream reads from bytes without copying, so bytes must outlive it.
    juce::MemoryInputStream in (bytes.getData(), bytes.getDataSize(), false);
    juce::JPEGImageFormat jpeg;
    ASSERT_TRUE (jpeg.canUnderstand (in));
    // canUnderstand has read from the stream, and decoding must begin at the first byte.
    in.setPosition (0);
    const auto decoded = jpeg.decodeImage (in);
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getWidth(), 720);
    EXPECT_EQ (decoded.getHeight(), 400);
    // JPEG is lossy, so the check is a threshold below the drawn red of 208 and blue of 224. Both
    // points lie far from the colour edge at row 200.
    EXPECT_GT (decoded.getPixelAt (10, 10).getRed(), 180);
    EXPECT_GT (decoded.getPixelAt (10, 390).getBlue(), 180);

    // No capture: no "image".
    EXPECT_EQ (keysOf (juce::JSON::parse (RemoteFrameEncoder::frameText ({}, metadata (3)))).joinIntoString (","),
               "generation,owner,status");
}

TEST (RemoteFrame, aFrameOfAnEndedSessionOrAStoppedServerIsDropped)
{
    RemoteControlServer server;
    EXPECT_FALSE (server.publishFrameText ("{\"x\":1}", server.getGeneration())) << "not running";
    ASSERT_TRUE (server.start (port, address)) << server.status()["error"].toString();

    // A session ended since the job read the generation: dropped.
    const auto old = server.getGeneration();
    server.endPluginWindowSession();
    // Set by hand because run is called directly here; the check below needs a busy flag for the
    // job to clear.
    server.exchangeEncoderBusy (true);
    RemoteFrameEncoder::run (server, quadrants (64, 64), metadata (1), old);
    EXPECT_EQ (server.getFrameText(), "{}");
    // The exchange returns the previous value, so false means run had already cleared the flag,
    // even though its frame was dropped.
    EXPECT_FALSE (server.exchangeEncoderBusy (false)) << "the job frees the encoder";

    // The same call with the current generation gets through, which pins the drop above on the old
    // one.
    RemoteFrameEncoder::run (server, quadrants (64, 64), metadata (2), server.getGeneration());
    EXPECT_EQ ((int)juce::JSON::parse (server.getFrameText())["generation"], 2);

    // stop while a job encodes: the job's text never lands.
    juce::WaitableEvent release, started;
    // Read before the stop, as a job queued during the run would hold it.
    const auto generation = server.getGeneration();
    server.exchangeEncoderBusy (true);
    server.addFrameJob (
        [&]
        {
            started.signal();
            release.wait (10000);
            RemoteFrameEncoder::run (server, quadrants (64, 64), metadata (9), generation);
        });
    ASSERT_TRUE (started.wait (5000));
    // Stopping on a second thread leaves this one free to release the job while the stop is under
    // way.
    std::thread stopper ([&] { server.stop(); });

    // The job is held until the server reports that it is not running, so its publish is sure to
    // come after that point.
    while (server.isRunning())
        juce::Thread::sleep (5);

    release.signal();
    // Joining comes before the checks, and before the locals that both lambdas capture by
    // reference go away.
    stopper.join();
    EXPECT_EQ (server.getFrameText(), "{}");
    EXPECT_FALSE (server.exchangeEncoderBusy (false));

    ASSERT_TRUE (server.start (port, address));
    EXPECT_EQ (server.getFrameText(), "{}") << "a new run starts without a frame";
    server.stop();
}
