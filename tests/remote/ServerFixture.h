#pragma once

#include "FakeClock.h"
#include "HttpTestClient.h"
#include "RemoteControlServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace remotetest
{
// A started server on a loopback address of its own (127.a.b.c), so test
// processes running in parallel can all use the real port.
class ServerFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (server != nullptr)
            server->stop();
    }

    // Answers false when no free address was found.
    bool startServer (bool steppedClock = false, int wantedPort = RemoteControlServer::defaultPort)
    {
        server =
            steppedClock ? std::make_unique<RemoteControlServer> ([] { return fakeClock(); }) : std::make_unique<RemoteControlServer>();

        juce::Random random ((juce::int64)::getpid() * 7919 + juce::Time::getHighResolutionTicks());

        for (int attempt = 0; attempt < 200; ++attempt)
        {
            address = "127." + juce::String (1 + random.nextInt (254)) + "." + juce::String (random.nextInt (256)) + "." +
                      juce::String (2 + random.nextInt (252));

            if (server->start (wantedPort, address))
            {
                port = (int)server->status()["port"];
                return true;
            }
        }

        return false;
    }

    juce::String pin() { return server->status()["pin"].toString(); }

    Response get (const juce::String& path, const std::string& headers = {}) { return request (address, port, "GET", path, headers); }

    Response post (const juce::String& path, const std::string& body, const std::string& headers = {})
    {
        return request (address, port, "POST", path, headers, body);
    }

    Response pairWith (const juce::String& tried)
    {
        return post ("/api/pair", juce::JSON::toString (juce::JSON::parse ("{\"pin\":\"" + tried + "\"}"), true).toStdString());
    }

    // Pairs with the current PIN and answers the token.
    juce::String pairToken()
    {
        const auto r = pairWith (pin());
        return juce::JSON::parse (juce::String (r.body))["token"].toString();
    }

    std::unique_ptr<RemoteControlServer> server;
    juce::String address;
    int port = 0;
};
} // namespace remotetest
