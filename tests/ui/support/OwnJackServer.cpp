#include "OwnJackServer.h"

#include "TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velktest
{
namespace
{
// Where a /proc link points ("mnt:[4026531832]"), empty when unreadable.
std::string linkOf (const std::string& path)
{
    char target[128] = {};
    const auto length = readlink (path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string (target, (size_t)length) : std::string();
}

// Whether a jackd runs under the name (its command line holds "-n name") in
// this process's mount namespace, whose /dev/shm holds JACK's registry: one
// in another namespace (another lane, another run) takes no entry here.
bool serverRunsAs (const juce::String& name)
{
    const auto ownNamespace = linkOf ("/proc/self/ns/mnt");

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto dir = entry.getFile().getFullPathName().toStdString();
        std::ifstream file (dir + "/cmdline", std::ios::binary);
        std::vector<std::string> args;

        for (std::string arg; std::getline (file, arg, '\0');)
            args.push_back (arg);

        const auto n = std::find (args.begin(), args.end(), "-n");

        if (args.empty() || !juce::String (args[0]).endsWith ("jackd") || n == args.end() || n + 1 == args.end() ||
            *(n + 1) != name.toStdString())
            continue;

        // Unreadable (another user's): taken, to be safe.
        const auto theirs = linkOf (dir + "/ns/mnt");

        if (theirs.empty() || ownNamespace.empty() || theirs == ownNamespace)
            return true;
    }

    return false;
}

// Takes the name for this object's life: an exclusive lock on a file named
// after it, beside JACK's registry in /dev/shm, so that the tests sharing a
// registry (and so the server names) share the locks too, and lanes with a
// /dev/shm of their own each have their own. A server's name is free between
// the pick and the start and again after a kill: the lock, not the running
// jackd, keeps another test off it. The kernel drops it with the process.
juce::String lockPath (const juce::String& name)
{
    return "/dev/shm/" + name + ".name-lock";
}

int reserve (const juce::String& name)
{
    const int fd = ::open (lockPath (name).toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);

    if (fd < 0)
        return -1;

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return -1;
    }

    return fd;
}
} // namespace

OwnJackServer::OwnJackServer()
{
    takeName (1);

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
        thaw();

        // SIGTERM lets jackd clear its shared-memory registry entry.
        ::kill (server.pid(), SIGTERM);

        if (!server.waitForExit (5000))
            server.kill();
    }

    if (hadPrevious)
        setenv ("JACK_DEFAULT_SERVER", previousServer.toRawUTF8(), 1);
    else
        unsetenv ("JACK_DEFAULT_SERVER");

    // Only now that no server of ours runs under it.
    releaseName();
}

void OwnJackServer::takeName (int firstOfPool)
{
    // JACK keeps at most eight servers in its registry and reclaims the entry
    // of a killed one only for the same name: a name of a small pool reuses
    // such an entry, so tests that kill servers, run again and again, never
    // fill the registry. A jackd that outlived its test still holds its name.
    serverName.clear();
    poolIndex = 0;

    for (int k = firstOfPool; k <= 6 && nameLock < 0; ++k)
    {
        const auto name = "velk-own-" + juce::String (k);

        if ((nameLock = reserve (name)) < 0)
            continue;

        if (serverRunsAs (name))
        {
            ::close (std::exchange (nameLock, -1));
            continue;
        }

        serverName = name;
        poolIndex = k;
    }

    // Beyond the pool, a name of this process's pid, locked all the same: a
    // process of another pid namespace sharing this /dev/shm may have the pid.
    static int serial = 0;

    while (serverName.isEmpty())
    {
        serverName = "velk-own-" + juce::String (getpid()) + "-" + juce::String (++serial);
        nameLock = reserve (serverName);

        if (nameLock < 0 && juce::File (lockPath (serverName)).exists())
            serverName.clear(); // held elsewhere
    }
}

void OwnJackServer::releaseName()
{
    // A name beyond the pool is never asked for again: its file goes, while still locked.
    if (nameLock >= 0)
    {
        if (poolIndex == 0)
            ::unlink (lockPath (serverName).toRawUTF8());

        ::close (std::exchange (nameLock, -1));
    }
}

juce::String OwnJackServer::start (int captures, int playbacks)
{
    if (server.isRunning())
        return "already running";

    auto error = startUnderName (captures, playbacks);

    // JACK's registry takes a name as active while the process of a server
    // once killed under it is not yet reaped (its test ended at a time-out,
    // the server killed with it): jackd refuses the name at once. Before the
    // first start, while no one has the name, another one serves.
    for (int other = 0; error.startsWith ("jackd exited") && !cameUp && !nameGiven && poolIndex > 0 && other < 3; ++other)
    {
        const auto refused = poolIndex;
        releaseName();
        takeName (refused + 1);
        error = startUnderName (captures, playbacks);
    }

    cameUp = cameUp || error.isEmpty();
    return error;
}

juce::String OwnJackServer::startUnderName (int captures, int playbacks)
{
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

void OwnJackServer::freeze()
{
    if (server.isRunning())
        ::kill (server.pid(), SIGSTOP);
}

void OwnJackServer::thaw()
{
    if (server.isRunning())
        ::kill (server.pid(), SIGCONT);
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
