#pragma once

// A console whose remote server runs on a loopback address of its own on the
// real port, paired like a phone: commands are posted over HTTP, the console's
// tick runs them and the published texts are read back over HTTP. The
// console's timer is stopped so that only the test's ticks run.

#include "HttpTestClient.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace velktest
{
class RemoteConsoleTest : public ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        console.stopTimer();
        ASSERT_TRUE (startServer());
        token = pairToken();
        ASSERT_TRUE (token.isNotEmpty());
    }

    void TearDown() override { server().stop(); }

    RemoteControlServer& server() { return console.getRemoteServer(); }
    ConsoleAudioEngine& engine() { return console.getEngine(); }
    EngineMixState& mix() { return console.getEngine().mixState; }

    // A fresh 127.x address per try, so parallel test processes never collide.
    bool startServer()
    {
        juce::Random random ((juce::int64)::getpid() * 7919 + juce::Time::getHighResolutionTicks());

        // The real port first; a program elsewhere on the machine listening
        // there on every interface sends the test to another port.
        for (int attempt = 0; attempt < 400; ++attempt)
        {
            address = "127." + juce::String (1 + random.nextInt (254)) + "." + juce::String (random.nextInt (256)) + "." +
                      juce::String (2 + random.nextInt (252));
            const int wanted = attempt < 200 ? RemoteControlServer::defaultPort : 20000 + random.nextInt (40000);

            if (server().start (wanted, address))
            {
                serverPort = (int)server().status()["port"];
                return true;
            }
        }

        return false;
    }

    juce::String pairToken()
    {
        const auto pin = server().status()["pin"].toString();
        const auto answer = remotetest::request (address, port(), "POST", "/api/pair", {}, "{\"pin\":\"" + pin.toStdString() + "\"}");
        return juce::JSON::parse (juce::String (answer.body))["token"].toString();
    }

    int port() const { return serverPort; }

    // Posts a batch (a JSON array text) or one command (an object text).
    int post (const juce::String& json)
    {
        const auto path = json.trimStart().startsWith ("[") ? "/api/control-batch" : "/api/control";
        return remotetest::request (address, port(), "POST", path, remotetest::bearer (token), json.toStdString()).status;
    }

    // The console's timer step, as the 25 Hz timer runs it.
    void tick() { console.timerCallback(); }

    // Posts and runs on the next tick.
    void run (const juce::String& json)
    {
        ASSERT_EQ (post (json), 202) << json;
        tick();
    }

    juce::String text (const juce::String& path)
    {
        const auto answer = remotetest::request (address, port(), "GET", path, remotetest::bearer (token));
        EXPECT_EQ (answer.status, 200) << path;
        return juce::String::fromUTF8 (answer.body.data(), (int)answer.body.size());
    }

    juce::var json (const juce::String& path) { return juce::JSON::parse (text (path)); }

    juce::String address;
    int serverPort = RemoteControlServer::defaultPort;
    juce::String token;
};
} // namespace velktest
