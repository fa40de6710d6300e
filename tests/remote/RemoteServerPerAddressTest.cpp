// Limits the server keeps per client address: open connections and the
// pairing lock-out. Clients send from distinct loopback addresses, as phones
// on a LAN would.

#include "ServerFixture.h"

#include <atomic>
#include <thread>

namespace
{
using namespace remotetest;
using RemoteServerPerAddress = ServerFixture;

const juce::String phone{"127.0.0.2"}, other{"127.0.0.3"};

TEST_F (RemoteServerPerAddress, OneAddressHoldsAtMostSixConnectionsWhileOthersAreStillServed)
{
    ASSERT_TRUE (startServer());
    constexpr int limit = RemoteControlServer::maxConnectionsPerAddress;

    // Six unfinished requests from one address: four hold the request
    // threads, two wait for one.
    std::vector<std::unique_ptr<RawClient>> holders;

    for (int i = 0; i < limit; ++i)
    {
        holders.push_back (std::make_unique<RawClient>());
        ASSERT_TRUE (holders.back()->connect (address, port, other));
        holders.back()->send ("GET /api/status HTTP/1.1\r\n");
    }

    std::atomic<bool> trickling{true};
    std::thread trickler (
        [&]
        {
            for (int step = 0; step < 20 && trickling; ++step)
            {
                juce::Thread::sleep (60);

                for (auto& h : holders)
                    h->send ("X: y\r\n");
            }
        });

    juce::Thread::sleep (100);

    // A seventh from the same address is closed unanswered at once, though
    // its request is complete and the server holds only six connections.
    RawClient seventh;
    ASSERT_TRUE (seventh.connect (address, port, other));
    seventh.send ("GET /api/status HTTP/1.1\r\n\r\n");
    std::string refused;
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (seventh.readUntilClosed (refused, 3000));
    EXPECT_EQ (refused, "");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 600.0) << "not closed at once";

    // Another address is still let in and answered.
    const auto answered = request (address, port, "GET", "/api/status", {}, {}, 5000, phone);
    EXPECT_EQ (answered.status, 200);

    trickling = false;
    trickler.join();

    for (auto& h : holders)
    {
        std::string raw;
        EXPECT_TRUE (h->readUntilClosed (raw, 5000));
    }

    // The address's slots are free again once its requests ended.
    EXPECT_EQ (request (address, port, "GET", "/api/status", {}, {}, 3000, other).status, 200);
}

TEST_F (RemoteServerPerAddress, PairingLockOutHoldsOnlyTheAddressThatFailed)
{
    ASSERT_TRUE (startServer (true));
    const auto right = pin();
    const auto wrong = right == "000000" ? juce::String ("000001") : juce::String ("000000");

    const auto ok = [this] (const juce::String& tried, const juce::String& from)
    {
        const auto body = "{\"pin\":\"" + tried.toStdString() + "\"}";
        const auto r = request (address, port, "POST", "/api/pair", {}, body, 3000, from);
        EXPECT_EQ (r.status, 200);
        return (bool)juce::JSON::parse (juce::String (r.body))["ok"];
    };

    for (int i = 0; i < RemoteControlServer::pairAttemptsBeforeLock; ++i)
        EXPECT_FALSE (ok (wrong, other));

    EXPECT_FALSE (ok (right, other)); // locked out, whatever it sends
    EXPECT_TRUE (ok (right, phone));  // a phone elsewhere pairs at once

    // Its own refusals are counted apart: four do not lock it.
    for (int i = 0; i < RemoteControlServer::pairAttemptsBeforeLock - 1; ++i)
        EXPECT_FALSE (ok (wrong, phone));

    EXPECT_TRUE (ok (right, phone));
    EXPECT_FALSE (ok (wrong, phone)); // its fifth: now it is locked too
    EXPECT_FALSE (ok (right, phone));

    advanceClock (RemoteControlServer::pairLockMilliseconds);
    EXPECT_TRUE (ok (right, other));
    EXPECT_TRUE (ok (right, phone));

    // A stop forgets every address's record.
    for (int i = 0; i < RemoteControlServer::pairAttemptsBeforeLock; ++i)
        EXPECT_FALSE (ok (wrong, other));

    server->stop();
    ASSERT_TRUE (server->start (port, address));
    EXPECT_TRUE (ok (pin(), other));
}
// Many addresses share one ceiling of PINs compared per lock-out period, so
// together they guess no faster than four addresses; one address alone,
// refused during its own lock-out, never uses it up.
TEST_F (RemoteServerPerAddress, ManyAddressesTogetherGuessNoFasterThanFourAndOneAloneLocksOutOnlyItself)
{
    ASSERT_TRUE (startServer (true));
    constexpr int perAddress = RemoteControlServer::pairAttemptsBeforeLock;
    constexpr int ceiling = RemoteControlServer::pairRefusalsPerPeriodAllAddresses;
    static_assert (ceiling == 4 * perAddress);
    const auto right = pin();
    const auto wrong = right == "000000" ? juce::String ("000001") : juce::String ("000000");
    const auto from = [] (int n) { return "127.0.0." + juce::String (n); };

    const auto ok = [this] (const juce::String& tried, const juce::String& address)
    {
        const auto body = "{\"pin\":\"" + tried.toStdString() + "\"}";
        const auto r = request (this->address, port, "POST", "/api/pair", {}, body, 3000, address);
        EXPECT_EQ (r.status, 200);
        return (bool)juce::JSON::parse (juce::String (r.body))["ok"];
    };

    // One address guesses five times, then keeps on during its lock-out.
    for (int i = 0; i < 4 * ceiling; ++i)
        EXPECT_FALSE (ok (wrong, from (10)));

    EXPECT_TRUE (ok (right, phone)) << "one address used up what every address shares";

    // Three more addresses make four addresses' worth of guesses in the period.
    for (int a = 11; a < 10 + ceiling / perAddress; ++a)
        for (int i = 0; i < perAddress; ++i)
            EXPECT_FALSE (ok (wrong, from (a)));

    // A fifth address is not compared at all, the right PIN included. The
    // operator's new phone is told it is a lock-out and for how long, and its
    // retries neither count against it nor lengthen the wait.
    advanceClock (20000);
    EXPECT_FALSE (ok (right, phone));

    for (int i = 0; i < 2 * perAddress; ++i)
    {
        const auto body = "{\"pin\":\"" + right.toStdString() + "\"}";
        const auto answer =
            juce::JSON::parse (juce::String (request (this->address, port, "POST", "/api/pair", {}, body, 3000, from (20)).body));
        EXPECT_FALSE ((bool)answer["ok"]);
        EXPECT_TRUE ((bool)answer["locked"]);
        EXPECT_EQ ((int)answer["seconds"], 40);
    }

    // A period after the first guesses the budget is back; no address was locked by it.
    advanceClock (RemoteControlServer::pairLockMilliseconds - 20000);
    EXPECT_TRUE (ok (right, from (20)));
    EXPECT_TRUE (ok (right, phone));

    // A stop forgets the shared count as it forgets each address's.
    for (int a = 21; a < 21 + ceiling / perAddress; ++a)
        for (int i = 0; i < perAddress; ++i)
            EXPECT_FALSE (ok (wrong, from (a)));

    EXPECT_FALSE (ok (right, phone));
    server->stop();
    ASSERT_TRUE (server->start (port, address));
    EXPECT_TRUE (ok (pin(), phone));
}
} // namespace
