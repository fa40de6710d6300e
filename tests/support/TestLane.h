#pragma once

// Console lanes: scripts/test.sh runs a display (Xvfb with a window manager)
// and a JACK server per lane, and CTest gives each test that shows windows or
// opens the JACK server one lane of its own. Two such tests never share a
// display (window counts, screenshots, the pointer, keyboard focus) or a
// server (many clients opening at once have stalled it).
//
// JACK names a client's socket by the client's name alone, whatever the server
// (/dev/shm/jack_<client>_<uid>_0, a fixed folder): two consoles opening
// "VELK KORVAN" on two lanes at the same moment took each other's socket, and
// one open failed. So each lane's server runs in a mount namespace with a
// /dev/shm of its own (VELK_LANE_<n>_NAMESPACE names it), and a lane's test
// joins it before anything opens the server; the programs it starts inherit
// it. Renaming the client is no way out: the tests of its port names refuse
// another name.
//
// Where scripts/test.sh can, a lane is also a network namespace (loopback
// only, VELK_LANE_<n>_NETWORK) with a /var/tmp of its own in its mount
// namespace: the remote port 47820 and the other fixed ports, and the real
// program's single-instance lock, then belong to the lane, and its tests run
// beside the other lanes' without the CTest locks for those. The display
// stays reachable from there through its socket file (X11's abstract socket
// belongs to the host's network).
//
// Header only: the phone page's host program shares it with the test main.

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velktest
{
namespace lane_detail
{
inline const char* env (const std::string& name)
{
    const char* value = std::getenv (name.c_str());
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The lane CTest allocated: "id:<n>,slots:1" in the group named "lanes".
inline const char* allocatedLane (std::string& id)
{
    const char* count = env ("CTEST_RESOURCE_GROUP_COUNT");

    for (int g = 0; count != nullptr && g < std::atoi (count); ++g)
    {
        const auto prefix = "CTEST_RESOURCE_GROUP_" + std::to_string (g);
        const char* type = env (prefix);

        if (type == nullptr || std::strcmp (type, "lanes") != 0)
            continue;

        const char* value = env (prefix + "_LANES");

        if (value == nullptr || std::strncmp (value, "id:", 3) != 0)
            return nullptr;

        id = std::string (value + 3, std::strcspn (value + 3, ",;"));
        return id.c_str();
    }

    return nullptr;
}

// Joins a namespace of the lane's JACK server: its network, then its mount
// namespace. The kernel allows joining a mount namespace only while the
// process has one thread, and it moves the working folder to the root: the
// folder is taken along. A lane test that cannot join would only fail later,
// at its first JACK open or port, with no hint why: it ends here.
inline void joinNamespace (const char* path, int type)
{
    char cwd[PATH_MAX];
    const bool haveCwd = getcwd (cwd, sizeof cwd) != nullptr;
    const int fd = open (path, O_RDONLY | O_CLOEXEC);

    if (fd < 0 || setns (fd, type) != 0)
    {
        std::fprintf (stderr, "console lane: cannot join the JACK server's namespace %s: %s\n", path, std::strerror (errno));
        std::exit (3);
    }

    close (fd);

    if (type == CLONE_NEWNS && haveCwd && chdir (cwd) != 0)
    {
        std::fprintf (stderr, "console lane: cannot return to %s: %s\n", cwd, std::strerror (errno));
        std::exit (3);
    }
}
} // namespace lane_detail

enum class LaneNetwork
{
    join,
    // The lane's display, server and /var/tmp, on the caller's network: a
    // program served to a browser outside the lane (the phone page's host).
    keepCallers,
};

// For a test that needs a console lane (VELK_CONSOLE_LANE=1): points DISPLAY
// and JACK_DEFAULT_SERVER at the lane CTest gave it and joins the namespaces
// of its server. Run by a CTest that was
// not given the lanes (ctest straight from the build folder), such tests take
// turns on the one display instead, through a lock held until the process ends.
// Call first in main, before any thread starts.
inline void enterConsoleLane (LaneNetwork network = LaneNetwork::join)
{
    const char* wanted = lane_detail::env ("VELK_CONSOLE_LANE");

    if (wanted == nullptr || std::strcmp (wanted, "1") != 0)
        return;

    std::string id;

    if (lane_detail::allocatedLane (id) != nullptr)
    {
        if (const char* display = lane_detail::env ("VELK_LANE_" + id + "_DISPLAY"))
            setenv ("DISPLAY", display, 1);

        if (const char* server = lane_detail::env ("VELK_LANE_" + id + "_JACK"))
            setenv ("JACK_DEFAULT_SERVER", server, 1);

        if (const char* net = lane_detail::env ("VELK_LANE_" + id + "_NETWORK"); net != nullptr && network == LaneNetwork::join)
            lane_detail::joinNamespace (net, CLONE_NEWNET);

        if (const char* space = lane_detail::env ("VELK_LANE_" + id + "_NAMESPACE"))
            lane_detail::joinNamespace (space, CLONE_NEWNS);

        return;
    }

    const char* display = lane_detail::env ("DISPLAY");
    std::string lockName = "/tmp/velk-console-lane-" + std::to_string (getuid()) + (display != nullptr ? display : "");
    const int fd = open (lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (fd >= 0)
        while (flock (fd, LOCK_EX) != 0 && errno == EINTR)
        {
        }
}
} // namespace velktest
