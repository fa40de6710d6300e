// A test process beside the test: takes an OwnJackServer's name, starts and
// kills its server when asked ("killed"), writes the name to the file given
// and holds it until killed.

#include "OwnJackServer.h"

#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    velktest::OwnJackServer server;

    if (argc > 2 && juce::String (argv[2]) == "killed")
    {
        if (server.start().isNotEmpty())
            return 3;

        server.killHard();
    }

    // Whole or not at all: the test reads it as soon as it is there.
    const juce::File out (argv[1]);
    const auto part = out.getSiblingFile (out.getFileName() + ".part");

    if (!part.replaceWithText (server.name()) || !part.moveFileTo (out))
        return 4;

    for (;;)
        pause();
}
