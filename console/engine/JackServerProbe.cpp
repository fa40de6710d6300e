#include "JackServerProbe.h"

#include <jack/jack.h>

#include <dlfcn.h>

namespace jackServer
{
juce::String name()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
    return value.isNotEmpty() ? value : juce::String ("default");
}

bool answers()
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

juce::String missingText()
{
    return "No JACK server running: " + name();
}
} // namespace jackServer
