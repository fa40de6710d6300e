/*
 * Simulates MIDI devices in memory, with a thread of its own that plays the part of the backend's
 * input thread. Injected messages enter one queue; the thread takes them out in order and calls
 * the started ports opened on that identifier. Output ports append what they are sent to a list
 * per identifier, which the caller can copy or take. Layer, ports and thread share one state
 * object, in which one mutex guards the data and another is held while callbacks run.
 */
#include "VirtualMidiDeviceLayer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace
{
class VirtualInputPort;
}

// Shared with the open ports, so a port that outlives the layer stays safe.
// Lock order: callbackMutex, then mutex.
struct VirtualMidiDeviceLayer::State
{
    struct Device
    {
        juce::MidiDeviceInfo info;
        bool isInput = false;
        // Unplugging only clears this flag. The entry stays, so ports still open keep their count
        // and the same identifier can be plugged in again.
        bool plugged = true;
        int openPorts = 0;
    };

    // The caller must hold mutex and drop the pointer before releasing it: plugging in a new
    // device can move the vector's elements. Inputs and outputs are looked up separately, so one
    // identifier may name both.
    Device* find (const juce::String& identifier, bool isInput)
    {
        for (auto& device : devices)
            if (device.isInput == isInput && device.info.identifier == identifier)
                return &device;

        return nullptr;
    }

    juce::Array<juce::MidiDeviceInfo> list (bool isInput)
    {
        std::lock_guard<std::mutex> lock (mutex);
        juce::Array<juce::MidiDeviceInfo> result;

        for (auto& device : devices)
            if (device.isInput == isInput && device.plugged)
                result.add (device.info);

        return result;
    }

    void plug (const juce::String& name, const juce::String& identifier, bool isInput)
    {
        std::lock_guard<std::mutex> lock (mutex);

        // A known identifier is revived under the new name rather than added twice; its count of
        // open ports carries on.
        if (auto* device = find (identifier, isInput))
        {
            device->info.name = name;
            device->plugged = true;
            return;
        }

        devices.push_back ({{name, identifier}, isInput, true, 0});
    }

    void unplug (const juce::String& identifier, bool isInput)
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (auto* device = find (identifier, isInput))
            device->plugged = false;
    }

    void run()
    {
        for (;;)
        {
            std::pair<juce::String, juce::MidiMessage> item;

            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return quit || !queue.empty(); });

                // Quit is tested before the queue, so messages still waiting at shutdown are
                // dropped.
                if (quit)
                    return;

                item = queue.front();
                queue.pop_front();
                // Set under the same lock as the pop. Otherwise waitUntilDelivered could see an
                // empty queue while this message had yet to reach its callback.
                delivering = true;
            }

            // Runs without mutex, which deliver locks itself.
            deliver (item.first, item.second);

            {
                std::lock_guard<std::mutex> lock (mutex);
                delivering = false;
            }

            idle.notify_all();
        }
    }

    void deliver (const juce::String& identifier, const juce::MidiMessage& message);

    std::mutex callbackMutex;
    mutable std::mutex mutex;
    std::condition_variable wake, idle;
    std::vector<Device> devices;
    std::map<juce::String, std::vector<juce::MidiMessage>> sent;
    // Not owned: each input port adds itself when built and removes itself when destroyed.
    std::vector<VirtualInputPort*> inputs;
    std::deque<std::pair<juce::String, juce::MidiMessage>> queue;
    bool delivering = false;
    bool quit = false;
};

namespace
{
class VirtualOutputPort final : public MidiOutputPort
{
public:
    VirtualOutputPort (std::shared_ptr<VirtualMidiDeviceLayer::State> s, juce::String id)
        : state (std::move (s)), identifier (std::move (id))
    {
    }

    ~VirtualOutputPort() override
    {
        std::lock_guard<std::mutex> lock (state->mutex);

        if (auto* device = state->find (identifier, false))
            --device->openPorts;
    }

    juce::String getIdentifier() const override { return identifier; }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock (state->mutex);

        // A port whose device was unplugged stays usable, but what it sends is dropped and not
        // recorded.
        if (auto* device = state->find (identifier, false); device != nullptr && device->plugged)
            state->sent[identifier].push_back (message);
    }

private:
    std::shared_ptr<VirtualMidiDeviceLayer::State> state;
    juce::String identifier;
};

class VirtualInputPort final : public MidiInputPort
{
public:
    VirtualInputPort (std::shared_ptr<VirtualMidiDeviceLayer::State> s, juce::String id, juce::MidiInputCallback& cb)
        : state (std::move (s)), identifier (std::move (id)), callback (cb)
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        state->inputs.push_back (this);
    }

    // Taking the callback lock waits for a delivery in progress to finish.
    ~VirtualInputPort() override
    {
        std::lock_guard<std::mutex> callbackLock (state->callbackMutex);
        std::lock_guard<std::mutex> lock (state->mutex);
        state->inputs.erase (std::remove (state->inputs.begin(), state->inputs.end(), this), state->inputs.end());

        if (auto* device = state->find (identifier, true))
            --device->openPorts;
    }

    juce::String getIdentifier() const override { return identifier; }

    void start() override
    {
        // Waits for a running delivery, so once stop() returns no callback is in progress. Calling
        // start() or stop() from inside a callback would lock the same mutex twice on one thread,
        // which std::mutex does not allow.
        std::lock_guard<std::mutex> callbackLock (state->callbackMutex);
        started = true;
    }

    void stop() override
    {
        std::lock_guard<std::mutex> callbackLock (state->callbackMutex);
        started = false;
    }

    std::shared_ptr<VirtualMidiDeviceLayer::State> state;
    juce::String identifier;
    juce::MidiInputCallback& callback;
    bool started = false; // guarded by the callback lock
};
} // namespace

