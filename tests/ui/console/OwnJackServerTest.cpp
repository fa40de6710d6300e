// The tests' own JACK servers: a name once taken is no other test's, in this
// process or another sharing its /dev/shm, from the pick until the object
// goes, across kills of the server. A server's name shared by two tests
// makes jack_wait answer for the other test's server.

#include "OwnJackServer.h"
#include "TestSupport.h"
#include "engine/ChildProcessRunner.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// Another test process holding an own server's name (its server started and
// killed when asked): the name once it has one, else empty.
juce::String nameHeldBy (ChildProcessRunner& holder, bool killed)
{
    const auto file = velktest::testHome().getNonexistentChildFile ("held", ".txt");
    juce::StringArray args{VELK_OWN_JACK_HOLDER, file.getFullPathName()};

    if (killed)
        args.add ("killed");

    if (!holder.start (velktest::diesWithTest (args)))
        return {};

    velktest::pumpUntil ([&] { return file.existsAsFile() || !holder.isRunning(); }, 30000);
    return file.loadFileAsString();
}
} // namespace

TEST (OwnJackServer, aNameIsNoOtherTestsWhileItsObjectLivesAlsoAfterAKill)
{
    velktest::OwnJackServer first;
    ASSERT_EQ (first.start(), "");
    first.killHard();

    // In this process, and in another that takes one after the kill.
    velktest::OwnJackServer second;
    ChildProcessRunner holder;
    const auto held = nameHeldBy (holder, false);
    ASSERT_TRUE (held.isNotEmpty()) << "the other process took no name (exit " << holder.exitCode() << ")";

    EXPECT_NE (second.name(), first.name());
    EXPECT_NE (held, first.name());
    EXPECT_NE (held, second.name());

    // The other way: a name the other process took, and whose server it
    // killed, is not this process's either.
    ChildProcessRunner killer;
    const auto killedThere = nameHeldBy (killer, true);
    ASSERT_TRUE (killedThere.isNotEmpty()) << "the other process took no name (exit " << killer.exitCode() << ")";
    velktest::OwnJackServer third;

    for (const auto& taken : {first.name(), second.name(), held})
    {
        EXPECT_NE (killedThere, taken);
        EXPECT_NE (third.name(), taken);
    }

    EXPECT_NE (third.name(), killedThere);

    // The restart keeps the name, which the other process never took.
    EXPECT_EQ (first.start(), "");
}

// A server killed with its test at a time-out may stay unreaped, with no
// parent left to reap it: JACK takes its name as active while the process
// exists, and jackd refuses the name though no jackd runs under it. A first
// start moves on to another name. Here the test is the server's parent and
// reaps it at the end.
TEST (OwnJackServer, aFirstStartTakesAnotherNameWhenAnUnreapedServerHoldsIt)
{
    juce::String name;

    {
        velktest::OwnJackServer probe;
        name = probe.name();
    }

    ChildProcessRunner killed;
    ASSERT_TRUE (killed.start (
        velktest::diesWithTest ({velktest::findInPath ("jackd"), "-n", name, "--no-realtime", "-d", "dummy", "-r", "48000"}),
        {"JACK_NO_AUDIO_RESERVATION=1"}));

    // Read from /proc: waiting on it would reap it.
    const auto unreaped = [pid = killed.pid()]
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (") ", false, false).startsWith ("Z");
    };

    // Up, or refused at once: something unseen holds the name already.
    bool up = false;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            velktest::runTool ({velktest::findInPath ("jack_wait"), "-w", "-s", name, "-t", "2"}, &up);
            return up || unreaped();
        },
        20000))
        << name << " neither came up nor was refused";

    ::kill (killed.pid(), SIGKILL);
    ASSERT_TRUE (velktest::pumpUntil (unreaped, 10000)) << "the killed server is not left unreaped";

    velktest::OwnJackServer server;
    EXPECT_EQ (server.start(), "");
    EXPECT_NE (server.name(), name);
    EXPECT_TRUE (killed.waitForExit (5000));
}
