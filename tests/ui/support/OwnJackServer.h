#pragma once

#include "ChildProcessRunner.h"

#include <juce_core/juce_core.h>

namespace velktest
{
// A JACK server of the test's own (dummy backend, 48 x 48, 48 kHz, 512
// frames) under a name no other server has, for a test that kills it under
// the console; the lane's server is never touched. The name is reserved from
// construction to destruction, across kills and restarts, against every test
// process that shares this one's /dev/shm (JACK's registry). start() points
// JACK_DEFAULT_SERVER at it; the destructor puts the previous value back and
// stops the server if it still runs.
class OwnJackServer final
{
public:
    OwnJackServer();
    ~OwnJackServer();

    // Starts the server, again under the same name after a kill, with that
    // many capture and playback ports. Answers an empty string once it
    // answers clients, else why not. A first start before anyone asked the
    // name may take another when JACK refuses this one.
    juce::String start (int captures = 48, int playbacks = 48);

    // SIGKILL, as a crash: no word to its clients. Returns once it is gone.
    void killHard();

    // The same, returning at once: the server may still be on its way out.
    void killHardNoWait();

    // SIGSTOP and SIGCONT: a server that answers nothing meanwhile, as one
    // that hangs does, with its clients and sockets left as they are.
    void freeze();
    void thaw();

    const juce::String& name() const noexcept
    {
        nameGiven = true;
        return serverName;
    }

    // The console's ports on this server as jack_lsp -c lists them, each
    // with what it is connected to ("VELK KORVAN:out_1 > system:playback_1"),
    // sorted; a port connected to nothing stands alone.
    juce::StringArray consolePorts() const;

private:
    ChildProcessRunner server;
    juce::String serverName, previousServer;
    bool hadPrevious = false;
    int nameLock = -1;
    int poolIndex = 0; // the name's place in the pool, 0 beyond it
    bool cameUp = false;
    mutable bool nameGiven = false;

    void takeName (int firstOfPool);
    void releaseName();
    juce::String startUnderName (int captures, int playbacks);

    JUCE_DECLARE_NON_COPYABLE (OwnJackServer)
};
} // namespace velktest
