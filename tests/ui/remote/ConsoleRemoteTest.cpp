// The console's remote-control server over real loopback sockets: built
// stopped, fed by the engine's monitor ring through the provider the console
// installs, and stopped with the console.

#include "HttpTestClient.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/console/Console.h"

#include <gtest/gtest.h>

using nativeUI::Console;

namespace
{
// This test's own loopback address and port, so parallel tests never collide.
const juce::String address ("127.0.41.7");
constexpr int port = 47820;

int framesOf (const remotetest::Response& r)
{
    if (r.body.size() < 8)
        return -1;

    const auto* p = reinterpret_cast<const uint8_t*> (r.body.data());
    return p[4] | p[5] << 8;
}
} // namespace

TEST (ConsoleRemote, phonesHearTheMonitorRingOnlyWhileRemoteAudioIsAllowed)
{
    velktest::DialogRecorder dialogs;
    auto console = std::make_unique<Console> (false, nullptr);
    auto& server = console->getRemoteServer();
    EXPECT_FALSE (server.isRunning()) << "built, not started";
    ASSERT_TRUE (server.start (port, address)) << server.status()["error"].toString();

    const auto pin = server.status()["pin"].toString();
    const auto paired = remotetest::request (address, port, "POST", "/api/pair", {}, "{\"pin\":\"" + pin.toStdString() + "\"}");
    ASSERT_EQ (paired.status, 200) << paired.body;
    const auto token = juce::JSON::parse (juce::String (paired.body))["token"].toString();
    const auto headers = remotetest::bearer (token) + "X-Monitor-Id: phone-a\r\n";

    // Not allowed: packets without frames, and no lease for the audio thread.
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    auto& ring = console->getEngine().monitorRing;
    auto first = remotetest::request (address, port, "GET", "/api/monitor", headers);
    ASSERT_EQ (first.status, 200);
    EXPECT_EQ (framesOf (first), 0);
    ring.push (block, 256, 48000.0);
    EXPECT_EQ (framesOf (remotetest::request (address, port, "GET", "/api/monitor", headers)), 0);

    // Allowed: the first packet takes the lease, the next carries the block.
    console->model().remoteAudioAllowed = true;
    EXPECT_EQ (framesOf (remotetest::request (address, port, "GET", "/api/monitor", headers)), 0);
    ring.push (block, 256, 48000.0);
    EXPECT_EQ (framesOf (remotetest::request (address, port, "GET", "/api/monitor", headers)), 256);

    // The console's teardown stops the server and closes its sockets.
    console.reset();
    remotetest::RawClient client;
    EXPECT_FALSE (client.connect (address, port));
}
