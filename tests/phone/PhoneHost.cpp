// The primary console for the phone page's browser tests: its engine on the
// test JACK server, its remote server on a loopback address, driven by the
// browser harness over stdin/stdout, one JSON object a line each way. On
// request it shows the console in a window (so plug-in editors can be
// captured), loads the project's bundles into slots through the console's own
// pick, and points its head amps at an M32 stand-in on loopback.
//
// Threads: a reader thread takes lines from stdin and posts each to the
// message thread, which changes or reads the console and writes the answer.

#include "JackToneClient.h"
#include "RecordingOscPeer.h"
#include "TestLane.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "surfaces/headamp/NativeHeadAmp.h"
#include "ui/console/Console.h"
#include "ui/text/Dialogs.h"
#include "ui/plugins/NativePluginMirror.h"
#include "ui/x11/NativeScreen.h"
#include "ui/plugins/PluginEditorSurface.h"
#include "ui/pages/RoutingDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

namespace
{
juce::JUCEApplicationBase* createNoApplication()
{
    return nullptr;
}

std::mutex outputLock;

void writeLine (const juce::var& object)
{
    const std::lock_guard<std::mutex> guard (outputLock);
    std::cout << juce::JSON::toString (object, true).toStdString() << std::endl;
}

juce::var answer (const juce::var& id, bool ok)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("ok", ok);
    return juce::var (o);
}

// The first label whose text starts with the prefix, or button with the text.
juce::Component* findShown (juce::Component& root, const juce::String& text, bool prefix)
{
    if (auto* label = dynamic_cast<juce::Label*> (&root))
        if (prefix ? label->getText().startsWith (text) : label->getText() == text)
            return label;

    if (auto* button = dynamic_cast<juce::Button*> (&root))
        if (button->getButtonText() == text)
            return button;

    for (auto* child : root.getChildren())
        if (auto* found = findShown (*child, text, prefix))
            return found;

    return nullptr;
}

juce::Component* findNamed (juce::Component& root, const juce::String& name)
{
    if (root.getName() == name)
        return &root;

    for (auto* child : root.getChildren())
        if (auto* found = findNamed (*child, name))
            return found;

    return nullptr;
}

// A project bundle by name: a test bundle or the built compressor.
juce::File bundleNamed (const juce::String& name)
{
    if (name == "TORVIK")
        return juce::File (TORVIK_BUNDLE);

    return juce::File (VELK_TEST_PLUGIN_DIR).getChildFile (name + ".vst3");
}

// Runs the console and answers the harness's requests on the message thread.
class PhoneHost final
{
public:
    PhoneHost (juce::String addressToUse, int portToUse) : address (std::move (addressToUse)), port (portToUse)
    {
        // Message boxes would wait for a click nobody gives: note and dismiss them.
        nativeUI::Dialogs::setPresenter (
            [this] (const nativeUI::DialogRequest& request, std::function<void (int)> done)
            {
                lastDialog = request.message;
                if (done)
                    done (0);
            });
        console = std::make_unique<nativeUI::Console> (false, nullptr);
    }

    ~PhoneHost() { shutDown(); }

    void shutDown()
    {
        tone.reset();
        headAmpPeer.reset();
        window.reset();
        console.reset();
    }

    bool startRemote() { return console->getRemoteServer().start (port, address); }
    juce::String remoteError() { return console->getRemoteServer().status()["error"].toString(); }

