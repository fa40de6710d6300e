// The remote part of the console's tick on the console's own clock: the
// schedule of the fast and full states read back over HTTP, the server-off
// rule, the re-publication while a rack job runs, the text limits and the
// head-amp upkeep that opens every tick.

#include "RemoteConsoleFixture.h"

#include <gtest/gtest.h>

namespace
{
// A published text carries the tick count of its making as its revision, so the tests tell which
// tick produced a text from that number alone.
class RemoteTick : public velktest::RemoteConsoleTest
{
protected:
    int fastRevision() { return revisionOf ("/api/fast"); }
    int stateRevision() { return revisionOf ("/api/state"); }

    // -1 while the text is "{}".
    int revisionOf (const juce::String& path)
    {
        const auto v = json (path);
        return v.hasProperty ("revision") ? (int)v["revision"] : -1;
    }

    int counter() { return console.remoteTickState().counter; }

    // Does nothing when the count is already reached. The server must be running, because the
    // counter stands still without it and the loop would not end.
    void tickUntil (int count)
    {
        while (counter() < count)
            tick();
    }

    // A restart empties the published texts and needs a new pairing token, so the token is read
    // after the start. The ASSERT leaves just this helper, not the calling test.
    void restartServer()
    {
        server().stop();
        ASSERT_TRUE (startServer());
        token = pairToken();
    }
};
} // namespace

TEST_F (RemoteTick, fastOnEvenCountsFullAtOneEveryTwelfthAndAfterAnySelect)
{
    // (count, command posted before that tick, fast revision, state revision after it)
    const struct
    {
        int count;
        const char* command;
        int fast, state;
    } steps[] = {
        {1, nullptr, -1, 1},
        {2, nullptr, 2, 1},
        {3, nullptr, 2, 1},
        {4, nullptr, 4, 1},
        {5, R"({"type":"select","kind":"bus","index":0,"slot":9})", 4, 5}, // refused, still a full state
        {6, nullptr, 6, 5},
        {8, R"({"type":"select","kind":"bus","index":3,"slot":2})", 8, 8}, // one revision for both
        {11, nullptr, 10, 8},
        {12, nullptr, 12, 12},
        {23, nullptr, 22, 12},
        {24, nullptr, 24, 24},
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.count);
        // Stops one tick short so that the command is waiting when the tick under test runs: for
        // step 8 this runs tick 7, posts, and the tick below is 8.
        tickUntil (s.count - 1);

        if (s.command != nullptr)
        {
            ASSERT_EQ (post (s.command), 202);
        }

        tick();
        EXPECT_EQ (fastRevision(), s.fast);
        EXPECT_EQ (stateRevision(), s.state);
    }

    EXPECT_EQ (json ("/api/state")["selected"]["kind"].toString(), "bus");
    EXPECT_EQ ((int)json ("/api/state")["selected"]["index"], 3);
    EXPECT_EQ ((int)json ("/api/state")["selected"]["slot"], 2);
    EXPECT_EQ (json ("/api/fast")["sendKey"].toString(), "bus:3");
}

TEST_F (RemoteTick, withTheServerOffNothingRunsOrIsPublishedAndTheCounterStays)
{
    tickUntil (2);
    ASSERT_EQ (post (R"({"type":"fader","kind":"channel","index":0,"value":60})"), 202);
    server().stop();
    // Read after stop(), so that the difference of three below counts the ticks alone.
    const auto generation = server().getGeneration();

    for (int i = 0; i < 3; ++i)
        tick();

    EXPECT_EQ (counter(), 2);
    EXPECT_FLOAT_EQ (m.strips[0].fader, 0.0f) << "commands queued before the stop are never run";
    EXPECT_EQ (server().getGeneration(), generation + 3) << "every tick ends the phone's plug-in window";
    EXPECT_FALSE (server().publishStateText ("{\"late\":1}"));

    // Back on: the fast state within two ticks, the full one at the next twelfth.
    restartServer();
    EXPECT_EQ (text ("/api/state"), "{}");
    EXPECT_EQ (text ("/api/fast"), "{}");
    // The counter resumes from 2. Tick 3 is odd and publishes nothing, tick 4 brings the fast
    // state, and the full one waits for 12 because a restart does not ask for it.
    tick();
    EXPECT_EQ (text ("/api/fast"), "{}");
    tick();
    EXPECT_EQ (fastRevision(), 4);
    EXPECT_EQ (text ("/api/state"), "{}");
    tickUntil (12);
    EXPECT_EQ (stateRevision(), 12);
}

