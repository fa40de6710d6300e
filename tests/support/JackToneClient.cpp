/*
 * Starts a separate process that plays the tone and meters what comes back, and wires its ports to
 * the console's through a small control client in this process. The two processes share one block
 * in a mapped temporary file: its state goes from starting to ready, then to quit from the
 * destructor, and the peak is collected through it. When a step of the constructor fails it
 * returns early, and the later calls answer 0, an empty name or false.
 */
#include "JackToneClient.h"

#include "JackToneShared.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace velktest
{

JackToneClient::JackToneClient()
{
    sharedFile = juce::File::createTempFile ("velk-tone");
    const int fd = open (sharedFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (fd < 0)
        return;

    // The new file is empty and must get its size first: touching a mapped page beyond the file's
    // end raises SIGBUS.
    void* block = ftruncate (fd, sizeof (JackToneShared)) == 0
                      ? mmap (nullptr, sizeof (JackToneShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                      : MAP_FAILED;
    close (fd);

    if (block == MAP_FAILED)
        return;

    // Built before the process starts, so it never finds an unset state and nothing it writes is
    // overwritten.
    shared = new (block) JackToneShared{};

    if (!toneProcess.start ({VELK_JACK_TONE, sharedFile.getFullPathName()}))
        return;

    // The process opens its client and activates it: a second or so on a loaded machine.
    for (int waited = 0; shared->state.load() == JackToneShared::starting && waited < 30000 && toneProcess.isRunning(); waited += 10)
        juce::Thread::sleep (10);

    if (shared->state.load() != JackToneShared::ready)
        return;

    toneClient = juce::String (shared->clientName);
    client = jack_client_open ("velk-tone-ctl", JackNoStartServer, nullptr);
}

JackToneClient::~JackToneClient()
{
    if (client != nullptr)
        jack_client_close (client);

    if (shared != nullptr)
    {
        shared->state.store (JackToneShared::quit);

        // The block stays mapped until the process has ended or been killed, as quit is passed
        // through it.
        if (!toneProcess.waitForExit (10000))
            toneProcess.kill();

        munmap (shared, sizeof (JackToneShared));
    }

    sharedFile.deleteFile();
}

float JackToneClient::takePeak() noexcept
{
    // Reading and clearing are one atomic step, so a peak stored in between is not lost.
    return shared != nullptr ? shared->peak.exchange (0.0f) : 0.0f;
}

juce::String JackToneClient::consolePort (const juce::String& shortName, bool input) const
{
    if (client == nullptr)
        return {};

    // The console's client is the one other than the server's own and ours.
    juce::String found;

    // The pattern is a regular expression tied to the end of the full name: "out_1" finds
    // "x:out_1" but not "x:out_10".
    if (const char** ports = jack_get_ports (client, (":" + shortName + "$").toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                             input ? JackPortIsInput : JackPortIsOutput))
    {
        for (int i = 0; ports[i] != nullptr && found.isEmpty(); ++i)
        {
            const juce::String name (ports[i]);

            // The colon makes the whole client name match, not just its beginning.
            if (!name.startsWith ("system:") && !name.startsWith (toneClient + ":") &&
                !name.startsWith (juce::String (jack_get_client_name (client)) + ":"))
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

    // JACK takes the source first, then the destination. A pair already connected also gives a
    // non-zero result, so repeating the call answers false.
    return jack_connect (client, (toneClient + ":tone").toRawUTF8(), toneDestination.toRawUTF8()) == 0 &&
           jack_connect (client, meterSource.toRawUTF8(), (toneClient + ":meter").toRawUTF8()) == 0;
}

} // namespace velktest
