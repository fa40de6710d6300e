/* Feeds a console's inputs during a soak: a JACK client with 48 outputs, each
   a sine of its own frequency at -20 dBFS. Runs until SIGINT or SIGTERM. */
#include <jack/jack.h>

#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

enum { numPorts = 48 };

static jack_port_t* ports[numPorts];
/* Phase, in radians, carries over from one callback to the next, so each sine runs on across block
   boundaries without a click. */
static double phase[numPorts];
static double step[numPorts];
static volatile sig_atomic_t stop = 0;

static void onSignal (int sig)
{
    (void) sig;
    stop = 1;
}

static int process (jack_nframes_t frames, void* arg)
{
    (void) arg;

    for (int p = 0; p < numPorts; ++p)
    {
        float* out = jack_port_get_buffer (ports[p], frames);

        for (jack_nframes_t k = 0; k < frames; ++k)
        {
            out[k] = (float) (0.1 * sin (phase[p]));
            phase[p] += step[p];

            /* One subtraction is enough because a step is far below a full turn: at 48 kHz the
               highest tone, 2977 Hz, advances about 0.39 radians per sample. */
            if (phase[p] > 2.0 * M_PI)
                phase[p] -= 2.0 * M_PI;
        }
    }

    return 0;
}

int main (void)
{
    jack_client_t* client = jack_client_open ("velk-soak-tones", JackNoStartServer, NULL);

    if (client == NULL)
    {
        fprintf (stderr, "velk-soak-tones: no JACK server\n");
        return 1;
    }

    const double rate = jack_get_sample_rate (client);

    for (int p = 0; p < numPorts; ++p)
    {
        char name[32];
        snprintf (name, sizeof name, "out_%d", p + 1);
        ports[p] = jack_port_register (client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        /* Radians per sample: port 0 plays 110 Hz, port 1 171 Hz and port 47 2977 Hz. */
        step[p] = 2.0 * M_PI * (110.0 + 61.0 * p) / rate;
    }

    jack_set_process_callback (client, process, NULL);
    signal (SIGINT, onSignal);
    signal (SIGTERM, onSignal);

    /* Activation starts the calls to process, so the ports and steps must be filled in before it. */
    if (jack_activate (client) != 0)
        return 1;

    while (!stop)
        usleep (100000);

    jack_client_close (client);
    return 0;
}