TEST_F (RemoteTick, whileARackJobRunsTheLastFullStateIsRepublishedEveryFourthCount)
{
    tick(); // the first full state, cached
    // Changed after the state was cached, so level 0 marks a copy of the cache and level 33 a
    // newly built state.
    m.strips[0].fader = 33.0f;
    m.rackBusy = true;
    restartServer(); // empties both texts

    tick(); // 2
    EXPECT_EQ (fastRevision(), 2);
    EXPECT_EQ (text ("/api/state"), "{}");
    tick(); // 3
    EXPECT_EQ (text ("/api/state"), "{}");
    tick(); // 4
    const auto copy = json ("/api/state");
    EXPECT_EQ ((int)copy["revision"], 1) << "a copy of the cached state";
    EXPECT_EQ ((double)copy["strips"]["channel"][0]["level"], 0.0) << "no new full state while busy";

    // Count 12 is due for both a full state and a copy. While the job runs the copy wins, so the
    // revision stays 1.
    tickUntil (12);
    EXPECT_EQ (stateRevision(), 1);
    EXPECT_EQ ((int)console.remoteTickState().cachedState["revision"], 1) << "the cache itself is unchanged";

    m.rackBusy = false;
    tickUntil (24);
    EXPECT_EQ (stateRevision(), 24);
    EXPECT_EQ ((double)json ("/api/state")["strips"]["channel"][0]["level"], 33.0);
}

TEST_F (RemoteTick, aTextOverItsLimitKeepsThePreviousOne)
{
    tickUntil (2);
    ASSERT_EQ (stateRevision(), 1);
    ASSERT_EQ (fastRevision(), 2);

    auto& limits = console.remoteTickState();
    const auto fastLimit = limits.fastTextLimit, stateLimit = limits.stateTextLimit;
    EXPECT_EQ (fastLimit, 131072);
    EXPECT_EQ (stateLimit, 524288);
    // Smaller than either text, so both are refused while the counter goes on.
    limits.fastTextLimit = limits.stateTextLimit = 1000;

    tickUntil (12);
    EXPECT_EQ (stateRevision(), 1);
    EXPECT_EQ (fastRevision(), 2);

    limits.fastTextLimit = fastLimit;
    limits.stateTextLimit = stateLimit;
    tickUntil (14);
    EXPECT_EQ (fastRevision(), 14);
    // The full state refused at 12 is not made up for when the limit returns; the next one comes
    // at 24.
    tickUntil (24);
    EXPECT_EQ (stateRevision(), 24);
}

TEST_F (RemoteTick, headAmpUpkeepExpiresADueLeaseAndAnActiveOneEmptiesTheRecallQueue)
{
    now = 1.0e6;
    auto& amp = console.headAmp();
    // The clock reads the fixture's own value in milliseconds, so time moves when the test changes
    // it and expiry does not depend on how fast the test runs.
    amp.setClock ([this] { return now; });
    auto& lease = amp.getLease();
    ASSERT_TRUE (lease.grant (now));
    const auto grantGeneration = lease.getGeneration();

    // An accepted command sets the lease to five seconds from then.
    run ("{\"type\":\"haKeep\",\"grant\":\"" + lease.getGrantCode() + "\",\"serial\":1}");
    EXPECT_EQ (lease.getExpiry(), now + 5000.0);

    console.headAmpRecallState().queue.push_back ({0, 0, "A/1", 10.0f, true, -1});
    tick();
    EXPECT_TRUE (console.headAmpRecallState().queue.empty()) << "no recall while a lease is active";

    // Lands exactly on the expiry time, which already counts as due. The expired lease stays
    // active, loses its grant code and moves to the next generation; it is held until it is taken
    // back.
    now += 5000.0;
    tick();
    EXPECT_TRUE (lease.isActive());
    EXPECT_TRUE (lease.isExpired());
    EXPECT_EQ (lease.getGeneration(), grantGeneration + 1);
    EXPECT_TRUE (lease.getGrantCode().isEmpty());

    console.headAmpRecallState().queue.push_back ({0, 0, "A/1", 10.0f, true, -1});
    tick();
    EXPECT_TRUE (console.headAmpRecallState().queue.empty()) << "nor while an expired one is held";
    lease.takeBack();
}

TEST_F (RemoteTick, anActiveLeaseEndsOnTheFirstTickAfterTheServerStops)
{
    auto& lease = console.headAmp().getLease();
    ASSERT_TRUE (lease.grant (console.headAmp().now()));
    // With the server running the lease survives a tick, so the expiry checked below comes from
    // the stop.
    tick();
    EXPECT_FALSE (lease.isExpired());

    server().stop();
    tick();
    EXPECT_TRUE (lease.isExpired());
    lease.takeBack();
}