void VirtualMidiDeviceLayer::State::deliver (const juce::String& identifier, const juce::MidiMessage& message)
{
    // Held until the last callback returns, which keeps the collected port pointers valid: a
    // port's destructor needs this lock before it can go on.
    std::lock_guard<std::mutex> callbackLock (callbackMutex);
    std::vector<VirtualInputPort*> targets;

    {
        std::lock_guard<std::mutex> lock (mutex);
        auto* device = find (identifier, true);

        // Checked again here, because the device may have been unplugged after the message was
        // queued.
        if (device == nullptr || !device->plugged)
            return;

        for (auto* port : inputs)
            if (port->started && port->identifier == identifier)
                targets.push_back (port);
    }

    // mutex is free again by now, so a callback may send through an output port or inject another
    // message without deadlock.
    for (auto* port : targets)
        port->callback.handleIncomingMidiMessage (nullptr, message);
}

// The delivery thread holds the state too; the layer tells it to quit and joins it.
VirtualMidiDeviceLayer::VirtualMidiDeviceLayer() : state (std::make_shared<State>())
{
    deliveryThread = std::thread (
        [s = state]
        {
            juce::Thread::setCurrentThreadName ("VELK virtual MIDI");
            s->run();
        });
}

VirtualMidiDeviceLayer::~VirtualMidiDeviceLayer()
{
    {
        // The flag is set under mutex so that the thread cannot miss it between testing its
        // condition and going to sleep. The join then waits for a callback in progress.
        std::lock_guard<std::mutex> lock (state->mutex);
        state->quit = true;
    }

    state->wake.notify_all();
    deliveryThread.join();
}

void VirtualMidiDeviceLayer::plugOutput (const juce::String& name, const juce::String& identifier)
{
    state->plug (name, identifier, false);
}
void VirtualMidiDeviceLayer::plugInput (const juce::String& name, const juce::String& identifier)
{
    state->plug (name, identifier, true);
}
void VirtualMidiDeviceLayer::unplugOutput (const juce::String& identifier)
{
    state->unplug (identifier, false);
}
void VirtualMidiDeviceLayer::unplugInput (const juce::String& identifier)
{
    state->unplug (identifier, true);
}

void VirtualMidiDeviceLayer::injectInput (const juce::String& identifier, const juce::MidiMessage& message)
{
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        auto* device = state->find (identifier, true);

        if (device == nullptr || !device->plugged)
            return;

        state->queue.emplace_back (identifier, message);
    }

    state->wake.notify_all();
}

bool VirtualMidiDeviceLayer::waitUntilDelivered (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (state->mutex);
    // False when the time runs out first. Called from inside a callback it can only time out,
    // since delivering stays true until that callback returns.
    return state->idle.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                 [this] { return state->queue.empty() && !state->delivering; });
}

std::vector<juce::MidiMessage> VirtualMidiDeviceLayer::sentTo (const juce::String& identifier) const
{
    std::lock_guard<std::mutex> lock (state->mutex);
    auto found = state->sent.find (identifier);
    return found != state->sent.end() ? found->second : std::vector<juce::MidiMessage>{};
}

std::vector<juce::MidiMessage> VirtualMidiDeviceLayer::takeSent (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (state->mutex);
    std::vector<juce::MidiMessage> result;
    // Swapping hands the list over and leaves an empty one, so a second call returns just what was
    // sent in between.
    std::swap (result, state->sent[identifier]);
    return result;
}

int VirtualMidiDeviceLayer::openPortCount (const juce::String& identifier) const
{
    std::lock_guard<std::mutex> lock (state->mutex);
    int count = 0;

    // Adds up inputs and outputs: one open port of each kind under the same identifier gives 2.
    for (auto& device : state->devices)
        if (device.info.identifier == identifier)
            count += device.openPorts;

    return count;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDeviceLayer::getOutputs()
{
    return state->list (false);
}
juce::Array<juce::MidiDeviceInfo> VirtualMidiDeviceLayer::getInputs()
{
    return state->list (true);
}

std::unique_ptr<MidiOutputPort> VirtualMidiDeviceLayer::openOutput (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (state->mutex);
    auto* device = state->find (identifier, false);

    if (identifier.isEmpty() || device == nullptr || !device->plugged)
        return {};

    // Counted here and given back in the port's destructor, so the two must stay paired.
    ++device->openPorts;
    return std::make_unique<VirtualOutputPort> (state, identifier);
}

std::unique_ptr<MidiInputPort> VirtualMidiDeviceLayer::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        auto* device = state->find (identifier, true);

        if (identifier.isEmpty() || device == nullptr || !device->plugged)
            return {};

        ++device->openPorts;
    }

    // Built after the block has released mutex, because this constructor locks it to register the
    // port. The output port's constructor takes no lock and can be built while it is held.
    return std::make_unique<VirtualInputPort> (state, identifier, callback);
}
