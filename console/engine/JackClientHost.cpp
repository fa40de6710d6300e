#include "JackClientHost.h"

#include "JackServerProbe.h"

#include <jack/jack.h>

#include <pthread.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
const char* const clientName = "VELK KORVAN";
const char* const noClientText = "No JACK client running";

std::atomic<int> numThreadsLeft{0}, numLeftMidCycle{0}, numClientsOpened{0};

// The host while it exists, for news from libjack's threads (read on the message thread).
JackClientHost* liveHost = nullptr;
} // namespace

static double nowMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

// One thread that runs the libjack calls that may wait on the server, in
// order. One that stopped answering is left as it is, never joined.
class JackClientHost::ControlThread final
{
public:
    ControlThread() : thread ([this] { loop(); }) {}

    void post (std::function<void()> job)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        // Work given to an idle thread is waited on from now.
        if (jobs.empty() && !busy)
            lastAnswer.store (nowMs());

        jobs.push_back (std::move (job));
        wake.notify_one();
    }

    // Answers whether the job ran within the wait; it runs later otherwise.
    bool run (std::function<void()> job, int waitMs)
    {
        auto done = std::make_shared<bool> (false);
        post (
            [this, job = std::move (job), done]
            {
                job();
                const std::lock_guard<std::mutex> lock (mutex);
                *done = true;
                finished.notify_all();
            });

        std::unique_lock<std::mutex> lock (mutex);
        return finished.wait_for (lock, std::chrono::milliseconds (juce::jmax (0, waitMs)), [&done] { return *done; });
    }

    // Control thread: the server answered a call.
    void answered() noexcept { lastAnswer.store (nowMs()); }

    // How long work given has had no answer; 0 while there is none.
    double unansweredMs()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return jobs.empty() && !busy ? 0.0 : nowMs() - lastAnswer.load();
    }

    bool isIdle()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return jobs.empty() && !busy;
    }

    // Ends the thread after its jobs, waiting at most that long. A thread
    // still busy then is left running, with this object, for good.
    static void finish (ControlThread* control, int waitMs)
    {
        if (control->run ([control] { control->quitting = true; }, waitMs))
        {
            control->thread.join();
            delete control;
            return;
        }

        control->thread.detach();
    }

private:
    void loop()
    {
        while (!quitting)
        {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return !jobs.empty(); });
                job = std::move (jobs.front());
                jobs.pop_front();
                busy = true;
            }
            job();
            answered();
            {
                const std::lock_guard<std::mutex> lock (mutex);
                busy = false;
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wake, finished;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    std::atomic<double> lastAnswer{0.0};
    bool quitting = false; // control thread only
    std::thread thread;
};

// A client and its ports. The control thread changes the ports only while the
// client is inactive; the process thread reads them only while it is active.
// Freed only once jack_client_close has joined libjack's threads.
struct JackClientHost::Connection
{
    explicit Connection (const juce::String& name) : server (name)
    {
        for (auto* flags : {&inOn, &outOn, &inConnected, &outConnected})
            for (auto& f : *flags)
                f.store (false);
    }

    // Control thread.
    void openClient()
    {
        // An open given up on may have been asked again meanwhile.
        if (client.load() != nullptr)
            return;

        jack_status_t status{};
        auto* opened = jack_client_open (clientName, (jack_options_t)(JackNoStartServer | JackServerName), &status, server.toRawUTF8());
        control->answered();

        if (opened == nullptr)
            return;

        numClientsOpened.fetch_add (1);
        jack_set_process_thread (opened, processThread, this);
        jack_set_xrun_callback (opened, xrun, this);
        jack_set_port_connect_callback (opened, portsConnected, this);
        jack_on_info_shutdown (opened, shutdown, this);
        client.store (opened);
    }

