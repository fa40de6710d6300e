// Head-amp scene recall paced by read-back, against a WING stand-in that
// answers on a thread of its own, and the status ticks that bring stage-box
// reports and WING read-back into the per-input state. Ticks run on the
// test's clock; replies arrive over real UDP while the message loop runs.

#include "HeadAmpTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using velktest::HeadAmpConsoleTest;
using velktest::WingStandIn;

juce::var entry (const juce::String& target, bool gainKnown, double gain, int phantom)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("target", target);
    o->setProperty ("gainKnown", gainKnown);
    o->setProperty ("gain", gain);
    o->setProperty ("phantom", phantom);
    return juce::var (o);
}

// A preset whose entry e is given, every other entry empty.
juce::var preset (std::map<int, juce::var> entries, int size = 48)
{
    juce::Array<juce::var> list;

    for (int e = 0; e < size; ++e)
        list.add (entries.count (e) > 0 ? entries[e] : entry ({}, false, 0.0, -1));

    auto* doc = new juce::DynamicObject();
    doc->setProperty ("haPreset", list);
    return juce::var (doc);
}

class HeadAmpRecall : public HeadAmpConsoleTest
{
protected:
    void configureWing (const juce::String& address, const juce::String& bank = "A")
    {
        wing = std::make_unique<WingStandIn> (address);
        ASSERT_TRUE (wing->isBound());
        ASSERT_TRUE (amp().configure ("wing", address, bank));
    }

    // Ticks every 40 ms of the test clock, letting replies arrive in between,
    // until the recall queue is empty or the clock has run the time.
    void runRecall (double forMs = 20000.0)
    {
        const double end = now + forMs;

        while (now < end && !console.headAmpRecallState().queue.empty())
        {
            tickAt (now + 40.0);
            velktest::pump (wing != nullptr && !wing->silent ? 15 : 1);
        }
    }

    // The last write leaves as the queue empties; on a loaded machine the
    // stand-in's thread may not have read it yet.
    std::vector<velktest::OscSeen> writesOnceArrived (size_t expected)
    {
        velktest::pumpUntil ([&] { return wing->writes().size() >= expected; }, 3000);
        return wing->writes();
    }

    // Every write of a head amp follows a probe of that head amp with no
    // other head amp's probe in between.
    void expectEveryWriteFollowsItsProbe()
    {
        juce::String probed;

        for (const auto& s : wing->seen())
        {
            const auto label = s.address.fromFirstOccurrenceOf ("/io/in/", false, false).upToLastOccurrenceOf ("/", false, false);

            if (!s.address.startsWith ("/io/in/"))
                continue;

            if (!s.hasValue)
                probed = label;
            else
                EXPECT_EQ (label, probed) << s.address << " written without a fresh probe";
        }
    }

    nativeUI::HeadAmpRecallState& recall() { return console.headAmpRecallState(); }

    std::unique_ptr<WingStandIn> wing;
};
} // namespace

TEST_F (HeadAmpRecall, WritesEachHeadAmpOnlyAfterItsProbeWasAnswered)
{
    configureWing ("127.0.43.20");
    console.recallHeadAmpPreset (preset ({{2, entry ("A/3", true, 20.0, 1)}, {3, entry ("A/4", true, 30.5, 0)}}));
    EXPECT_EQ (status(), "HA scene: waiting for WING routing + readback");
    ASSERT_EQ (recall().queue.size(), 2u);

    runRecall();

    EXPECT_EQ (status(), "HA recall: 2 sent / 0 skipped");
    const auto writes = writesOnceArrived (4);
    ASSERT_EQ (writes.size(), 4u);
    EXPECT_EQ (writes[0].address, "/io/in/A/3/g");
    EXPECT_EQ (writes[0].value, 20.0f);
    EXPECT_EQ (writes[1].address, "/io/in/A/3/vph");
    EXPECT_EQ (writes[1].value, 1.0f);
    EXPECT_EQ (writes[2].address, "/io/in/A/4/g");
    // A scene that had phantom off keeps it off.
    EXPECT_EQ (writes[3].address, "/io/in/A/4/vph");
    EXPECT_EQ (writes[3].value, 0.0f);
    expectEveryWriteFollowsItsProbe();

    EXPECT_EQ (m.headAmpGain[3], 30.5f);
    EXPECT_TRUE (m.headAmpGainKnown[3]);
    EXPECT_EQ (m.headAmpPhantom[3], 0);
    EXPECT_EQ (m.headAmpPhantom[2], 1);
}

