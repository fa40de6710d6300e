// Head-amp commands of a second PC holding the lease, posted over HTTP and run
// by the tick, against an M32 stand-in over UDP on loopback that records
// every write. Each test binds its own 127.0.46.x address.

#include "HeadAmpTestSupport.h"
#include "RemoteConsoleFixture.h"

#include <gtest/gtest.h>

namespace
{
class RemoteHeadAmp : public velktest::RemoteConsoleTest
{
protected:
    void SetUp() override
    {
        RemoteConsoleTest::SetUp();
        now = 1.0e6;
        // The lambda reads the member at each call, so a test that adds to now moves the head
        // amp's time at once, without setting the clock again.
        amp().setClock ([this] { return now; });
        amp().setMidiDevices (midi);
    }

    void TearDown() override
    {
        // The lease is taken back and the head amp set to an empty address before the base fixture
        // tears down the rest.
        amp().getLease().takeBack();
        amp().configure ("m32", {}, "A");
        RemoteConsoleTest::TearDown();
    }

    NativeHeadAmp& amp() { return console.headAmp(); }
    HeadAmpLease& lease() { return amp().getLease(); }

    // An M32 on the address, channels 5 and 6 fed from inputs 5 and 6 (A/5, A/6).
    std::unique_ptr<velktest::WingStandIn> connect (const juce::String& address)
    {
        auto peer = std::make_unique<velktest::WingStandIn> (address, 10023);
        EXPECT_TRUE (peer->isBound());
        EXPECT_TRUE (amp().configure ("m32", address, "A"));
        // Inputs count from 0 and labels from 1: input 4 on strip 4 is head amp A/5.
        m.strips[4].input = 4;
        m.strips[5].input = 5;
        // The lease starts at the test's own time, which makes the later expiry sums exact.
        EXPECT_TRUE (lease().grant (now));
        return peer;
    }

    // One command with the grant code and the next serial unless given.
    juce::String command (const juce::String& type, const juce::String& fields, juce::int64 serialToUse = -1)
    {
        // Passing a serial leaves nextSerial as it is. A later call without one goes on from the
        // old count, so after a high explicit serial it would be refused as too low.
        const auto serial = serialToUse >= 0 ? serialToUse : ++nextSerial;
        // The fields go in as raw JSON members without braces, which lets a test send wrong types
        // or leave members out. The grant code is read now, so this needs the lease that the
        // command is meant for.
        return "{\"type\":\"" + type + "\",\"grant\":\"" + lease().getGrantCode() + "\",\"serial\":" + juce::String (serial) +
               (fields.isEmpty() ? juce::String() : "," + fields) + "}";
    }

    // Writes the stand-in received within a short while.
    std::vector<velktest::OscSeen> writesAfter (velktest::WingStandIn& peer, size_t expected)
    {
        velktest::pumpUntil ([&] { return peer.writes().size() >= expected; }, expected > 0 ? 2000 : 200);
        // The list runs from the start of the test and is not cleared between calls, so expected
        // counts include earlier writes.
        return peer.writes();
    }

    juce::int64 nextSerial = 0;
    VirtualMidiDeviceLayer midi;
};

const juce::String gainOnFive = R"("index":4,"target":"A/5","linked":false,"value":20)";
} // namespace

TEST_F (RemoteHeadAmp, keepOnlyRenewsAndASerialNotAboveTheLastIsRefusedWithoutRenewal)
{
    auto peer = connect ("127.0.46.1");
    // With the clock at 1000000 the keep sets the expiry to 1005000. It also makes 5 the last
    // serial, which the refusals below are measured against.
    run (command ("haKeep", {}, 5));
    EXPECT_EQ (lease().getExpiry(), now + 5000.0);
    EXPECT_EQ (lease().getLastSerial(), 5);
    EXPECT_TRUE (writesAfter (*peer, 0).empty()) << "a keep writes nothing";

    now += 1000.0;
    const auto expiry = lease().getExpiry();

    // Each entry is pasted in unquoted: an equal serial, a lower one, a fraction, a string, a
    // boolean, zero and 2^53. The time is now 1001000, so a wrongly accepted command would move
    // the expiry from 1005000 to 1006000.
    for (const auto& serial : {"5", "4", "6.5", "\"7\"", "true", "0", "9007199254740992"})
    {
        SCOPED_TRACE (serial);
        run ("{\"type\":\"haGain\",\"grant\":\"" + lease().getGrantCode() + "\",\"serial\":" + serial + "," + gainOnFive + "}");
        EXPECT_EQ (lease().getExpiry(), expiry) << "refused: no renewal";
    }

    EXPECT_TRUE (writesAfter (*peer, 0).empty());

    // 2^53 - 1 is the largest serial tried that passes; one more was refused above. Up to here a
    // double holds every whole number exactly.
    run (command ("haGain", gainOnFive, 9007199254740991LL));
    EXPECT_EQ (lease().getExpiry(), now + 5000.0);
    const auto writes = writesAfter (*peer, 1);
    ASSERT_EQ (writes.size(), 1u);
    EXPECT_EQ (writes[0].address, "/headamp/036/gain");
    // The gain is sent as a fraction of its range: 20 dB lies 32 dB above the bottom at -12, and
    // the range spans 72 dB.
    EXPECT_NEAR (writes[0].value, 32.0f / 72.0f, 1e-6);
    EXPECT_FLOAT_EQ (m.headAmpGain[4], 20.0f);
    EXPECT_TRUE (m.headAmpGainKnown[4]);
}

