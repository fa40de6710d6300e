#include "JackServerProbe.h"

#include <jack/jack.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace jackServer
{
juce::String name()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
    return value.isNotEmpty() ? value : juce::String ("default");
}

namespace
{
enum class SocketAnswer
{
    yes,
    no,
    noSocket
};

// JACK 2's own server check: a connection to the server's request socket,
// with no client. A client opened to ask would come and go in the eyes of
// every client of this process; libjack cancels a client's thread for such
// news when that client closes, and a thread cancelled while it takes the
// news in leaves a lock of libjack's taken for good: the close hangs.
SocketAnswer askSocket()
{
    // The socket's name as libjack makes it: "/" and "\" in the server's
    // name become "_"; a promiscuous server's name has no user id.
    const auto server = name().replaceCharacters ("/\\", "__");
    const auto path = std::getenv ("JACK_PROMISCUOUS_SERVER") != nullptr
                          ? "/dev/shm/jack_" + server + "_0"
                          : "/dev/shm/jack_" + server + "_" + juce::String ((int)getuid()) + "_0";

    struct stat info{};

    if (::stat (path.toRawUTF8(), &info) != 0 || !S_ISSOCK (info.st_mode))
        return SocketAnswer::noSocket;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;

    if (path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return SocketAnswer::noSocket;

    std::memcpy (address.sun_path, path.toRawUTF8(), path.getNumBytesAsUTF8());
    // Never waits on the message thread: a server too busy to take the
    // connection at once (its queue full) still runs.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (fd < 0)
        return SocketAnswer::noSocket;

    // A killed server leaves its socket behind: nobody takes the connection.
    const bool connected = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0 || errno == EAGAIN;
    ::close (fd);
    return connected ? SocketAnswer::yes : SocketAnswer::no;
}

// Any other libjack (PipeWire's has no such socket): a client opened and closed.
bool askWithAClient()
{
    // libjack is opened at run time, as JUCE's JACK device opens it: a machine
    // without it still runs the console on ALSA.
    void* library = dlopen ("libjack.so.0", RTLD_LAZY);

    if (library == nullptr)
        library = dlopen ("libjack.so", RTLD_LAZY);

    if (library == nullptr)
        return false;

    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    using Close = int (*) (jack_client_t*);
    auto open = reinterpret_cast<Open> (dlsym (library, "jack_client_open"));
    auto close = reinterpret_cast<Close> (dlsym (library, "jack_client_close"));
    bool answered = false;

    if (open != nullptr && close != nullptr)
    {
        jack_status_t status{};

        if (auto* client = open ("VELK KORVAN probe", JackNoStartServer, &status))
        {
            answered = true;
            close (client);
        }
    }

    dlclose (library);
    return answered;
}
} // namespace

bool answers()
{
    switch (askSocket())
    {
    case SocketAnswer::yes:
        return true;
    case SocketAnswer::no:
        return false;
    case SocketAnswer::noSocket:
        break;
    }

    return askWithAClient();
}

bool mayAnswer()
{
    return askSocket() != SocketAnswer::no;
}

juce::String missingText()
{
    return "No JACK server running: " + name();
}
} // namespace jackServer