TEST_F (HeadAmpRecall, PresetCasesQueueWriteOrSkipAsTheSceneDemands)
{
    const struct
    {
        const char* name;
        std::function<void()> setUp;
        std::map<int, juce::var> entries;
        int size;
        size_t queued;
        // What reached the WING, in order, after the recall ran.
        std::vector<std::pair<const char*, float>> writes;
        int sent, skipped;
        const char* finalStatus;
    } cases[] = {
        {"47 entries queue nothing, silently", {}, {{2, entry ("A/3", true, 20.0, 1)}}, 47, 0, {}, 0, 0, ""},
        {"another console type queues nothing",
         [this] { ASSERT_TRUE (amp().configure ("m32", "127.0.43.21", "A")); },
         {{2, entry ("A/3", true, 20.0, 1)}},
         48,
         0,
         {},
         0,
         0,
         ""},
        {"equal targets with different known gains are both skipped",
         {},
         {{2, entry ("A/3", true, 10.0, 1)}, {7, entry ("A/3", true, 12.0, 1)}},
         48,
         0,
         {},
         0,
         2,
         ""},
        {"gain unknown with phantom on writes phantom only",
         {},
         {{2, entry ("A/3", false, 33.0, 1)}},
         48,
         1,
         {{"/io/in/A/3/vph", 1.0f}},
         1,
         0,
         "HA recall: 1 sent / 0 skipped"},
        {"recall-safe channels are passed over, their head amps protected",
         [this]
         {
             m.recallSafe[9] = true;
             feed (9, 3);
         },
         {{9, entry ("A/10", true, 20.0, -1)}, {2, entry ("A/4", true, 20.0, -1)}, {5, entry ("A/6", true, 21.0, -1)}},
         48,
         1,
         {{"/io/in/A/6/g", 21.0f}},
         1,
         1,
         "HA recall: 1 sent / 1 skipped"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        configureWing ("127.0.43.21");

        for (int i = 0; i < 48; ++i)
            feed (i, i);

        m.recallSafe.fill (false);
        console.setStatus ({});

        if (c.setUp)
            c.setUp();

        console.recallHeadAmpPreset (preset (c.entries, c.size));
        EXPECT_EQ (recall().queue.size(), c.queued);
        runRecall();

        const auto writes = writesOnceArrived (c.writes.size());
        ASSERT_EQ (writes.size(), c.writes.size());

        for (size_t k = 0; k < writes.size(); ++k)
        {
            EXPECT_EQ (writes[k].address, c.writes[k].first);
            EXPECT_EQ (writes[k].value, c.writes[k].second);
        }

        EXPECT_EQ (recall().sent, c.sent);
        EXPECT_EQ (recall().skipped, c.skipped);
        EXPECT_EQ (status(), c.finalStatus);
        expectEveryWriteFollowsItsProbe();
        wing.reset();
    }
}

TEST_F (HeadAmpRecall, ARecallSafeChannelWithUnresolvedRoutingBlocksEveryEntry)
{
    configureWing ("127.0.43.22", "USB");
    wing->setUsbRoute (3, "A", 3);
    wing->setUsbRoute (4, "A", 4);
    feed (2, 2);
    feed (3, 3);
    m.recallSafe[10] = true;
    feed (10, 10); // USB 11: the WING never answers its routing

    console.recallHeadAmpPreset (preset ({{2, entry ("A/3", true, 20.0, -1)}, {3, entry ("A/4", true, 21.0, -1)}}));
    EXPECT_TRUE (recall().queue.empty());
    EXPECT_EQ (recall().skipped, 2);
    velktest::pump (100);
    EXPECT_TRUE (wing->writes().empty());
}

TEST_F (HeadAmpRecall, UsbRoutingIsAwaitedThenTheRoutedHeadAmpIsWritten)
{
    configureWing ("127.0.43.23", "USB");
    wing->setUsbRoute (5, "B", 7);
    feed (4, 4);

    console.recallHeadAmpPreset (preset ({{4, entry ("B/7", true, 18.0, -1)}}));
    ASSERT_EQ (recall().queue.size(), 1u);
    runRecall();

    const auto writes = writesOnceArrived (1);
    ASSERT_EQ (writes.size(), 1u);
    EXPECT_EQ (writes[0].address, "/io/in/B/7/g");
    EXPECT_EQ (status(), "HA recall: 1 sent / 0 skipped");
}

TEST_F (HeadAmpRecall, ASilentWingSkipsEachItem800msAfterItsProbeOrHitsTheDeadline)
{
    configureWing ("127.0.43.24");
    wing->silent = true;

    console.recallHeadAmpPreset (preset ({{0, entry ("A/1", true, 20.0, -1)}, {1, entry ("A/2", true, 20.0, -1)}}));
    tickAt (now + 40.0); // probe of A/1
    const double probeAt = now;
    tickAt (probeAt + 800.0);
    EXPECT_EQ (recall().queue.size(), 2u) << "800 ms is still within the wait";
    tickAt (probeAt + 840.0);
    EXPECT_EQ (recall().queue.size(), 1u);
    runRecall();
    EXPECT_EQ (status(), "HA recall: 0 sent / 2 skipped");
    EXPECT_TRUE (wing->writes().empty());

    // 48 items at 800 ms each would take 38 s: the deadline ends it at 15 s.
    std::map<int, juce::var> all;

    for (int e = 0; e < 48; ++e)
        all[e] = entry ("A/" + juce::String (e + 1), true, 20.0, -1);

    const double start = now;
    console.recallHeadAmpPreset (preset (all));
    runRecall (16000.0);
    EXPECT_EQ (status(), "HA recall timeout / remaining targets NOT sent");
    EXPECT_EQ (recall().sent + recall().skipped, 48);
    EXPECT_GT (now - start, 15000.0);
    EXPECT_TRUE (wing->writes().empty());
}

TEST_F (HeadAmpRecall, ChangesAndOtherWritersCancelTheRecall)
{
    const struct
    {
        const char* name;
        std::function<void()> act;
        const char* statusAfter;
    } cases[] = {
        {"a failed CONFIGURE TX", [this] { amp().configure ("wing", {}, "A"); }, "HA recall cancelled: controller changed"},
        {"an operator write", [this] { console.setHeadAmpGain (20, 5.0f); }, "HA scene: waiting for WING routing + readback"},
        {"a phantom question", [this] { console.confirmLinkedPhantom (20); }, "HA scene: waiting for WING routing + readback"},
        {"a lease", [this] { ASSERT_TRUE (amp().getLease().grant (now)); }, "HA scene: waiting for WING routing + readback"},
        {"a busy console", [this] { m.rackBusy = true; }, "HA scene: waiting for WING routing + readback"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        amp().getLease().takeBack();
        m.rackBusy = false;
        configureWing ("127.0.43.25");
        console.recallHeadAmpPreset (preset ({{0, entry ("A/1", true, 20.0, -1)}, {1, entry ("A/2", true, 20.0, -1)}}));
        ASSERT_EQ (recall().queue.size(), 2u);

        c.act();
        tickAt (now + 40.0);
        velktest::pump (100);
        tickAt (now + 40.0);

        EXPECT_TRUE (recall().queue.empty());
        EXPECT_EQ (status(), c.statusAfter);

        for (const auto& w : wing->writes())
            EXPECT_FALSE (w.address == "/io/in/A/1/g" || w.address == "/io/in/A/2/g") << w.address;

        m.rackBusy = false;
        wing.reset();
    }
}

TEST_F (HeadAmpRecall, ASecondConsoleForwardsToThePrimary)
{
    configureWing ("127.0.43.26");
    nativeUI::Console second (false, &console);
    second.recallHeadAmpPreset (preset ({{0, entry ("A/1", true, 20.0, -1)}}));
    EXPECT_EQ (console.headAmpRecallState().queue.size(), 1u);

    // Its own tick does nothing to the recall.
    second.tickHeadAmpRecall();
    EXPECT_EQ (console.headAmpRecallState().readBackStart, 0.0);
}

TEST_F (HeadAmpRecall, StageboxReportsUpdateEveryChannelOfThatInputOnly)
{
    midi.plugOutput ("Stagebox", "sb-out");
    midi.plugInput ("Stagebox", "sb-in");
    ASSERT_TRUE (amp().configure ("dl48-midi", "sb-out", "USB"));
    ASSERT_TRUE (amp().openMidiInput ("sb-in"));

    feed (3, 19);
    feed (9, 19);
    feed (19, 20);

    // Physical input 20: channel 2, gain controller 80 + 3, step 7 (15 dB); +48V on.
    midi.injectInput ("sb-in", juce::MidiMessage::controllerEvent (2, 83, 7));
    midi.injectInput ("sb-in", juce::MidiMessage::controllerEvent (2, 99, 127));
    ASSERT_TRUE (midi.waitUntilDelivered (2000));
    tickAt (now + 40.0);

    for (int channel : {3, 9})
    {
        EXPECT_EQ (m.headAmpGain[(size_t)channel], 15.0f) << channel;
        EXPECT_TRUE (m.headAmpGainKnown[(size_t)channel]);
        EXPECT_EQ (m.headAmpPhantom[(size_t)channel], 1);
        EXPECT_EQ (m.headAmpTarget[(size_t)channel], amp().target (19));
    }

    EXPECT_FALSE (m.headAmpGainKnown[19]);
    EXPECT_EQ (m.headAmpPhantom[19], -1);
}

TEST_F (HeadAmpRecall, TheWingPollVisitsOneChannelPerTickAndCopiesOnlyFreshReplies)
{
    configureWing ("127.0.43.27");

    for (int i = 0; i < 48; ++i)
        feed (i, i);

    wing->setValue ("A/1", 22.5f, 1);

    // One channel per tick: all 48 in 48 ticks (1.92 s at 25 Hz).
    for (int k = 0; k < 48; ++k)
    {
        tickAt (now + 40.0);
        velktest::pump (2);
    }

    ASSERT_TRUE (velktest::pumpUntil ([&] { return wing->seen().size() >= 96; }, 5000));
    auto seen = wing->seen();
    ASSERT_EQ (seen.size(), 96u);

    for (int k = 0; k < 48; ++k)
    {
        EXPECT_EQ (seen[(size_t)k * 2].address, "/io/in/A/" + juce::String (k + 1) + "/g");
        EXPECT_EQ (seen[(size_t)k * 2 + 1].address, "/io/in/A/" + juce::String (k + 1) + "/vph");
    }

    // The first head amp's reply, 40 ms old, was copied on a later tick.
    EXPECT_EQ (m.headAmpGain[0], 22.5f);
    EXPECT_TRUE (m.headAmpGainKnown[0]);
    EXPECT_EQ (m.headAmpPhantom[0], 1);

    // A write makes that reply stale: the known value is the written one.
    ASSERT_TRUE (console.setHeadAmpGain (0, 30.0f));
    tickAt (now + 40.0);
    EXPECT_EQ (m.headAmpGain[0], 30.0f);

    // A reply more than 5 s old is not copied over a forgotten value.
    wing->clear();
    auto* e = amp().replyEntry ("A/2");
    ASSERT_NE (e, nullptr);
    ASSERT_GT (e->gainTime, 0.0);
    feed (1, 1);
    m.headAmpGainKnown[1] = false;
    recall().pollPosition = 40; // a head amp whose query would not touch A/2
    now = e->gainTime + 5001.0;
    console.tickHeadAmpStatus();
    EXPECT_FALSE (m.headAmpGainKnown[1]);
}