    // Message thread. Answers through respond, at once or when a load ends.
    void handle (const juce::var& request, std::function<void (const juce::var&)> respond)
    {
        if (request["cmd"].toString() == "loadPlugin")
        {
            loadPlugin (request, std::move (respond));
            return;
        }

        if (request["cmd"].toString() == "pin")
        {
            readPin (request, std::move (respond));
            return;
        }

        if (request["cmd"].toString() == "headAmpGrant")
        {
            grantHeadAmp (request, std::move (respond));
            return;
        }

        if (request["cmd"].toString() == "startAudio")
        {
            startAudio (request, std::move (respond));
            return;
        }

        respond (answerTo (request));
    }

private:
    juce::var answerTo (const juce::var& request)
    {
        const auto id = request["id"];
        const auto cmd = request["cmd"].toString();
        auto reply = answer (id, true);
        auto* out = reply.getDynamicObject();
        auto& server = console->getRemoteServer();
        auto& m = console->model();

        if (cmd == "stopRemote")
        {
            // STOP REMOTE on the console's remote page.
            console->showRemote();
            auto* window = console->getPageWindow();
            auto* button = window != nullptr ? dynamic_cast<juce::Button*> (findShown (*window, "STOP REMOTE", false)) : nullptr;
            out->setProperty ("ok", button != nullptr);

            if (button != nullptr)
                button->triggerClick();
        }
        else if (cmd == "startRemote")
        {
            out->setProperty ("ok", startRemote());
            out->setProperty ("error", remoteError());
        }
        else if (cmd == "allowRemoteAudio")
        {
            m.remoteAudioAllowed = (bool)request["on"];
        }
        else if (cmd == "tone")
        {
            // A 1 kHz sine at 0.5 into USB input 1; channel 1 on PFL puts it
            // on the phones bus.
            tone = std::make_unique<velktest::JackToneClient>();
            const auto in1 = tone->consolePort ("in_1", true), out1 = tone->consolePort ("out_1", false);
            const bool connected = tone->isOpen() && in1.isNotEmpty() && tone->connect (in1, out1);
            console->setPfl (0, true);
            console->applyStrip (0);
            // The phones strip at its unity position, unmuted.
            const auto phones = nativeUI::StripIds::phones;
            m.strips[(size_t)phones].mute = false;
            console->setFader (phones, 75.0f);
            console->applyStrip (phones);
            out->setProperty ("ok", connected);
        }
        else if (cmd == "monitorPeak")
        {
            const auto& mix = console->getEngine().mixState;
            out->setProperty ("left", mix.monitorMeterL.load());
            out->setProperty ("right", mix.monitorMeterR.load());
            out->setProperty ("input", mix.inputMeterL[0].load());
            out->setProperty ("pfl", console->isPfl (0));
            out->setProperty ("monitorDb", mix.monitorDb.load());
        }
        else if (cmd == "strip")
        {
            // What the console and its engine hold for one input strip.
            const int id = juce::jlimit (0, nativeUI::StripIds::numInputs - 1, (int)request["strip"]);
            const auto& strip = m.strips[(size_t)id];
            out->setProperty ("fader", strip.fader);
            out->setProperty ("mute", strip.mute);
            out->setProperty ("pan", strip.pan);
            out->setProperty ("name", strip.name);
            out->setProperty ("pfl", console->isPfl (id));
            out->setProperty ("engineGain", console->getEngine().inputFaderGain[id].load());
            out->setProperty ("lawGain", faderPositionToGain (strip.fader));
        }
        else if (cmd == "setStrip")
        {
            // A change made on the console itself, as its own controls make it.
            const int id = juce::jlimit (0, nativeUI::StripIds::numInputs - 1, (int)request["strip"]);
            auto& strip = m.strips[(size_t)id];

            if (request.hasProperty ("name"))
                strip.name = request["name"].toString();
            if (request.hasProperty ("mute"))
                strip.mute = (bool)request["mute"];
            if (request.hasProperty ("fader"))
                console->setFader (id, (float)request["fader"]);

            console->applyStrip (id);
        }
        else if (cmd == "showConsole")
        {
            // Plug-in editors are captured for the phone only while they
            // show: the console in a real window on the test display.
            if (window == nullptr)
            {
                window = std::make_unique<juce::DocumentWindow> ("VELK phone host", juce::Colours::black, 0, true);
                window->setUsingNativeTitleBar (true);
                window->setContentNonOwned (console.get(), false);
                window->setBounds (0, 40, 1440, 850);
                window->setVisible (true);
            }

            out->setProperty ("ok", window->isShowing());
        }
        else if (cmd == "parameter")
        {
            // The hosted plug-in's own parameter.
            const auto instance = slotOf ((int)request["strip"], (int)request["slot"]);
            auto* p = instance != nullptr ? instance->getParameters()[(int)request["index"]] : nullptr;
            out->setProperty ("ok", p != nullptr);

            if (p != nullptr)
            {
                out->setProperty ("value", p->getValue());
                out->setProperty ("name", p->getName (80));
                out->setProperty ("text", p->getCurrentValueAsText());
            }
        }
        else if (cmd == "guiSession")
        {
            const auto& session = console->remoteGuiSession();
            out->setProperty ("strip", session.strip);
            out->setProperty ("slot", session.slot);
            out->setProperty ("generation", session.generation);
            out->setProperty ("owner", session.owner);
            out->setProperty ("pressed", console->getRemoteMirror().isPressed());
            out->setProperty ("editor", console->getEditorSurface().hasEditor());
            out->setProperty ("frameEmpty", server.getFrameText() == "{}");
            out->setProperty ("mirror", console->getRemoteMirror().getStatus());
            out->setProperty ("surface", console->getEditorSurface().isShowing() ? console->getEditorSurface().getScreenBounds().toString()
                                                                                 : "hidden");
        }
        else if (cmd == "editorPoint")
        {
            // A point of the shown editor as a fraction of the captured surface.
            auto& surface = console->getEditorSurface();
            auto* editor = surface.getEditor();
            out->setProperty ("ok", editor != nullptr && surface.getWidth() > 0 && surface.getHeight() > 0);

            if (editor != nullptr)
            {
                const auto p = surface.getLocalPoint (editor, juce::Point<int> ((int)request["x"], (int)request["y"]));
                out->setProperty ("x", (double)p.x / surface.getWidth());
                out->setProperty ("y", (double)p.y / surface.getHeight());
            }
        }
        else if (cmd == "send")
        {
            // One send of a strip in the model and, for a channel's bus send, the engine.
            const int id = juce::jlimit (0, nativeUI::StripIds::numStrips - 1, (int)request["strip"]);
            const auto targets = console->sendTargets (id);
            const int t = (int)request["target"];
            out->setProperty ("ok", juce::isPositiveAndBelow (t, (int)targets.size()));

            if (juce::isPositiveAndBelow (t, (int)targets.size()))
            {
                const auto& send = m.sends[(size_t)id][(size_t)t];
                const auto& target = targets[(size_t)t];
                out->setProperty ("key", target.key);
                out->setProperty ("number", target.number);
                out->setProperty ("db", send.db);
                out->setProperty ("on", send.on);
                out->setProperty ("pre", send.pre);

                if (target.key == "bus" && id < nativeUI::StripIds::numInputs)
                {
                    out->setProperty ("engineGain", console->getEngine().busSendGain[id][target.number].load());
                    out->setProperty ("ruleGain", levelRuleGain (send.on ? send.db : -90.0f));
                }
            }
        }
        else if (cmd == "headAmp")
        {
            // What the stand-in received, and the console's head-amp record of channel 5.
            juce::Array<juce::var> seen;

            if (headAmpPeer != nullptr)
                for (const auto& s : headAmpPeer->seen())
                {
                    auto* o = new juce::DynamicObject();
                    o->setProperty ("address", s.address);
                    o->setProperty ("value", s.hasValue ? juce::var (s.value) : juce::var());
                    seen.add (juce::var (o));
                }

            out->setProperty ("seen", seen);
            out->setProperty ("gain", m.headAmpGain[4]);
            out->setProperty ("known", m.headAmpGainKnown[4]);
            out->setProperty ("phantom", m.headAmpPhantom[4]);
            out->setProperty ("lease", console->headAmp().getLease().isActive());
        }
        else if (cmd == "quit")
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
        else
        {
            out->setProperty ("ok", false);
            out->setProperty ("error", "unknown command: " + cmd);
        }

        return reply;
    }

