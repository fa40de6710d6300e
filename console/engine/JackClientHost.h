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
// thread, in order, so a client whose lock is lost is never touched again
// meanwhile. The message thread waits on them at most turnWaitMs in all for
// each message it handles (a press, a pick); a call still unanswered then goes
// on, and its result comes back on the message thread (Owner::startFinished,
// Listener::jackNews). Work that has had no
// answer at all for giveUpMs is given up: whoever waits on it hears that the
// server did not answer, and what it leaves is undone once the server answers.
//
// The process thread is ours (jack_set_process_thread): libjack's cancel at a
// deactivation lands only in jack_cycle_wait or just after a cycle was
// signalled finished, never in our processing.
//
// Message thread, unless a method says otherwise.
class JackClientHost final : private juce::DeletedAtShutdown, private juce::AsyncUpdater, private juce::Timer
{
public:
    // The device that has the client's ports: told of changes on the message thread.
    struct Owner
    {
        virtual ~Owner() = default;
        virtual void activePortsChanged() = 0;
        virtual void serverStopped() = 0;
        // A start that open() left under way ended: empty, or why it failed.
        virtual void startFinished (const juce::String& error) = 0;
    };

    // Whoever shows whether audio runs: told on the message thread when work
    // was given up (failure: notAnsweringText()) and when a client that
    // connect() left opening is there or not (failure empty).
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void jackNews (const juce::String& failure) = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    static JackClientHost& getInstance();

    // The device types that list through the host. When the last one goes
    // (its device manager, at quit in the program) the client is closed, so
    // the name is free for whoever comes next. Together with the host's end
    // at quit, waited for at most quitWaitMs.
    void typeCreated() noexcept { ++numTypes; }
    void typeGone();

    static constexpr int turnWaitMs = 600;
    static constexpr int giveUpMs = 10000;
    static constexpr int quitWaitMs = 1000;
    static constexpr int maxPorts = 256;

    // A client on the current server, opened when there is none and the server
    // may run. Answers whether there is one now; an open not done within
    // the wait goes on (isConnecting), and listeners hear when it ends.
    bool connect();
    bool isConnecting() const noexcept { return connecting; }

    // A message of the user's own (a press) begins: its waits share turnWaitMs from now.
    void beginTurn() noexcept { inTurn = false; }

    // False while work given to the control thread has had no answer for giveUpMs.
    bool isAnswering() const;

    // Clients with ports other than ours: with output (capture) ports, the
    // input devices, else the output devices.
    juce::StringArray clientsWithPorts (bool inputDevices);

    // A client's port names after the colon: its output ports for an input
    // device, its input ports for an output device.
    juce::StringArray channelNames (const juce::String& clientName, bool inputDevice);

    double getSampleRate();
    int getBlockSize();

    // Registers as many ports as the devices have channels, activates and
    // connects the chosen channels. Answers an error text, or empty; pending
    // when the server has not answered within the wait: the owner then
    // hears startFinished, unless it is closed first.
    struct Opening
    {
        juce::String error;
        bool pending = false;
    };
    Opening open (Owner& owner, const juce::String& inputDevice, const juce::String& outputDevice, const juce::BigInteger& inputs,
                  const juce::BigInteger& outputs);

    // Detaches the callback, deactivates and drops the ports (or undoes a
    // start under way once it ends), waiting within the message's share, or
    // not at all when waitForIt is false.
    void close (Owner& owner, bool waitForIt = true);

    // Whether the owner's ports run on a live server (not while a start is under way).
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
    bool run (std::function<void()> job, int waitMs);
    int turnWaitLeft();
    void retire (Connection* c);
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void startDone (uint64_t ticket, const juce::String& error);
    void clientDone();
    void tell (const juce::String& failure);

    ControlThread* control; // left running, never freed, when it does not answer at quit
    std::map<juce::String, Connection*> connections;
    int numTypes = 0;
    bool connecting = false, stallTold = false;
    double quitWaitEnds = 0.0;
    double turnBegan = 0.0;
    bool inTurn = false;

    // The start open() left under way, while its owner waits for it.
    struct Pending
    {
        Owner* owner = nullptr;
        Connection* connection = nullptr;
        uint64_t ticket = 0;
    } pending;
    uint64_t nextTicket = 0;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackClientHost)
};
