/* A passive JACK client for soaks: no ports, no process callback; counts the
   server's xrun notifications until SIGINT or SIGTERM, then prints
   "xruns N" and the longest delay JACK reported for one of them. */
#include <jack/jack.h>
#include <jack/statistics.h>

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

static volatile sig_atomic_t stop = 0;
static volatile int xruns = 0;
static float worstDelayUs = 0.0f;
static jack_client_t* client = NULL;

static void onSignal (int sig)
{
    (void) sig;
    stop = 1;
}

static int onXrun (void* arg)
{
    (void) arg;
    ++xruns;
    const float delay = jack_get_xrun_delayed_usecs (client);

    if (delay > worstDelayUs)
        worstDelayUs = delay;

    return 0;
}

int main (void)
{
    client = jack_client_open ("velk-soak-xruns", JackNoStartServer, NULL);

    if (client == NULL)
    {
        fprintf (stderr, "velk-soak-xruns: no JACK server\n");
        return 1;
    }

    jack_set_xrun_callback (client, onXrun, NULL);
    signal (SIGINT, onSignal);
    signal (SIGTERM, onSignal);

    if (jack_activate (client) != 0)
        return 1;

    while (!stop)
        usleep (100000);

    printf ("xruns %d\nworst xrun delay %.0f us\n", xruns, worstDelayUs);
    fflush (stdout);
    jack_client_close (client);
    return 0;
}
