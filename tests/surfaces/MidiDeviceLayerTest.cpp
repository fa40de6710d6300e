/*
 * Checks the MIDI device layer in its two forms, the system's own devices and in-memory virtual
 * ones that other tests build on. Devices are plugged and injected into by identifier, while ports
 * are objects whose lifetime decides whether a device counts as open. Input arrives on a separate
 * thread, so a test injects, waits until the layer reports delivery and only then looks at what
 * its callback recorded. The last test covers the end of that path: once an input port is
 * destroyed, its callback must not run again.
 */
#include "midi/JuceMidiDeviceLayer.h"
#include "midi/VirtualMidiDeviceLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
// Records what arrives and on which thread.
struct RecordingCallback final : juce::MidiInputCallback
{
    // Runs on the delivering thread while the test may be in take(), so both hold the mutex around
    // the message list.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        messages.push_back (message);
        threads.push_back (juce::Thread::getCurrentThreadId());
    }

    // Swaps the list out under the lock, so each message is returned once and the next call sees
    // only newer ones. The thread ids stay and keep adding up.
    std::vector<juce::MidiMessage> take()
    {
        std::lock_guard<std::mutex> lock (mutex);
        std::vector<juce::MidiMessage> result;
        std::swap (result, messages);
        return result;
    }

    std::mutex mutex;
    std::vector<juce::MidiMessage> messages;
    std::vector<juce::Thread::ThreadID> threads;
};
} // namespace

TEST (SystemMidiLayer, ListsAndOpensCleanlyWithoutSoundHardware)
{
    JuceMidiDeviceLayer layer;
    RecordingCallback callback;

    const auto outputs = layer.getOutputs();
    const auto inputs = layer.getInputs();

    // An unknown or empty identifier gives a null port rather than falling back to some default
    // device.
    EXPECT_EQ (layer.openOutput ("no such device"), nullptr);
    EXPECT_EQ (layer.openInput ("no such device", callback), nullptr);
    EXPECT_EQ (layer.openOutput ({}), nullptr);

    // This machine has no sound card: the ALSA sequencer lists nothing.
    if (!juce::File ("/dev/snd/seq").exists())
    {
        EXPECT_TRUE (outputs.isEmpty());
        EXPECT_TRUE (inputs.isEmpty());
    }
}

TEST (VirtualMidiLayer, ListsOnlyPluggedDevicesAndOpensByIdentifier)
{
    VirtualMidiDeviceLayer layer;
    RecordingCallback callback;
    layer.plugOutput ("Box out", "out-1");
    layer.plugInput ("Box in", "in-1");

    ASSERT_EQ (layer.getOutputs().size(), 1);
    EXPECT_EQ (layer.getOutputs()[0].name, "Box out");
    EXPECT_EQ (layer.getInputs()[0].identifier, "in-1");

    // Inputs and outputs are separate namespaces, as on real systems.
    EXPECT_EQ (layer.openOutput ("in-1"), nullptr);
    EXPECT_EQ (layer.openInput ("out-1", callback), nullptr);

    auto output = layer.openOutput ("out-1");
    ASSERT_NE (output, nullptr);
    // The count follows the port objects that are alive, which is how other tests find ports left
    // open.
    EXPECT_EQ (layer.openPortCount ("out-1"), 1);

    layer.unplugOutput ("out-1");
    EXPECT_TRUE (layer.getOutputs().isEmpty());
    EXPECT_EQ (layer.openOutput ("out-1"), nullptr);

    // An unplugged device swallows what its stale port sends.
    output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 80, 3));
    EXPECT_TRUE (layer.sentTo ("out-1").empty());

    // The port held since before the unplugging works again once a device with the same identifier
    // is back. A count of one also shows that the message sent in between was dropped, not kept
    // for later.
    layer.plugOutput ("Box out", "out-1");
    output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 80, 4));
    ASSERT_EQ (layer.sentTo ("out-1").size(), 1u);

    output.reset();
    EXPECT_EQ (layer.openPortCount ("out-1"), 0);
}

TEST (VirtualMidiLayer, DeliversInputInOrderOnItsOwnThreadOnlyWhileStarted)
{
    VirtualMidiDeviceLayer layer;
    RecordingCallback callback;
    layer.plugInput ("Box in", "in-1");

    auto input = layer.openInput ("in-1", callback);
    ASSERT_NE (input, nullptr);

    layer.injectInput ("in-1", juce::MidiMessage::controllerEvent (1, 80, 1));
    // Without this wait the empty list below would prove nothing, as the message could still be on
    // its way.
    ASSERT_TRUE (layer.waitUntilDelivered (2000));
    EXPECT_TRUE (callback.take().empty()) << "a port receives nothing before start";

    input->start();

    // The value doubles as a sequence number, so the loop further down finds lost, repeated and
    // swapped messages alike.
    for (int value = 0; value < 100; ++value)
        layer.injectInput ("in-1", juce::MidiMessage::controllerEvent (2, 81, value));

    ASSERT_TRUE (layer.waitUntilDelivered (2000));
    const auto received = callback.take();
    ASSERT_EQ (received.size(), 100u);

    for (int value = 0; value < 100; ++value)
        EXPECT_EQ (received[(size_t)value].getControllerValue(), value);

    for (auto thread : callback.threads)
        EXPECT_NE (thread, juce::MessageManager::getInstance()->getCurrentMessageThread());

    // Covers a stopped port first and then an unplugged device. The wait must still succeed, so
    // messages with no receiver may not hold up the delivery queue.
    input->stop();
    layer.injectInput ("in-1", juce::MidiMessage::controllerEvent (1, 80, 1));
    layer.unplugInput ("in-1");
    layer.injectInput ("in-1", juce::MidiMessage::controllerEvent (1, 80, 2));
    ASSERT_TRUE (layer.waitUntilDelivered (2000));
    EXPECT_TRUE (callback.take().empty());
}

TEST (VirtualMidiLayer, NoCallbackRunsOnceAnInputPortIsDestroyed)
{
    VirtualMidiDeviceLayer layer;
    layer.plugInput ("Box in", "in-1");

    struct SlowCallback final : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            inside = true;
            juce::Thread::sleep (1);
            // Counted before the inside flag is cleared, so the test can wake up and destroy the
            // port while this call is still running.
            calls++;
            inside = false;
        }

        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
    };

    // Repeated because the overlap between closing and delivering depends on thread timing, and a
    // single round could miss it.
    for (int round = 0; round < 20; ++round)
    {
        SlowCallback callback;
        auto input = layer.openInput ("in-1", callback);
        input->start();

        for (int i = 0; i < 20; ++i)
            layer.injectInput ("in-1", juce::MidiMessage::controllerEvent (1, 80, i));

        // Waits for the first call only, so most of the 20 messages are normally still queued when
        // the port goes away.
        while (callback.calls == 0)
            juce::Thread::yield();

        // The callback object is still alive here and is watched after the port is gone.
        // Destruction has to wait for a running call to finish, or the inside flag could still be
        // set.
        input.reset();
        EXPECT_FALSE (callback.inside.load());
        const int callsAtClose = callback.calls;
        // Gives anything still queued the time to arrive. A late call would raise the count taken
        // just before.
        layer.waitUntilDelivered (2000);
        EXPECT_EQ (callback.calls.load(), callsAtClose);
    }
}