    // Whether the page window is the top window at its centre: mapped by the
    // window manager, not merely asked for. Without a screen it never is.
    bool pageOnScreen()
    {
        auto* page = console->getPageWindow();

        if (page == nullptr || !page->isVisible() || !nativeUI::NativeScreen::available())
            return false;

        const auto id = nativeUI::NativeScreen::windowOf (*page);
        const auto centre = nativeUI::NativeScreen::physicalBounds (*page).getCentre();
        return id != 0 && nativeUI::NativeScreen::topLevelAt (centre) == nativeUI::NativeScreen::topLevelOf (id);
    }

    bool pageOffScreen()
    {
        auto* page = console->getPageWindow();

        if (page == nullptr || !nativeUI::NativeScreen::available())
            return true;

        const auto id = nativeUI::NativeScreen::windowOf (*page);
        const auto centre = nativeUI::NativeScreen::physicalBounds (*page).getCentre();
        return id == 0 || nativeUI::NativeScreen::topLevelAt (centre) != nativeUI::NativeScreen::topLevelOf (id);
    }

    // A page is read once on screen, and closed as its user closes it: it stays
    // on top of the console and would cover a plug-in editor that the phone's
    // picture captures. The answer waits until the window manager has taken it
    // off the screen, or says which of the two never happened. The bounds only
    // end a failing wait: a loaded machine's window manager can take seconds.
    void readPageThenClose (std::function<bool()> ready, std::function<void (juce::DynamicObject&)> read, const juce::String& what,
                            juce::var reply, std::function<void (const juce::var&)> respond)
    {
        const bool screen = nativeUI::NativeScreen::available();
        waitFor ([this, ready, screen] { return ready() && (pageOnScreen() || !screen); }, pageWait,
                 [this, ready, read, what, reply, respond] (bool onScreen)
                 {
                     auto& out = *reply.getDynamicObject();

                     if (!onScreen)
                     {
                         out.setProperty ("ok", false);
                         out.setProperty ("error", what + (ready() ? " did not come on screen" : " never showed what it is read for"));
                         respond (reply);
                         return;
                     }

                     read (out);

                     if (auto* page = console->getPageWindow())
                         page->closeButtonPressed();

                     waitFor ([this] { return pageOffScreen(); }, pageWait,
                              [what, reply, respond] (bool closed)
                              {
                                  if (!closed)
                                  {
                                      reply.getDynamicObject()->setProperty ("ok", false);
                                      reply.getDynamicObject()->setProperty ("error", what + " stayed on screen after it was closed");
                                  }

                                  respond (reply);
                              });
                 });
    }