// Checking the lease and checking the fields are separate steps: a good grant and serial renew the
// lease even when the fields then stop the write.
TEST_F (RemoteHeadAmp, aWrongTargetOrLinkFlagDropsTheWriteButStillRenews)
{
    auto peer = connect ("127.0.46.2");

    const char* wrong[] = {
        R"("index":4,"target":"A/6","linked":false,"value":20)", // another head amp
        R"("index":4,"target":"","linked":false,"value":20)",    // none named
        R"("index":4,"target":"A/5","linked":true,"value":20)",  // not linked
        R"("index":4,"target":"A/5","linked":"false","value":20)", R"("index":4,"target":"A/5","value":20)",
        R"("index":48,"target":"A/5","linked":false,"value":20)",
        R"("index":4,"target":"A/5","linked":false,"value":61)", // outside the gain range
        R"("index":4,"target":"A/5","linked":false,"value":"20")",
    };

    for (const auto* fields : wrong)
    {
        SCOPED_TRACE (fields);
        // Time moves on before each command, so the expected expiry differs from the one before
        // and a missing renewal shows.
        now += 100.0;
        run (command ("haGain", fields));
        EXPECT_EQ (lease().getExpiry(), now + 5000.0) << "the grant and serial were good";
    }

    EXPECT_TRUE (writesAfter (*peer, 0).empty());
    EXPECT_FALSE (m.headAmpGainKnown[4]);

    // Linked: the partner's label must match too.
    m.stereoLinks[2] = true;
    // The link flag and the first label are right this time. Only the partner is wrong, as channel
    // 6 is fed from A/6.
    run (command ("haGain", R"("index":4,"target":"A/5","linked":true,"partner":"A/7","value":20)"));
    EXPECT_TRUE (writesAfter (*peer, 0).empty());
}

TEST_F (RemoteHeadAmp, gainWritesTheLinkedPartnerTooAndTheSendingFlagIsRestored)
{
    auto peer = connect ("127.0.46.3");
    // Links are kept per pair, at the channel index halved: 4 / 2 and 5 / 2 both give 2, so this
    // links channels 5 and 6.
    m.stereoLinks[2] = true;
    // -6.26 lies just past the midpoint between -6.0 and -6.5, so snapping to the nearest step
    // gives -6.5; cutting off toward zero would give -6.0.
    run (command ("haGain", R"("index":4,"target":"A/5","linked":true,"partner":"A/6","value":-6.26)"));

    const auto writes = writesAfter (*peer, 2);
    ASSERT_EQ (writes.size(), 2u);
    EXPECT_EQ (writes[0].address, "/headamp/036/gain");
    EXPECT_EQ (writes[1].address, "/headamp/037/gain");
    EXPECT_FLOAT_EQ (m.headAmpGain[4], -6.5f) << "snapped to 0.5 dB";
    EXPECT_FLOAT_EQ (m.headAmpGain[5], -6.5f);
    EXPECT_FALSE (lease().isSending());

    // The console's own controls stay refused while the lease is held.
    EXPECT_FALSE (console.setHeadAmpGain (4, 10.0f));
    // Waiting for a third write gives a wrongly sent one up to two seconds to arrive; the count
    // must still be 2.
    EXPECT_EQ (writesAfter (*peer, 3).size(), 2u);
}

TEST_F (RemoteHeadAmp, phantomNeedsConfirmedTrueAndSwitchesBothOfALinkedPair)
{
    auto peer = connect ("127.0.46.4");

    // Near misses: confirmed is false, a string or absent, and in the last one the switch is the
    // number 1 instead of true. Each has a fresh serial and a good target, so only these fields
    // can stop it.
    for (const auto* fields :
         {R"("index":4,"target":"A/5","linked":false,"confirmed":false,"on":true)",
          R"("index":4,"target":"A/5","linked":false,"confirmed":"true","on":true)", R"("index":4,"target":"A/5","linked":false,"on":true)",
          R"("index":4,"target":"A/5","linked":false,"confirmed":true,"on":1)"})
        run (command ("haPhantom", fields));

    EXPECT_TRUE (writesAfter (*peer, 0).empty());
    EXPECT_EQ (m.headAmpPhantom[4], -1);

    m.stereoLinks[2] = true;
    // A known gain is set first, so the check at the end can tell whether switching phantom
    // touched it.
    m.headAmpGain[4] = 30.0f;
    run (command ("haPhantom", R"("index":4,"target":"A/5","linked":true,"partner":"A/6","confirmed":true,"on":true)"));

    const auto writes = writesAfter (*peer, 2);
    ASSERT_EQ (writes.size(), 2u);
    EXPECT_EQ (writes[0].address, "/headamp/036/phantom");
    EXPECT_EQ (writes[0].value, 1.0f);
    EXPECT_EQ (writes[1].address, "/headamp/037/phantom");
    EXPECT_EQ (m.headAmpPhantom[4], 1);
    EXPECT_EQ (m.headAmpPhantom[5], 1);
    EXPECT_FLOAT_EQ (m.headAmpGain[4], 30.0f) << "the gain is left alone";
    EXPECT_FALSE (lease().isSending());
}

TEST_F (RemoteHeadAmp, withoutALeaseNothingPasses)
{
    auto peer = connect ("127.0.46.5");
    // The code is saved before the lease ends, because the command must carry one that was good a
    // moment ago. It is therefore put together by hand below.
    const auto code = lease().getGrantCode();
    lease().takeBack();
    run ("{\"type\":\"haGain\",\"grant\":\"" + code + "\",\"serial\":1," + gainOnFive + "}");
    EXPECT_TRUE (writesAfter (*peer, 0).empty());
    // A refused command must not use up its serial either.
    EXPECT_EQ (lease().getLastSerial(), 0);
}
