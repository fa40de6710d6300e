#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <map>
#include <memory>

// The console's one libjack client per JACK server, kept for the program's
// life (JACK_DEFAULT_SERVER's server, as libjack picks it). Devices are handles
// on it: creating, opening, closing or deleting one opens and closes no client.
// libjack 1.9.21's jack_client_close can hang for good when another client
// comes or goes in the same instant, so a client is closed only once its server
// died (no client can come then) or at quit. STOP is a deactivation.
//
// Every libjack call that may wait on the server runs on the host's control
// thread; the message thread waits for a deactivation or a close at most
// controlWaitMs, and for a START's opening and connecting (some two hundred
// requests, never a close) at most startWaitMs. A call not
// answered by then leaves audio off with an alert, and the control thread's
// later work waits behind it, so a client whose lock is lost is never touched
// again.
//
// The process thread is ours (jack_set_process_thread): libjack's cancel at a
// deactivation lands only in jack_cycle_wait or just after a cycle was
// signalled finished, never in our processing.
//
// Message thread, unless a method says otherwise.
class JackClientHost final : private juce::DeletedAtShutdown, private juce::AsyncUpdater
{
public:
    // The device that has the client's ports: told of changes on the message thread.
    struct Owner
    {
        virtual ~Owner() = default;
        virtual void activePortsChanged() = 0;
        virtual void serverStopped() = 0;
    };

    static JackClientHost& getInstance();

    // The device types that list through the host. When the last one goes
    // (its device manager, at quit in the program) the client is closed, so
    // the name is free for whoever comes next; waited for at most controlWaitMs.
    void typeCreated() noexcept { ++numTypes; }
    void typeGone();

    static constexpr int controlWaitMs = 1000;
    static constexpr int startWaitMs = 4000;
    static constexpr int maxPorts = 256;

    // A client on the current server, opened when there is none and the server
    // may run. Answers whether there is one.
    bool connect();

    // Whether the control thread has done all it was given in time.
    bool isAnswering() const noexcept { return !lagging; }

    // Clients with ports other than ours: with output (capture) ports, the
    // input devices, else the output devices.
    juce::StringArray clientsWithPorts (bool inputDevices);

    // A client's port names after the colon: its output ports for an input
    // device, its input ports for an output device.
    juce::StringArray channelNames (const juce::String& clientName, bool inputDevice);

    double getSampleRate();
    int getBlockSize();

    // Registers as many ports as the devices have channels, activates and
    // connects the chosen channels. Answers an error text, or empty.
    juce::String open (Owner& owner, const juce::String& inputDevice, const juce::String& outputDevice, const juce::BigInteger& inputs,
                       const juce::BigInteger& outputs);

    // Deactivates and drops the ports. The owner's callback must be detached first.
    void close (Owner& owner);

    // Whether the owner's ports run on a live server.
    bool isOpen (const Owner& owner) const;

    // The owner's connected ports, as the process thread hands them on.
    juce::BigInteger getActive (const Owner& owner, bool inputs) const;

    // The owner's ports connected now, which getActive takes on at takeConnections.
    juce::BigInteger getConnected (const Owner& owner, bool inputs) const;
    void takeConnections (const Owner& owner);

    // Swaps the callback the process thread calls; once it returns the
    // previous one is called no more.
    juce::AudioIODeviceCallback* swapCallback (const Owner& owner, juce::AudioIODeviceCallback* next);

    int getXRunCount (const Owner& owner) const;

    // Any thread: process threads that left, and those of them that left
    // inside a cycle they had not signalled finished.
    static int getNumProcessThreadsLeft() noexcept;
    static int getNumLeftMidCycle() noexcept;

    // Any thread: clients this program has opened so far.
    static int getNumClientsOpened() noexcept;

    // The alert's text when JACK did not answer in time.
    static juce::String notAnsweringText();

    ~JackClientHost() override;

private:
    class ControlThread;
    struct Connection;

    JackClientHost();

    Connection* current();
    Connection* ownedBy (const Owner& owner) const;
    bool run (std::function<void()> job, int waitMs = controlWaitMs);
    void retire (Connection* c);
    void handleAsyncUpdate() override;

    ControlThread* control; // left running, never freed, when it does not answer at quit
    std::map<juce::String, Connection*> connections;
    bool lagging = false;
    int numTypes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackClientHost)
};
