// The primary console for the phone page's browser tests: its engine on the
// test JACK server, its remote server on a loopback address, driven by the
// browser harness over stdin/stdout, one JSON object a line each way.
//
// Threads: a reader thread takes lines from stdin and posts each to the
// message thread, which changes or reads the console and writes the answer.

#include "JackToneClient.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "ui/Console.h"
#include "ui/Dialogs.h"
#include "ui/RoutingDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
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
        console.reset();
    }

    bool startRemote() { return console->getRemoteServer().start (port, address); }
    juce::String remoteError() { return console->getRemoteServer().status()["error"].toString(); }

    // Message thread.
    juce::var handle (const juce::var& request)
    {
        const auto id = request["id"];
        const auto cmd = request["cmd"].toString();
        auto reply = answer (id, true);
        auto* out = reply.getDynamicObject();
        auto& server = console->getRemoteServer();
        auto& m = console->model();

        if (cmd == "pin")
        {
            // Read as a user would: the console's remote page shows it.
            console->showRemote();
            auto* window = console->getPageWindow();
            auto* label = window != nullptr ? dynamic_cast<juce::Label*> (findShown (*window, "PIN ", true)) : nullptr;
            out->setProperty ("ok", label != nullptr);
            out->setProperty ("pin",
                              label != nullptr
                                  ? label->getText().fromFirstOccurrenceOf ("PIN ", false, false).upToFirstOccurrenceOf (" ", false, false)
                                  : juce::String());
            out->setProperty ("source", "remote page");
        }
        else if (cmd == "stopRemote")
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
        else if (cmd == "startAudio")
        {
            if (!m.audioRunning)
                console->pressStartAudio();

            out->setProperty ("ok", m.audioRunning);
            out->setProperty ("error", lastDialog);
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

private:
    juce::String address;
    int port;
    juce::String lastDialog;
    std::unique_ptr<nativeUI::Console> console;
    std::unique_ptr<velktest::JackToneClient> tone;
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
            juce::MessageManager::callAsync ([this, request] { writeLine (host.handle (request)); });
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
