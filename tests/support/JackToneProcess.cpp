// The process behind velktest::JackToneClient: a client of the test JACK
// server that plays a 1 kHz sine at 0.5 into its "tone" port and keeps the
// peak arriving at its "meter" port in the block it shares with the test.
// JACK's server orders the clients of a cycle through futexes no sanitizer
// sees; in a process of its own, the meter's read of the console's output
// buffer never meets the console's write in one process's race detector.
// Usage: velk_jack_tone <shared block file>. Ends when the test sets quit or
// its parent is gone.

#include "JackToneShared.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
struct Tone
{
    velktest::JackToneShared* shared = nullptr;
    jack_port_t* tone = nullptr;
    jack_port_t* meter = nullptr;
    double phase = 0.0;
    double sampleRate = 48000.0;
    // Set once the fields above are, before activation: JACK's own hand-over
    // to its process thread is invisible to a race detector, this one is not.
    std::atomic<bool> configured{false};
};

int process (jack_nframes_t frames, void* arg)
{
    auto& self = *static_cast<Tone*> (arg);

    if (!self.configured.load (std::memory_order_acquire))
        return 0;

    auto* out = static_cast<float*> (jack_port_get_buffer (self.tone, frames));
    const auto* in = static_cast<const float*> (jack_port_get_buffer (self.meter, frames));
    const double twoPi = 2.0 * 3.14159265358979323846;
    const double step = twoPi * 1000.0 / self.sampleRate;
    float heard = 0.0f;

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        out[i] = 0.5f * (float)std::sin (self.phase);
        self.phase = std::fmod (self.phase + step, twoPi);
        heard = std::max (heard, std::abs (in[i]));
    }

    float previous = self.shared->peak.load();

    while (heard > previous && !self.shared->peak.compare_exchange_weak (previous, heard))
    {
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    const int fd = open (argv[1], O_RDWR | O_CLOEXEC);
    void* block = fd >= 0 ? mmap (nullptr, sizeof (velktest::JackToneShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;

    if (block == MAP_FAILED)
        return 2;

    close (fd);
    Tone self;
    self.shared = static_cast<velktest::JackToneShared*> (block);
    const pid_t parent = getppid();

    jack_client_t* client = jack_client_open ("velk-tone", JackNoStartServer, nullptr);

    if (client != nullptr)
    {
        self.sampleRate = jack_get_sample_rate (client);
        self.tone = jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        self.meter = jack_port_register (client, "meter", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, process, &self);
        self.configured.store (true, std::memory_order_release);

        if (self.tone == nullptr || self.meter == nullptr || jack_activate (client) != 0)
        {
            jack_client_close (client);
            client = nullptr;
        }
    }

    if (client == nullptr)
    {
        self.shared->state.store (velktest::JackToneShared::failed);
        return 1;
    }

    std::strncpy (self.shared->clientName, jack_get_client_name (client), sizeof (self.shared->clientName) - 1);
    self.shared->state.store (velktest::JackToneShared::ready);

    while (self.shared->state.load() != velktest::JackToneShared::quit && getppid() == parent)
        usleep (5000);

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
