#pragma once

// Console lanes: scripts/test.sh runs a display (Xvfb with a window manager)
// and a JACK server per lane, and CTest gives each test that shows windows or
// opens the JACK server one lane of its own. Two such tests never share a
// display (window counts, screenshots, the pointer, keyboard focus) or a
// server (many clients opening at once have stalled it).
//
// JACK names a client's socket by the client's name alone, whatever the server
// (/dev/shm/jack_<client>_<uid>_0): two consoles opening "VELK KORVAN" on two
// lanes at the same moment can take each other's socket, and one open then
// fails, rarely; the test command runs such a test once more. One server for
// all lanes avoids that but renames the second console's client, which the
// tests of its port names refuse.
//
// Header only: the phone page's host program shares it with the test main.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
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
} // namespace lane_detail

// For a test that needs a console lane (VELK_CONSOLE_LANE=1): points DISPLAY
// and JACK_DEFAULT_SERVER at the lane CTest gave it. Run by a CTest that was
// not given the lanes (ctest straight from the build folder), such tests take
// turns on the one display instead, through a lock held until the process ends.
// Call before anything opens the display or the server.
inline void enterConsoleLane()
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
