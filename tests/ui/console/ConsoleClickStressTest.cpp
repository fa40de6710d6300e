// The console as a user drives it, by real clicks on the test display, on a
// JACK server of the test's own with other JACK programs coming and going
// beside it (JackChurn.h): STOP AUDIO / START AUDIO cycles, and picks of an
// output pair on the device page, some while the server is frozen. After
// every click, once settled, what the header and the phone say must agree
// with the console's ports as the server lists them. Minutes long, so on
// demand:
//   VELK_CLICK_CYCLES=N   N STOP/START cycles on the START AUDIO button
//   VELK_PICK_TOGGLES=N   N toggles of "playback_7 + playback_8", ~3 s apart
//   VELK_PICK_FROZEN=M    M toggles each made while the server is frozen
//                         for 8-15 s, then thawed
// with VELK_CHURN_TIMEOUT / _BUSY / _QUIET / _NO_REALTIME as for the engine's
// churn. Each prints one "VELK clicks ..." line of figures and fails on a
// hang, a disagreement, a failed START (or pick) while the server lives, or
// a message-thread stall over 1 s.

#include "ComponentSearch.h"
#include "ConsoleTestWindow.h"
#include "DesktopTools.h"
#include "JackChurn.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/JackClientHost.h"
#include "ui/console/Console.h"
#include "ui/pages/ConsolePage.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/remote/RemoteStates.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

using nativeUI::Console;

namespace
{
int environmentCount (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {}).getIntValue();
}

// The console's ports as the server lists them: "VELK KORVAN:out_7" for a
// port, "VELK KORVAN:out_7 > system:playback_7" for each connection of one.
struct ServerView
{
    bool answered = false;
    juce::StringArray ports, connections;

    // Connections exist only for an active client: its ports run.
    bool running() const { return !connections.isEmpty(); }
};

// What the console shows: START AUDIO's button, the header's first line and
// the phone's device state.
struct Shown
{
    juce::String button, header, phone;

    bool operator== (const Shown& o) const { return button == o.button && header == o.header && phone == o.phone; }
    bool on() const { return button == "STOP AUDIO" && header.startsWith ("AUDIO ON") && phone.startsWith ("NATIVE AUDIO LIVE"); }
    bool off() const { return button == "START AUDIO" && header.startsWith ("AUDIO OFF") && phone == "NATIVE AUDIO OFF"; }
    juce::String text() const { return button + " / " + header + " / " + phone; }
};

class ClickStress : public ::testing::Test
{
protected:
    // After the test's own check that it was asked for: the server, what
    // runs beside it, and the console in its window.
    void bringUp()
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs a display with a window manager";
        server = std::make_unique<velktest::LoggedJackServer> (settings.timeoutMs, settings.realtime);
        ASSERT_TRUE (server->isUp()) << "jackd did not come up";
        beside = std::make_unique<velktest::ChurnBeside> (settings.busy, settings.quiet);
        console = std::make_unique<Console> (false, nullptr);
        phone = std::make_unique<nativeUI::RemoteStates> (*console);
        window = std::make_unique<velktest::ConsoleTestWindow> (*console, "VELK KORVAN");
        window->setContentComponentSize (1440, 850);
        window->setCentrePosition (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre());
        window->setVisible (true);
        ASSERT_TRUE (velktest::placedOnDisplay (*window));
        ASSERT_EQ (velktest::clickOnShown (*console), "") << "the console's window takes no clicks";
        startButton = velktest::displayBoundsOf (console->getStartAudioButton()).getCentre();
        stalls = std::make_unique<velktest::StallWatch>();
        stalls->leaveOutTestTools = true;
        stalls->toolMsSeen = velktest::messageThreadToolMs();
        stalls->onLongStall = [this] (double ms)
        { std::fprintf (stderr, "VELK clicks: the message thread stalled %.0f ms while %s\n", ms, phase.load()); };

