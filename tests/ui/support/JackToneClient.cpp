/*
 * Joins a running JACK server, sends out a sine and keeps the loudest sample that comes back. The
 * constructor registers both ports and starts the callback, consolePort looks up names that can be
 * passed to connect, and process runs on JACK's thread, sharing only the atomic peak with
 * takePeak.
 */
#include "JackToneClient.h"

#include <jack/jack.h>

#include <cmath>

namespace velktest
{

JackToneClient::JackToneClient()
{
    // Fails when no server is running instead of starting one; client then stays null.
    client = jack_client_open ("velk-tone", JackNoStartServer, nullptr);

    if (client == nullptr)
        return;

    sampleRate = jack_get_sample_rate (client);
    tone = jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    meter = jack_port_register (client, "meter", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // Set before activation, because process may run at once and uses both ports and sampleRate.
    jack_set_process_callback (client, &JackToneClient::process, this);

    if (tone == nullptr || meter == nullptr || jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

JackToneClient::~JackToneClient()
{
    if (client != nullptr)
    {
        jack_deactivate (client);
        jack_client_close (client);
    }
}

juce::String JackToneClient::consolePort (const juce::String& shortName, bool input) const
{
    // The console's client is the one other than the server's own and ours.
    juce::String found;

    // The pattern is a regular expression: the colon and $ keep "in_1" from matching "in_10".
    if (const char** ports = jack_get_ports (client, (":" + shortName + "$").toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                             input ? JackPortIsInput : JackPortIsOutput))
    {
        for (int i = 0; ports[i] != nullptr && found.isEmpty(); ++i)
        {
            const juce::String name (ports[i]);

            if (!name.startsWith ("system:") && !name.startsWith (juce::String (jack_get_client_name (client)) + ":"))
                found = name;
        }

        jack_free (ports);
    }

    return found;
}

bool JackToneClient::connect (const juce::String& toneDestination, const juce::String& meterSource)
{
    if (client == nullptr)
        return false;

    return jack_connect (client, jack_port_name (tone), toneDestination.toRawUTF8()) == 0 &&
           jack_connect (client, meterSource.toRawUTF8(), jack_port_name (meter)) == 0;
}

int JackToneClient::process (unsigned int frames, void* arg)
{
    auto& self = *static_cast<JackToneClient*> (arg);
    auto* out = static_cast<float*> (jack_port_get_buffer (self.tone, frames));
    const auto* in = static_cast<const float*> (jack_port_get_buffer (self.meter, frames));
    // Phase advance per sample: at 48000 Hz about 0.131 radians, so 48 samples make one cycle.
    const double step = 2.0 * juce::MathConstants<double>::pi * 1000.0 / self.sampleRate;
    float heard = 0.0f;

    for (unsigned int i = 0; i < frames; ++i)
    {
        out[i] = 0.5f * (float)std::sin (self.phase);
        // Phase carries over between blocks, so the sine has no jump at their edges.
        self.phase = std::fmod (self.phase + step, 2.0 * juce::MathConstants<double>::pi);
        heard = std::max (heard, std::abs (in[i]));
    }

    float previous = self.peak.load();

    // A failed exchange reloads previous, so a takePeak reset in between is noticed and a larger
    // stored peak is never lowered.
    while (heard > previous && !self.peak.compare_exchange_weak (previous, heard))
    {
    }

    return 0;
}

} // namespace velktest