    // Polls done() on the message thread until it holds or the time is up.
    void waitFor (std::function<bool()> done, double ms, std::function<void (bool)> then)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + ms;
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [done, then, deadline, weak = std::weak_ptr<std::function<void()>> (poll)]
        {
            if (done())
                then (true);
            else if (juce::Time::getMillisecondCounterHiRes() > deadline)
                then (false);
            else if (auto again = weak.lock())
                juce::Timer::callAfterDelay (20, [again] { (*again)(); });
        };
        juce::Timer::callAfterDelay (0, [poll] { (*poll)(); });
    }

    static constexpr double pageWait = 30000.0;

    std::shared_ptr<juce::AudioPluginInstance> slotOf (int stripId, int slot)
    {
        const auto& strip = console->model().strips[(size_t)juce::jlimit (0, nativeUI::StripIds::numStrips - 1, stripId)];
        return console->getEngine().slotInstance (strip.kind, strip.index, slot);
    }

    // A project bundle into a strip's slot through the console's own pick,
    // after putting it in the known list as a scan would.
    void loadPlugin (const juce::var& request, std::function<void (const juce::var&)> respond)
    {
        auto reply = answer (request["id"], false);
        const int stripId = (int)request["strip"], slot = (int)request["slot"];
        auto& engine = console->getEngine();
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundleNamed (request["bundle"].toString()).getFullPathName());

        if (found.isEmpty() || console->model().rackBusy)
        {
            reply.getDynamicObject()->setProperty ("error", found.isEmpty() ? "no such bundle" : "the console is busy");
            respond (reply);
            return;
        }

        {
            const juce::ScopedLock sl (engine.getPluginListLock());
            engine.getKnownPlugins().addType (*found.getFirst());
        }

        const auto id = found.getFirst()->createIdentifierString();
        const auto list = engine.scannedPluginList();

        for (int i = 0; i < list.size(); ++i)
            if (list[i]["id"].toString() == id)
                console->pickPlugin (stripId, slot, list, i + 1);

        respondWhen ([this] { return !console->model().rackBusy; },
                     [this, stripId, slot] (juce::DynamicObject& out)
                     {
                         const auto instance = slotOf (stripId, slot);
                         out.setProperty ("ok", instance != nullptr);
                         out.setProperty ("name", instance != nullptr ? instance->getName() : juce::String());
                         out.setProperty ("error", lastDialog);
                     },
                     reply, std::move (respond), juce::Time::getMillisecondCounterHiRes() + 20000.0);
    }

    // Read as a user would: the console's remote page shows it.
    void readPin (const juce::var& request, std::function<void (const juce::var&)> respond)
    {
        console->showRemote();
        readPageThenClose (
            [] { return true; },
            [this] (juce::DynamicObject& out)
            {
                auto* window = console->getPageWindow();
                auto* label = window != nullptr ? dynamic_cast<juce::Label*> (findShown (*window, "PIN ", true)) : nullptr;
                out.setProperty ("ok", label != nullptr);
                out.setProperty (
                    "pin", label != nullptr
                               ? label->getText().fromFirstOccurrenceOf ("PIN ", false, false).upToFirstOccurrenceOf (" ", false, false)
                               : juce::String());
                out.setProperty ("source", "remote page");
            },
            "the remote page", answer (request["id"], true), std::move (respond));
    }

    // An M32 on a loopback address feeds channel 5 from its input 5 (A/5);
    // PC 1 grants PC 2 on its ownership page and reads the code from there,
    // as its user would. The page's click runs asynchronously.
    void grantHeadAmp (const juce::var& request, std::function<void (const juce::var&)> respond)
    {
        const auto address = request["address"].toString();
        headAmpPeer = std::make_unique<RecordingOscPeer> (address, 10023);
        const bool configured = headAmpPeer->isBound() && console->headAmp().configure ("m32", address, "A");
        console->model().strips[4].input = 4;
        console->followHeadAmpSource (4);

        console->showHaOwnership();
        auto* page = console->getPageWindow();
        auto* grant = page != nullptr ? dynamic_cast<juce::Button*> (findShown (*page, "PC 2 / GRANT REMOTE CONTROL", false)) : nullptr;

        if (grant != nullptr)
            grant->triggerClick();

        readPageThenClose ([this] { return console->headAmp().getLease().isActive(); },
                           [this, configured, clicked = grant != nullptr] (juce::DynamicObject& out)
                           {
                               auto* shown = console->getPageWindow();
                               auto* field = shown != nullptr ? dynamic_cast<juce::TextEditor*> (findNamed (*shown, "owner")) : nullptr;
                               out.setProperty ("ok", configured && clicked && field != nullptr);
                               out.setProperty ("code", field != nullptr ? field->getText() : juce::String());
                               out.setProperty ("target", console->headAmp().target (4));
                           },
                           "the head-amp ownership page", answer (request["id"], true), std::move (respond));
    }

    // START AUDIO, answered once the server has let the console's ports run
    // (a start it answers late goes on after the press) or the start failed.
    void startAudio (const juce::var& request, std::function<void (const juce::var&)> respond)
    {
        if (!console->model().audioRunning)
            console->pressStartAudio();

        auto& engine = console->getEngine();
        respondWhen ([&engine] { return !engine.isAudioStarting(); },
                     [this] (juce::DynamicObject& out)
                     {
                         out.setProperty ("ok", console->isAudioLive());
                         out.setProperty ("error", lastDialog);
                     },
                     answer (request["id"], true), std::move (respond), juce::Time::getMillisecondCounterHiRes() + 25000.0);
    }

    // Answers once done() holds or the deadline passed, filling the reply then.
    void respondWhen (std::function<bool()> done, std::function<void (juce::DynamicObject&)> fill, juce::var reply,
                      std::function<void (const juce::var&)> respond, double deadline)
    {
        if (!done() && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            juce::Timer::callAfterDelay (20, [this, done, fill, reply, respond, deadline]
                                         { respondWhen (done, fill, reply, respond, deadline); });
            return;
        }

        fill (*reply.getDynamicObject());
        respond (reply);
    }

    juce::String address;
    int port;
    juce::String lastDialog;
    std::unique_ptr<nativeUI::Console> console;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<velktest::JackToneClient> tone;
    std::unique_ptr<RecordingOscPeer> headAmpPeer;
};