        watchdog = std::thread (
            [this]
            {
                while (!done.load())
                {
                    const auto since = busySince.load();

                    if (since > 0.0 && juce::Time::getMillisecondCounterHiRes() - since > 60000.0)
                    {
                        std::fprintf (stderr, "VELK clicks HANG: the message thread has not come back for 60 s while %s\n", phase.load());
                        std::_Exit (3);
                    }

                    juce::Thread::sleep (100);
                }
            });
    }

    void TearDown() override
    {
        done = true;

        if (server != nullptr)
            server->thaw();

        if (watchdog.joinable())
            watchdog.join();

        if (console != nullptr && console->model().audioRunning)
            console->pressStartAudio();

        stalls.reset();
        window.reset();
        phone.reset();
        console.reset();
        beside.reset();
        server.reset();
    }

    // What the message thread is doing, for the watchdog and the stall notes.
    void doing (const char* what)
    {
        phase = what;
        busySince = juce::Time::getMillisecondCounterHiRes();
    }

    void idle (const char* what)
    {
        phase = what;
        busySince = 0.0;
    }

    Shown shown()
    {
        return {console->getStartAudioButton().getButtonText(), console->getCpuLabel().getText().upToFirstOccurrenceOf ("\n", false, false),
                phone->state (1, {}).getProperty ("device", {}).toString()};
    }

    // jack_lsp in a thread of its own while the message loop runs, so the
    // stall watch sees the console alone. libjack hangs jack_lsp's close now
    // and then: unbuffered, its listing is complete before that, and it is
    // killed after 5 s.
    ServerView askServer()
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            auto listing =
                std::async (std::launch::async,
                            [name = server->name()] {
                                return velktest::runTool ({"timeout", "-s", "KILL", "5", "stdbuf", "-o0", "jack_lsp", "-s", name, "-c"});
                            });

            while (listing.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
                velktest::pump (5);

            ServerView view;
            juce::String port;

            for (const auto& line : juce::StringArray::fromLines (listing.get()))
            {
                if (line.trim().isEmpty())
                    continue;

                if (line.startsWithChar (' ') || line.startsWithChar ('\t'))
                {
                    if (port.isNotEmpty())
                        view.connections.add (port + " > " + line.trim());

                    continue;
                }

                view.answered = view.answered || line.trim() == "system:playback_1";
                port = line.startsWith ("VELK KORVAN:") ? line.trim() : juce::String();

                if (port.isNotEmpty())
                    view.ports.add (port);
            }

            if (view.answered)
            {
                view.connections.sort (false);
                return view;
            }

            ++unansweredListings;
        }

        return {};
    }

    enum class Expect
    {
        on,
        off,
        either
    };

    // Waits (the message loop running) until the console is no longer
    // starting, then until what it shows and the server's ports agree: on
    // with exactly these connections, or off with none (and, unless either
    // will do, the state expected). On a disagreement after 10 s, says what
    // each showed.
    bool agrees (Expect expect, const juce::StringArray& expectedOn, juce::String& why, const char* what)
    {
        doing (what);
        const bool resolved = velktest::pumpUntil ([this] { return !console->getEngine().isAudioStarting(); }, 30000);
        const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        Shown before, after;
        ServerView view;

        for (;;)
        {
            before = shown();
            view = askServer();
            after = shown();

            if (view.answered && before == after &&
                ((expect != Expect::off && after.on() && view.connections == expectedOn) ||
                 (expect != Expect::on && after.off() && !view.running())))
            {
                idle ("past a check");
                return true;
            }

            if (juce::Time::getMillisecondCounterHiRes() > end)
                break;

            velktest::pump (100);
        }

        idle ("past a check");
        why =
            juce::String (what) +
            (expect == Expect::on    ? " (on expected)"
             : expect == Expect::off ? " (off expected)"
                                     : "") +
            (resolved ? "" : " (still starting after 30 s)") + ": shows " + before.text() +
            (before == after ? juce::String() : " then " + after.text()) + "; the server " +
            (view.answered ? "lists " + juce::String (view.ports.size()) + " ports, connections: " + view.connections.joinIntoString (", ")
                           : juce::String ("did not answer jack_lsp"));
        return false;
    }

    // The console's connections once two listings in a row agree (5 s at most).
    juce::StringArray settledConnections()
    {
        auto view = askServer();

        for (int n = 0; n < 50; ++n)
        {
            velktest::pump (100);
            auto again = askServer();

            if (again.answered && again.connections == view.connections)
                break;

            view = again;
        }

        return view.connections;
    }

    // A real click, counted; false when it was never handled.
    bool click (juce::Point<int> at, const char* what)
    {
        doing (what);
        ++clicks;
        const bool handled = velktest::clickAt (at);
        idle ("past a click");
        undelivered += handled ? 0 : 1;
        return handled;
    }

    // After a START click: until the engine runs or the start failed (an
    // "Audio" alert, audio off). False when it did neither in 30 s.
    bool startResolves (size_t alertsBefore)
    {
        doing ("waiting for a START");
        const bool resolved = velktest::pumpUntil (
            [&] { return console->getEngine().isAudioLive() || dialogs.requests.size() > alertsBefore || !console->model().audioRunning; },
            30000);
        idle ("past a START");
        return resolved;
    }

    juce::String lastAlert() const { return dialogs.requests.empty() ? juce::String() : dialogs.requests.back().message; }

    void note (const juce::String& what)
    {
        std::fprintf (stderr, "VELK clicks: %s\n", what.toRawUTF8());

        if (notes.size() < 20)
            notes.add (what);
    }

    const velktest::ChurnSettings settings = velktest::ChurnSettings::fromEnvironment();
    std::unique_ptr<velktest::LoggedJackServer> server;
    std::unique_ptr<velktest::ChurnBeside> beside;
    velktest::DialogRecorder dialogs;
    std::unique_ptr<Console> console;
    std::unique_ptr<nativeUI::RemoteStates> phone;
    std::unique_ptr<velktest::ConsoleTestWindow> window;
    juce::Point<int> startButton;
    std::unique_ptr<velktest::StallWatch> stalls;

    int clicks = 0, undelivered = 0, unansweredListings = 0;
    juce::StringArray notes;
    std::thread watchdog;
    std::atomic<bool> done{false};
    std::atomic<double> busySince{0.0};
    std::atomic<const char*> phase{"setting up"};
};
} // namespace