    // Control thread: the ports for the devices' channels, active, the chosen ones connected.
    juce::String start (const juce::String& inputDevice, const juce::String& outputDevice, const juce::BigInteger& inputs,
                        const juce::BigInteger& outputs)
    {
        auto* c = client.load();

        if (c == nullptr || dead.load())
            return noClientText;

        stop();
        const auto sources = portsOf (c, inputDevice, JackPortIsOutput);
        const auto destinations = portsOf (c, outputDevice, JackPortIsInput);

        for (int i = 0; i < (int)sources.size(); ++i)
        {
            if (auto* port = jack_port_register (c, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0))
                in.push_back (port);

            control->answered();
        }

        for (int i = 0; i < (int)destinations.size(); ++i)
        {
            if (auto* port = jack_port_register (c, ("out_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0))
                out.push_back (port);

            control->answered();
        }

        if (in.size() != sources.size() || out.size() != destinations.size())
        {
            stop();
            return dead.load() ? noClientText : "JACK refused the console's ports";
        }

        numIn.store ((int)in.size());
        numOut.store ((int)out.size());
        xruns.store (0);

        const auto activated = jack_activate (c);
        control->answered();

        if (activated != 0)
        {
            stop();
            return dead.load() ? noClientText : "JACK refused to start the console's client";
        }

        active = true;

        for (int i = 0; i < (int)sources.size(); ++i)
            if (inputs[i])
            {
                jack_connect (c, sources[(size_t)i].toRawUTF8(), jack_port_name (in[(size_t)i]));
                control->answered();
            }

        for (int i = 0; i < (int)destinations.size(); ++i)
            if (outputs[i])
            {
                jack_connect (c, jack_port_name (out[(size_t)i]), destinations[(size_t)i].toRawUTF8());
                control->answered();
            }

        readConnections();
        takeConnections();
        return {};
    }

    // Control thread: deactivated (the process thread joined), the ports gone.
    void stop()
    {
        auto* c = client.load();

        if (active && !dead.load())
        {
            jack_deactivate (c);
            control->answered();
        }

        active = false;
        numIn.store (0);
        numOut.store (0);

        for (auto& flags : {&inOn, &outOn})
            for (auto& f : *flags)
                f.store (false);

        if (!dead.load())
            for (auto* ports : {&in, &out})
                for (auto* port : *ports)
                {
                    jack_port_unregister (c, port);
                    control->answered();
                }

        in.clear();
        out.clear();
    }

    // Control thread: which ports are connected now, for the message thread to take.
    void readConnections()
    {
        for (size_t i = 0; i < in.size(); ++i)
            inConnected[i].store (jack_port_connected (in[i]) > 0);

        for (size_t i = 0; i < out.size(); ++i)
            outConnected[i].store (jack_port_connected (out[i]) > 0);
    }

    // With no callback attached (or while it is detached): the process
    // thread hands on the connected ports from now on.
    void takeConnections()
    {
        for (size_t i = 0; i < (size_t)maxPorts; ++i)
        {
            inOn[i].store (inConnected[i].load());
            outOn[i].store (outConnected[i].load());
        }
    }

    juce::BigInteger bitsOf (const std::array<std::atomic<bool>, maxPorts>& flags, int count) const
    {
        juce::BigInteger bits;

        for (int i = 0; i < count; ++i)
            if (flags[(size_t)i].load())
                bits.setBit (i);

        return bits;
    }

    static std::vector<juce::String> portsOf (jack_client_t* c, const juce::String& owner, unsigned long flags)
    {
        std::vector<juce::String> names;

        if (owner.isEmpty())
            return names;

        if (const char** ports = jack_get_ports (c, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
        {
            for (auto** p = ports; *p != nullptr && names.size() < (size_t)maxPorts; ++p)
                if (juce::String (juce::CharPointer_UTF8 (*p)).upToFirstOccurrenceOf (":", false, false) == owner)
                    names.push_back (juce::String (juce::CharPointer_UTF8 (*p)));

            jack_free (ports);
        }

        return names;
    }

    // Process thread.
    void process (jack_nframes_t frames)
    {
        int ins = 0, outs = 0;

        for (int i = 0, n = numIn.load (std::memory_order_relaxed); i < n; ++i)
            if (inOn[(size_t)i].load (std::memory_order_relaxed))
                inputs[(size_t)ins++] = static_cast<const float*> (jack_port_get_buffer (in[(size_t)i], frames));

        for (int i = 0, n = numOut.load (std::memory_order_relaxed); i < n; ++i)
            if (outOn[(size_t)i].load (std::memory_order_relaxed))
                outputs[(size_t)outs++] = static_cast<float*> (jack_port_get_buffer (out[(size_t)i], frames));

        busy.store (true);

        if (auto* t = target.load(); t != nullptr && ins + outs > 0)
            t->audioDeviceIOCallbackWithContext (inputs.data(), ins, outputs.data(), outs, (int)frames, {});
        else if (t == nullptr)
            for (int c = 0; c < outs; ++c)
                juce::FloatVectorOperations::clear (outputs[(size_t)c], (int)frames);

        busy.store (false);
    }

    // libjack's process thread runs this in place of its own loop. libjack
    // stops it with an asynchronous pthread_cancel (at a deactivation or a
    // close): it may land only in jack_cycle_wait, or right after a cycle was
    // signalled finished, never in our code, which has unwind cleanups and
    // noexcept functions that a forced unwind would end the program in. So
    // nothing here is noexcept and nothing catches.
    static void* processThread (void* arg)
    {
        auto& self = *static_cast<Connection*> (arg);
        pthread_cleanup_push (threadLeft, arg);

        for (;;)
        {
            int previous = 0;
            pthread_setcancelstate (PTHREAD_CANCEL_ENABLE, &previous);
            const auto frames = jack_cycle_wait (self.client.load (std::memory_order_relaxed));
            pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &previous);
            self.inCycle.store (true, std::memory_order_relaxed);
            self.process (frames);
            jack_cycle_signal (self.client.load (std::memory_order_relaxed), 0);
            self.inCycle.store (false, std::memory_order_relaxed);
        }

        pthread_cleanup_pop (0);
        return nullptr;
    }

    static void threadLeft (void* arg)
    {
        numThreadsLeft.fetch_add (1);

        if (static_cast<Connection*> (arg)->inCycle.load())
            numLeftMidCycle.fetch_add (1);
    }

    // libjack's notification thread (or the process thread, at a server's death).
    static int xrun (void* arg)
    {
        static_cast<Connection*> (arg)->xruns.fetch_add (1);
        return 0;
    }

    static void portsConnected (jack_port_id_t, jack_port_id_t, int, void* arg);
    static void shutdown (jack_status_t, const char*, void* arg);

    const juce::String server;
    std::atomic<jack_client_t*> client{nullptr};
    std::atomic<bool> dead{false};
    const Owner* owner = nullptr; // message thread

    // Control thread, but for the process thread's reads while active.
    bool active = false;
    std::vector<jack_port_t*> in, out;
    std::atomic<int> numIn{0}, numOut{0};
    std::array<std::atomic<bool>, maxPorts> inOn, outOn, inConnected, outConnected;

    // Process thread.
    std::array<const float*, maxPorts> inputs{};
    std::array<float*, maxPorts> outputs{};
    std::atomic<bool> inCycle{false};

    std::atomic<juce::AudioIODeviceCallback*> target{nullptr};
    std::atomic<bool> busy{false};
    std::atomic<int> xruns{0};
    ControlThread* control = nullptr;
};

// A connection changed: the control thread reads which of ours are
// connected, then the message thread hands that on as JUCE's device did.
void JackClientHost::Connection::portsConnected (jack_port_id_t, jack_port_id_t, int, void* arg)
{
    auto* self = static_cast<Connection*> (arg);
    self->control->post (
        [self]
        {
            if (!self->active)
                return;

            self->readConnections();
            juce::MessageManager::callAsync (
                [self]
                {
                    if (liveHost == nullptr)
                        return;

                    for (auto& [name, c] : liveHost->connections)
                        if (c == self && c->owner != nullptr)
                            const_cast<Owner*> (c->owner)->activePortsChanged();
                });
        });
}

// The server went: only flags and a message here.
void JackClientHost::Connection::shutdown (jack_status_t, const char*, void* arg)
{
    static_cast<Connection*> (arg)->dead.store (true);
    juce::MessageManager::callAsync (
        []
        {
            if (liveHost != nullptr)
                liveHost->triggerAsyncUpdate();
        });
}

JackClientHost::JackClientHost() : control (new ControlThread())
{
    liveHost = this;
    startTimer (200);
}

JackClientHost::~JackClientHost()
{
    liveHost = nullptr;
    stopTimer();
    cancelPendingUpdate();

    // Quit: deactivated and closed, waited for at most quitWaitMs in all
    // with the wait of the last device type's end.
    for (auto& [name, c] : connections)
        retire (c);

    connections.clear();
    const auto left = quitWaitEnds > 0.0 ? (int)(quitWaitEnds - nowMs()) : quitWaitMs;
    ControlThread::finish (control, control->isIdle() ? quitWaitMs : left);
}

JackClientHost& JackClientHost::getInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (liveHost == nullptr)
        new JackClientHost();

    return *liveHost;
}

void JackClientHost::typeGone()
{
    if (--numTypes > 0 || connections.empty())
        return;

    for (auto& [name, c] : connections)
        retire (c);

    connections.clear();
    quitWaitEnds = nowMs() + quitWaitMs;
    run ([] {}, quitWaitMs);
}

bool JackClientHost::run (std::function<void()> job, int waitMs)
{
    return control->run (std::move (job), waitMs);
}

// The waits of one message (a press, a pick: a close, an open of the client,
// a start) share turnWaitMs. The turn ends when the message loop comes round,
// or after a while for callers that never let it.
int JackClientHost::turnWaitLeft()
{
    const auto now = nowMs();

    if (!inTurn || now - turnBegan > 2.0 * turnWaitMs)
    {
        inTurn = true;
        turnBegan = now;
        juce::MessageManager::callAsync (
            []
            {
                if (liveHost != nullptr)
                    liveHost->inTurn = false;
            });
    }

    return juce::jmax (0, (int)(turnBegan + turnWaitMs - now));
}

bool JackClientHost::isAnswering() const
{
    return control->unansweredMs() < giveUpMs;
}

JackClientHost::Connection* JackClientHost::current()
{
    const auto it = connections.find (jackServer::name());

    if (it == connections.end() || it->second->dead.load() || it->second->client.load() == nullptr)
        return nullptr;

    return it->second;
}

JackClientHost::Connection* JackClientHost::ownedBy (const Owner& owner) const
{
    for (const auto& [name, c] : connections)
        if (c->owner == &owner)
            return c;

    return nullptr;
}

bool JackClientHost::connect()
{
    if (current() != nullptr)
        return true;

    // One open at a time: its end tells the listeners.
    if (connecting)
        return false;

    // A dead one is on its way out; the next one is new.
    const auto name = jackServer::name();
    handleAsyncUpdate();

    // libjack 1.9.21 keeps one graph per process, that of the server its
    // latest client opened on: clients on two servers at once read each
    // other's. A console has one server for its run (JACK_DEFAULT_SERVER's);
    // a client on another one (a test that named another) is closed first.
    for (auto it = connections.begin(); it != connections.end();)
    {
        if (it->first == name)
        {
            ++it;
            continue;
        }

        auto* c = it->second;
        it = connections.erase (it);
        retire (c);
    }

    if (!jackServer::mayAnswer())
        return false;

    auto*& c = connections[name];

    if (c == nullptr)
    {
        c = new Connection (name);
        c->control = control;
    }

    connecting = true;

    if (run (
            [c = c]
            {
                c->openClient();
                juce::MessageManager::callAsync (
                    []
                    {
                        if (liveHost != nullptr)
                            liveHost->clientDone();
                    });
            },
            turnWaitLeft()))
        connecting = false;

    return current() != nullptr;
}

void JackClientHost::clientDone()
{
    if (!std::exchange (connecting, false))
        return;

    listeners.call ([] (Listener& l) { l.jackNews ({}); });
}

void JackClientHost::tell (const juce::String& failure)
{
    listeners.call ([&failure] (Listener& l) { l.jackNews (failure); });
}

// Work with no answer for giveUpMs: whoever waits on it hears so once, and
// again only after the server answered something in between.
void JackClientHost::timerCallback()
{
    if (isAnswering())
    {
        stallTold = false;
        return;
    }

    if (std::exchange (stallTold, true))
        return;

    const auto text = notAnsweringText();

    if (auto* owner = std::exchange (pending, {}).owner)
    {
        for (auto& [name, c] : connections)
            if (c->owner == owner)
            {
                c->owner = nullptr;

                // Whenever the start ends, it is undone after.
                control->post ([c = c] { c->stop(); });
            }

        owner->startFinished (text);
    }

    connecting = false;
    tell (text);
}

juce::StringArray JackClientHost::clientsWithPorts (bool inputDevices)
{
    juce::StringArray names;
    auto* c = current();

    if (c == nullptr)
        return names;

    auto* client = c->client.load();
    const juce::String ours (juce::CharPointer_UTF8 (jack_get_client_name (client)));

    if (const char** ports = jack_get_ports (client, nullptr, nullptr, inputDevices ? JackPortIsOutput : JackPortIsInput))
    {
        for (auto** p = ports; *p != nullptr; ++p)
        {
            const auto owner = juce::String (juce::CharPointer_UTF8 (*p)).upToFirstOccurrenceOf (":", false, false);

            if (owner != ours && owner != clientName)
                names.addIfNotAlreadyThere (owner);
        }

        jack_free (ports);
    }

    return names;
}

juce::StringArray JackClientHost::channelNames (const juce::String& owner, bool inputDevice)
{
    juce::StringArray names;

    if (auto* c = current())
        for (const auto& port : Connection::portsOf (c->client.load(), owner, inputDevice ? JackPortIsOutput : JackPortIsInput))
            names.add (port.fromFirstOccurrenceOf (":", false, false));

    return names;
}

double JackClientHost::getSampleRate()
{
    auto* c = current();
    return c != nullptr ? (double)jack_get_sample_rate (c->client.load()) : 0.0;
}

int JackClientHost::getBlockSize()
{
    auto* c = current();
    return c != nullptr ? (int)jack_get_buffer_size (c->client.load()) : 0;
}

JackClientHost::Opening JackClientHost::open (Owner& owner, const juce::String& inputDevice, const juce::String& outputDevice,
                                              const juce::BigInteger& inputs, const juce::BigInteger& outputs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* c = current();

    if (c == nullptr)
        return {connecting || !isAnswering() ? notAnsweringText() : juce::String (noClientText)};

    // Work that had no answer for long: nothing more is asked of the server.
    if (!isAnswering())
        return {notAnsweringText()};

    // One device has the client's ports at a time.
    if (c->owner != nullptr && c->owner != &owner)
        close (*const_cast<Owner*> (c->owner), false);

    c->owner = &owner;
    const auto ticket = ++nextTicket;
    pending = {&owner, c, ticket};
    auto error = std::make_shared<juce::String>();

    if (!run (
            [c, error, ticket, inputDevice, outputDevice, inputs, outputs]
            {
                *error = c->start (inputDevice, outputDevice, inputs, outputs);
                juce::MessageManager::callAsync (
                    [ticket, error]
                    {
                        if (liveHost != nullptr)
                            liveHost->startDone (ticket, *error);
                    });
            },
            turnWaitLeft()))
        return {{}, true};

    // Answered in time: the message above finds nothing waiting.
    pending = {};

    if (error->isNotEmpty())
        c->owner = nullptr;

    return {*error};
}

void JackClientHost::startDone (uint64_t ticket, const juce::String& error)
{
    if (pending.ticket != ticket || pending.owner == nullptr)
        return;

    auto [owner, c, t] = std::exchange (pending, {});

    if (error.isNotEmpty())
        c->owner = nullptr;

    owner->startFinished (error);
}

void JackClientHost::close (Owner& owner, bool waitForIt)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (pending.owner == &owner)
        pending = {};

    auto* c = ownedBy (owner);

    if (c == nullptr)
        return;

    swapCallback (owner, nullptr);
    c->owner = nullptr;

    if (c->dead.load())
        return;

    // Behind a start under way or work not answered: done when that is.
    run ([c] { c->stop(); }, waitForIt ? turnWaitLeft() : 0);
}

bool JackClientHost::isOpen (const Owner& owner) const
{
    const auto* c = ownedBy (owner);
    return c != nullptr && !c->dead.load() && pending.owner != &owner;
}

juce::BigInteger JackClientHost::getActive (const Owner& owner, bool inputs) const
{
    const auto* c = ownedBy (owner);

    if (c == nullptr)
        return {};

    return inputs ? c->bitsOf (c->inOn, c->numIn.load()) : c->bitsOf (c->outOn, c->numOut.load());
}

juce::AudioIODeviceCallback* JackClientHost::swapCallback (const Owner& owner, juce::AudioIODeviceCallback* next)
{
    auto* c = ownedBy (owner);

    if (c == nullptr)
        return nullptr;

    // The process thread marks itself busy before reading the target.
    auto* previous = c->target.exchange (next);

    while (c->busy.load())
        std::this_thread::yield();

    return previous;
}

int JackClientHost::getXRunCount (const Owner& owner) const
{
    const auto* c = ownedBy (owner);
    return c != nullptr ? c->xruns.load() : 0;
}

juce::BigInteger JackClientHost::getConnected (const Owner& owner, bool inputs) const
{
    const auto* c = ownedBy (owner);

    if (c == nullptr)
        return {};

    return inputs ? c->bitsOf (c->inConnected, c->numIn.load()) : c->bitsOf (c->outConnected, c->numOut.load());
}

void JackClientHost::takeConnections (const Owner& owner)
{
    if (auto* c = ownedBy (owner))
        c->takeConnections();
}

void JackClientHost::handleAsyncUpdate()
{
    // Servers that died: the owner hears of it, and the dead client is
    // closed (no client can come or go on a dead server, so the close cannot
    // meet libjack's lost lock), so threads and memory stay flat over many deaths.
    for (auto it = connections.begin(); it != connections.end();)
    {
        auto* c = it->second;

        if (!c->dead.load())
        {
            ++it;
            continue;
        }

        it = connections.erase (it);

        if (auto* owner = const_cast<Owner*> (c->owner))
            owner->serverStopped();

        retire (c);
    }
}

void JackClientHost::retire (Connection* c)
{
    // Its device reads as closed from now on, and its callback is called no more.
    if (pending.connection == c)
        pending = {};

    c->owner = nullptr;
    c->target.store (nullptr);
    while (c->busy.load())
        std::this_thread::yield();

    control->post (
        [c]
        {
            c->stop();

            if (auto* client = c->client.load())
                jack_client_close (client);

            delete c;
        });
}

int JackClientHost::getNumProcessThreadsLeft() noexcept
{
    return numThreadsLeft.load();
}

int JackClientHost::getNumLeftMidCycle() noexcept
{
    return numLeftMidCycle.load();
}

int JackClientHost::getNumClientsOpened() noexcept
{
    return numClientsOpened.load();
}

juce::String JackClientHost::notAnsweringText()
{
    return "The JACK server " + jackServer::name() + " did not answer in time, so audio is off. Press START AUDIO to try again; " +
           "if it still does not answer, restart the JACK server, then the console.";
}
