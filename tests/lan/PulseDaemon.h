/*
 * Starts a pulseaudio child in a fresh runtime folder, points this process's environment at that
 * folder and polls with pactl until the server answers. Because the environment is shared by the
 * whole process, a PulseDaemon has to be built, and its ready flag checked, before playTone or
 * another client connects. The child's pid ties the rest together: signals go to it, and the
 * destructor ends it before removing the folder.
 */
#pragma once

// A private PulseAudio daemon with one null sink for a test, and a tone
// played into it: the Linux stand-in for the PC's default output.

#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace velktest
{
inline pid_t spawn (const std::vector<std::string>& args, const std::string& logFile)
{
    // These pointers lead into the strings of args, which therefore have to stay unchanged until
    // posix_spawnp returns.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order added: descriptor 1 must already be the log file when it is
    // copied onto 2.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

// A private PulseAudio daemon with one null sink (the default output), in a
// runtime folder of its own so parallel tests never share a server.
class PulseDaemon
{
public:
    explicit PulseDaemon (const std::string& sinkOptions)
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char folder[] = "/tmp/velk-pulse-XXXXXX";
        runtimeDir = ::mkdtemp (folder);
        ::setenv ("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ::unsetenv ("PULSE_SERVER");
        ::unsetenv ("PULSE_RUNTIME_PATH");
        log = runtimeDir + "/daemon.log";
        // Without daemonizing, the server stays our direct child, so pid is the process to signal
        // and wait for.
        pid = spawn ({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-L", "module-native-protocol-unix",
                      "-L", "module-null-sink sink_name=velk_test " + sinkOptions},
                     log);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        // A failed spawn skips the loop and leaves ready false, as does running out of time.
        while (pid > 0 && std::chrono::steady_clock::now() < until)
        {
            const pid_t probe = spawn ({"pactl", "info"}, runtimeDir + "/pactl.log");
            int status = -1;
            if (probe > 0 && ::waitpid (probe, &status, 0) == probe && WIFEXITED (status) && WEXITSTATUS (status) == 0)
            {
                ready = true;
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }

    ~PulseDaemon()
    {
        // Returns only once the daemon has ended, so nothing is still writing into the folder
        // being removed.
        kill (SIGTERM);
        std::system (("rm -rf '" + runtimeDir + "'").c_str());
    }

    void send (int signal)
    {
        if (pid > 0)
            ::kill (pid, signal);
    }

    // Waits for the process to end, so the signal must be one that ends it; use send() for others.
    // A second call does nothing.
    void kill (int signal)
    {
        if (pid <= 0)
            return;
        ::kill (pid, signal);
        int status;
        ::waitpid (pid, &status, 0);
        pid = -1;
    }

    bool ready = false;
    std::string runtimeDir, log;

private:
    pid_t pid = -1;
};

// Plays a 1 kHz tone (left at 0.5, right at 0.25) into the default sink for a while.
inline std::thread playTone (double seconds)
{
    return std::thread (
        [seconds]
        {
            pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
            int error = 0;
            pa_simple* s = pa_simple_new (nullptr, "velk-test-tone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, nullptr, &error);
            if (s == nullptr)
                return;
            const int frames = (int)(48000 * seconds);
            std::vector<float> data ((size_t)frames * 2);
            for (int i = 0; i < frames; ++i)
            {
                const float v = (float)std::sin (2.0 * M_PI * 1000.0 * i / 48000.0);
                data[(size_t)i * 2] = 0.5f * v;
                data[(size_t)i * 2 + 1] = 0.25f * v;
            }
            pa_simple_write (s, data.data(), data.size() * sizeof (float), &error);
            // Blocks until the queued sound has played, so joining the thread waits out the tone.
            pa_simple_drain (s, &error);
            pa_simple_free (s);
        });
}
} // namespace velktest
