#include "OwnJackServer.h"

#include "TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace velktest
{
OwnJackServer::OwnJackServer()
{
    static int serial = 0;
    serverName = "velk-own-" + juce::String (getpid()) + "-" + juce::String (++serial);

    if (const char* previous = std::getenv ("JACK_DEFAULT_SERVER"))
    {
        hadPrevious = true;
        previousServer = previous;
    }
}

OwnJackServer::~OwnJackServer()
{
    if (server.isRunning())
    {
        // SIGTERM lets jackd clear its shared-memory registry entry.
        ::kill (server.pid(), SIGTERM);

        if (!server.waitForExit (5000))
            server.kill();
    }

    if (hadPrevious)
        setenv ("JACK_DEFAULT_SERVER", previousServer.toRawUTF8(), 1);
    else
        unsetenv ("JACK_DEFAULT_SERVER");
}

juce::String OwnJackServer::start (int captures, int playbacks)
{
    if (server.isRunning())
        return "already running";

    if (!server.start (diesWithTest ({findInPath ("jackd"), "-n", serverName, "--no-realtime", "-t", "10000", "-d", "dummy", "-r", "48000",
                                      "-p", "512", "-C", juce::String (captures), "-P", juce::String (playbacks)}),
                       {"JACK_NO_AUDIO_RESERVATION=1"}))
        return "jackd could not be run";

    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);

    for (int attempt = 0; attempt < 10; ++attempt)
    {
        if (!server.isRunning())
            return "jackd exited with " + juce::String (server.exitCode());

        ChildProcessRunner wait;

        if (wait.start ({findInPath ("timeout"), "6", findInPath ("jack_wait"), "-w", "-s", serverName, "-t", "2"}) &&
            wait.waitForExit (8000) && wait.exitCode() == 0)
            return {};
    }

    return "jackd did not come up";
}

void OwnJackServer::killHard()
{
    server.kill();
}

void OwnJackServer::killHardNoWait()
{
    if (server.isRunning())
        ::kill (server.pid(), SIGKILL);
}

juce::StringArray OwnJackServer::consolePorts() const
{
    juce::StringArray ports;
    juce::String port;
    bool connected = false;

    auto endPort = [&]
    {
        if (port.isNotEmpty() && !connected)
            ports.add (port);
    };

    for (const auto& line : juce::StringArray::fromLines (runTool ({findInPath ("jack_lsp"), "-s", serverName, "-c"})))
    {
        if (line.trim().isEmpty())
            continue;

        // A connection is indented under its port.
        if (line.startsWithChar (' ') || line.startsWithChar ('\t'))
        {
            if (port.isNotEmpty())
            {
                ports.add (port + " > " + line.trim());
                connected = true;
            }

            continue;
        }

        endPort();
        port = line.startsWith ("VELK KORVAN:") ? line.trim() : juce::String();
        connected = false;
    }

    endPort();
    ports.sort (false);
    return ports;
}
} // namespace velktest