// STOP AUDIO and START AUDIO by clicks on the console's button. After a
// START, until the engine runs or the start failed; after each click, the
// header, the button and the phone against the console's ports on the server.
TEST_F (ClickStress, stopAndStartByClicksWhileOtherClientsComeAndGo)
{
    const auto cycles = environmentCount ("VELK_CLICK_CYCLES");

    if (cycles <= 0)
        GTEST_SKIP() << "set VELK_CLICK_CYCLES to run STOP/START by clicks with other JACK clients beside";

    ASSERT_NO_FATAL_FAILURE (bringUp());

    int starts = 0, failedStarts = 0, hangs = 0, disagreements = 0;
    double worstStartMs = 0.0;
    juce::StringArray reference; // the connections of a running START
    juce::Random random (cycles);
    const auto began = juce::Time::getMillisecondCounterHiRes();

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        // START AUDIO.
        const auto alertsBefore = dialogs.requests.size();
        const auto clicked = juce::Time::getMillisecondCounterHiRes();

        if (!click (startButton, "clicking START AUDIO"))
            note ("START click " + juce::String (cycle) + " was never handled");

        ++starts;

        if (!startResolves (alertsBefore))
        {
            ++hangs;
            note ("START " + juce::String (cycle) + " neither ran nor failed in 30 s: " + shown().text());
        }

        worstStartMs = std::max (worstStartMs, juce::Time::getMillisecondCounterHiRes() - clicked);

        if (!console->getEngine().isAudioLive())
        {
            // Off as STOP AUDIO leaves it, with the alert, once settled.
            const bool serverLives = server->isRunning();
            failedStarts += serverLives ? 1 : 0;
            note ("START " + juce::String (cycle) + " failed" + (serverLives ? " while the server lives" : "") + ": " + lastAlert());
        }
        else if (reference.isEmpty())
        {
            reference = settledConnections();
            std::fprintf (stderr, "VELK clicks: a running START connects %d ports\n", reference.size());
        }

        juce::String why;

        if (!agrees (console->getEngine().isAudioLive() ? Expect::on : Expect::off, reference, why, "settling after START"))
        {
            ++disagreements;
            note ("cycle " + juce::String (cycle) + ": " + why);
        }

        idle ("pausing between clicks");
        velktest::pump (20 + random.nextInt (130));

        // STOP AUDIO, unless the START left audio off.
        if (console->model().audioRunning)
        {
            if (!click (startButton, "clicking STOP AUDIO"))
                note ("STOP click " + juce::String (cycle) + " was never handled");

            if (!agrees (Expect::off, reference, why, "settling after STOP"))
            {
                ++disagreements;
                note ("cycle " + juce::String (cycle) + ": " + why);
            }
        }

        idle ("pausing between cycles");
        velktest::pump (random.nextInt (60));
    }

    const auto minutes = (juce::Time::getMillisecondCounterHiRes() - began) / 60000.0;
    std::fprintf (
        stderr,
        "VELK clicks cycles: server %s, %s, %d busy; %d clicks (%d never handled) in %.1f min, %d STARTs: %d failed while the server "
        "lives, %d hangs, worst START to running or failed %.0f ms; longest message-thread stall %.0f ms, %d over 1 s "
        "(the test's own X tools, up to %.0f ms in one stall, left out); %d disagreements; %d jack_lsp left hung by the churn, %d listings "
        "of ours unanswered\n",
        settings.serverText (server->runsRealtime()).toRawUTF8(), settings.quiet ? "nothing beside" : "churn beside", settings.busy, clicks,
        undelivered, minutes, starts, failedStarts, hangs, worstStartMs, stalls->worst, stalls->overOneSecond, stalls->worstLeftOut,
        disagreements, beside->hungCount(), unansweredListings);

    EXPECT_EQ (hangs, 0) << notes.joinIntoString ("\n");
    EXPECT_EQ (undelivered, 0) << notes.joinIntoString ("\n");
    EXPECT_EQ (failedStarts, 0) << notes.joinIntoString ("\n");
    EXPECT_EQ (disagreements, 0) << notes.joinIntoString ("\n");
    EXPECT_LT (stalls->worst, 1000.0) << "the message thread stalled";
}