// Reads request lines; the end of stdin (the harness died) quits too.
class StdinReader final : public juce::Thread
{
public:
    explicit StdinReader (PhoneHost& hostToUse) : juce::Thread ("phone host stdin"), host (hostToUse) {}

    void run() override
    {
        std::string line;

        while (!threadShouldExit() && std::getline (std::cin, line))
        {
            const auto request = juce::JSON::parse (juce::String::fromUTF8 (line.c_str()));
            juce::MessageManager::callAsync ([this, request] { host.handle (request, writeLine); });
        }

        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }

private:
    PhoneHost& host;
};
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);
    // The browser that talks to the host runs outside the lane's network.
    velktest::enterConsoleLane (velktest::LaneNetwork::keepCallers);
    const juce::String address = argc > 1 ? argv[1] : "127.0.0.1";
    const int port = argc > 2 ? std::atoi (argv[2]) : 47820;

    juce::JUCEApplicationBase::createInstance = &createNoApplication;
    juce::ScopedJuceInitialiser_GUI juce;
    int result = 0;

    {
        PhoneHost host (address, port);
        auto* ready = new juce::DynamicObject();
        const bool started = host.startRemote();
        ready->setProperty ("ready", started);
        ready->setProperty ("error", host.remoteError());
        writeLine (juce::var (ready));

        if (started)
        {
            StdinReader reader (host);
            reader.startThread();
            juce::MessageManager::getInstance()->runDispatchLoop();

            // The harness closes stdin to end the host; after a "quit" the
            // reader may still sit in getline, so end the console first and
            // leave without waiting for it.
            if (!reader.stopThread (2000))
            {
                host.shutDown();
                std::cout.flush();
                std::_Exit (0);
            }
        }
        else
        {
            result = 1;
        }
    }

    return result;
}