// With audio running, the device page opened by clicks (SETUP, then USB AUDIO
// SETTINGS) and the output pair "playback_7 + playback_8" toggled by clicks
// on its box, on and off in turn ~3 s apart; then toggles each made while the
// server is frozen for 8-15 s. After each, once settled: AUDIO ON exactly
// while the console's ports run, with out_7 and out_8 on playback_7 and 8 as
// picked; the device left closed came with the "Audio" alert, and the pick
// stays the choice (the device manager's state, what SAVE writes) for the
// START AUDIO clicked then.
TEST_F (ClickStress, outputPairTogglesOnTheDevicePage)
{
    const auto toggles = environmentCount ("VELK_PICK_TOGGLES"), frozenToggles = environmentCount ("VELK_PICK_FROZEN");

    if (toggles <= 0 && frozenToggles <= 0)
        GTEST_SKIP() << "set VELK_PICK_TOGGLES and/or VELK_PICK_FROZEN to toggle an output pair on the device page by clicks";

    ASSERT_NO_FATAL_FAILURE (bringUp());

    auto& manager = console->getEngine().getDeviceManager();
    int failedStarts = 0, failedPicks = 0, hangs = 0, disagreements = 0, closedWithAlert = 0, closedSilently = 0, choiceLost = 0;
    juce::Random random (toggles * 1000 + frozenToggles);

    const auto start = [&] (const char* what)
    {
        const auto alertsBefore = dialogs.requests.size();
        idle ("clicking START AUDIO through the display's tools");
        ASSERT_EQ (velktest::clickOnShown (console->getStartAudioButton()), "") << what;
        ++clicks;

        if (!startResolves (alertsBefore))
        {
            ++hangs;
            note (juce::String (what) + ": neither ran nor failed in 30 s: " + shown().text());
        }
        else if (!console->getEngine().isAudioLive())
        {
            failedStarts += server->isRunning() ? 1 : 0;
            note (juce::String (what) + " failed: " + lastAlert());
        }
    };

    ASSERT_NO_FATAL_FAILURE (start ("the first START"));
    ASSERT_TRUE (console->getEngine().isAudioLive()) << lastAlert();
    auto base = settledConnections();
    const bool pairFirstOn = base.contains ("VELK KORVAN:out_7 > system:playback_7");
    base.removeString ("VELK KORVAN:out_7 > system:playback_7");
    base.removeString ("VELK KORVAN:out_8 > system:playback_8");
    std::fprintf (stderr, "VELK clicks: the first START connects %d ports besides out_7/out_8 (%s)\n", base.size(),
                  pairFirstOn ? "on" : "off");

    const auto expected = [&] (bool pairOn)
    {
        auto c = base;

        if (pairOn)
            c.addArray ({"VELK KORVAN:out_7 > system:playback_7", "VELK KORVAN:out_8 > system:playback_8"});

        c.sort (false);
        return c;
    };

    // The device page by clicks, as a user opens it.
    juce::Button* setupButton = nullptr;

    for (auto* child : console->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getName() == "AUDIO SETUP")
            setupButton = b;

    ASSERT_NE (setupButton, nullptr);
    ASSERT_EQ (velktest::clickOnShown (*setupButton), "");
    ++clicks;
    const auto pageTitle = [this] { return console->getPageWindow() != nullptr ? console->getPageWindow()->getName() : juce::String(); };
    ASSERT_TRUE (velktest::pumpUntil ([&] { return pageTitle() == "SETUP / AUDIO ENGINE"; }, 5000)) << pageTitle();
    auto* setupPage = dynamic_cast<nativeUI::ConsolePage*> (console->getPageWindow()->getContentComponent());
    ASSERT_NE (setupPage, nullptr);
    juce::Button* usbButton = nullptr;

    for (auto* b : setupPage->getButtons())
        if (b->getButtonText() == "USB AUDIO SETTINGS")
            usbButton = b;

    ASSERT_NE (usbButton, nullptr);
    ASSERT_EQ (velktest::clickOnShown (*usbButton), "");
    ++clicks;
    ASSERT_TRUE (velktest::pumpUntil ([&] { return pageTitle() == "SETUP / AUDIO DEVICE"; }, 5000)) << pageTitle();
    auto& pageWindow = *console->getPageWindow();
    ASSERT_TRUE (velktest::placedOnDisplay (pageWindow));

    // The page stands over the middle of the console; START AUDIO in the top
    // bar must stay reachable, as a user would drag the page aside.
    ASSERT_EQ (velktest::coveredBy (pageWindow, {&console->getStartAudioButton()}), "");
    const auto pageOnDisplay = velktest::windowBounds (velktest::windowIdOf (pageWindow));

    // The box of the pair: the selector's output list, the row of outputs 7
    // and 8, clicked on its tick (the row's first row-height of pixels).
    const auto pairBox = [&]() -> std::optional<juce::Point<int>>
    {
        auto* view = dynamic_cast<juce::Viewport*> (pageWindow.getContentComponent());
        auto* selector = view != nullptr ? view->getViewedComponent() : nullptr;
        auto* device = manager.getCurrentAudioDevice();

        if (selector == nullptr || device == nullptr)
            return std::nullopt;

        const auto names = device->getOutputChannelNames();

        if (names.size() < 8 || names[6] != "playback_7" || names[7] != "playback_8")
            return std::nullopt;

        auto* label = velktest::findIn<juce::Label> (*selector, [] (juce::Label& l) { return l.getText() == "Active output channels:"; });
        auto* list = label != nullptr ? dynamic_cast<juce::ListBox*> (label->getAttachedComponent()) : nullptr;

        if (list == nullptr || !list->isShowing() || list->getModel() == nullptr || list->getModel()->getNumRows() < 4)
            return std::nullopt;

        const auto row = list->getRowPosition (3, true);
        const auto local = juce::Point<int> (row.getX() + list->getRowHeight() / 2, row.getCentreY());
        const auto inWindow = pageWindow.getLocalPoint (list, local);

        // Scrolled out of the page's view: no click can reach it.
        if (!pageWindow.getLocalArea (view, view->getLocalBounds()).contains (inWindow))
            return std::nullopt;

        return inWindow + pageOnDisplay.getPosition();
    };

    bool pairOn = pairFirstOn;

    // One toggle: the click, then (frozen) the wait before the thaw, then the
    // settled state against the server.
    const auto toggle = [&] (int n, int frozenMs)
    {
        juce::Point<int> at;
        idle ("finding the pair's box");

        if (const auto box = pairBox())
        {
            at = *box;
        }
        else
        {
            ++disagreements;
            note ("toggle " + juce::String (n) + ": the page shows no box for playback_7 + playback_8 while " + shown().text());
            return;
        }

        const auto alertsBefore = dialogs.requests.size();

        if (frozenMs > 0)
            server->freeze();

        if (!click (at, frozenMs > 0 ? "toggling the pair on a frozen server" : "toggling the pair"))
            note ("toggle " + juce::String (n) + " was never handled");

        pairOn = !pairOn;

        if (frozenMs > 0)
        {
            doing ("waiting out a freeze");
            velktest::pump (frozenMs);
            server->thaw();
            idle ("past a freeze");
        }

        juce::String why;

        if (!agrees (Expect::either, expected (pairOn), why, "settling after a toggle"))
        {
            ++disagreements;
            note ("toggle " + juce::String (n) + ": " + why);
        }

        // The pick is the choice, whether or not the device opened it.
        idle ("reading the choice");
        const auto xml = manager.createStateXml();
        juce::BigInteger chosen;
        chosen.parseString (xml != nullptr ? xml->getStringAttribute ("audioDeviceOutChans") : juce::String(), 2);
        // What SAVE writes into the session.
        juce::BigInteger inSession;

        if (const auto saved = juce::parseXML (console->deviceChoice()))
            inSession.parseString (saved->getStringAttribute ("audioDeviceOutChans"), 2);

        if (chosen[6] != pairOn || chosen[7] != pairOn || inSession[6] != pairOn || inSession[7] != pairOn)
        {
            ++choiceLost;
            note ("toggle " + juce::String (n) + ": the pick " + (pairOn ? "added" : "removed") +
                  " 7 + 8; the device manager has outputs " + chosen.toString (2) + ", the session's choice " + inSession.toString (2));
        }

        if (shown().off())
        {
            // Left closed: say so, then START AUDIO opens the pick.
            const bool alerted = dialogs.requests.size() > alertsBefore && dialogs.requests.back().title == "Audio";
            (alerted ? closedWithAlert : closedSilently) += 1;

            if (frozenMs == 0)
                ++failedPicks;

            note ("toggle " + juce::String (n) + (frozenMs > 0 ? " (frozen " + juce::String (frozenMs) + " ms)" : juce::String()) +
                  " left audio off" + (alerted ? ", alert: " + lastAlert() : juce::String (" with no alert")));
            doing ("waiting for the server to answer again");
            velktest::pumpUntil ([] { return JackClientHost::getInstance().isAnswering(); }, 10000);
            idle ("past the wait for the server");
            start ("START after a toggle left audio off");

            if (!agrees (Expect::on, expected (pairOn), why, "settling after the START that opens the pick"))
            {
                ++disagreements;
                note ("toggle " + juce::String (n) + ", START after: " + why);
            }
        }
        else if (frozenMs > 0)
        {
            note ("toggle " + juce::String (n) + " (frozen " + juce::String (frozenMs) + " ms) ran once the server answered");
        }
    };

    for (int n = 0; n < toggles; ++n)
    {
        toggle (n, 0);
        idle ("pausing between toggles");
        velktest::pump (2500 + random.nextInt (1000));
    }

    for (int n = 0; n < frozenToggles; ++n)
    {
        toggle (toggles + n, 8000 + random.nextInt (7001));
        idle ("pausing between toggles");
        velktest::pump (2500 + random.nextInt (1000));
    }

    std::fprintf (stderr,
                  "VELK clicks picks: server %s, %s, %d busy; %d toggles, %d frozen 8-15 s; %d clicks (%d never handled); left audio off: "
                  "%d with the alert, %d without, %d while the server answered; %d STARTs failed while the server lives, %d hangs; choice "
                  "lost %d times; longest message-thread stall %.0f ms, %d over 1 s (the test's own X tools, up to %.0f ms in one "
                  "stall, left out); %d disagreements; %d jack_lsp left hung by the "
                  "churn, %d listings of ours unanswered\n",
                  settings.serverText (server->runsRealtime()).toRawUTF8(), settings.quiet ? "nothing beside" : "churn beside",
                  settings.busy, toggles, frozenToggles, clicks, undelivered, closedWithAlert, closedSilently, failedPicks, failedStarts,
                  hangs, choiceLost, stalls->worst, stalls->overOneSecond, stalls->worstLeftOut, disagreements, beside->hungCount(),
                  unansweredListings);

    EXPECT_EQ (hangs, 0) << notes.joinIntoString ("\n");
    EXPECT_EQ (undelivered, 0) << notes.joinIntoString ("\n");
    EXPECT_EQ (failedStarts, 0) << notes.joinIntoString ("\n");
    EXPECT_EQ (failedPicks, 0) << notes.joinIntoString ("\n");
    EXPECT_EQ (closedSilently, 0) << notes.joinIntoString ("\n");
    EXPECT_EQ (choiceLost, 0) << notes.joinIntoString ("\n");
    EXPECT_EQ (disagreements, 0) << notes.joinIntoString ("\n");
    EXPECT_LT (stalls->worst, 1000.0) << "the message thread stalled";
}
