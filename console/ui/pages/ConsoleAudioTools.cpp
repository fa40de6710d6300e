// AUDIO CONNECTIONS: PC capture, remote monitor audio, talkback and the LAN
// multitrack send. Message thread; engine fields are single atomic stores
// the audio thread reads once per block.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/text/PopupMenus.h"
#include "ui/widgets/AssignmentBoxes.h"
#include "ui/pages/ConsolePage.h"
#include "ui/pages/PageLabel.h"

#include <cmath>

namespace nativeUI
{
namespace
{
// The second argument asks for the JSON on one line, so the statistics can follow other text in a
// single label.
juce::String lanStatistics (ConsoleAudioEngine& engine)
{
    return juce::JSON::toString (engine.getLanSender().statistics(), true, 15);
}

// The caption names what the next click does, not the present state: while capture is on it offers
// STOP.
juce::String captureText (bool on)
{
    return on ? "STOP PC CAPTURE" : "START PC CAPTURE";
}
// Worded like captureText, for the action to come: DISABLE is shown while remote audio is allowed.
juce::String remoteAudioText (bool allowed)
{
    return allowed ? "DISABLE REMOTE AUDIO" : "ALLOW REMOTE AUDIO";
}

// Safe against the console going away while its page stays up.
template <typename Fn> std::function<void()> onConsole (Console& console, Fn fn)
{
    juce::Component::SafePointer<Console> safe (&console);
    // The closure holds its own copies of the safe pointer and of fn, since the button calls it
    // long after this function has returned. Once the console is gone a click does nothing.
    return [safe, fn]
    {
        if (auto* c = safe.getComponent())
            fn (*c);
    };
}
} // namespace

// True when a talk input is chosen and at least one talk output is on. A negative channel means no
// input, as stored by the TALK INPUT: NONE entry of showAudioTools.
bool Console::talkReady() const
{
    if (engine->talkChannel.load() < 0)
        return false;

    // One enabled output is enough, so the search ends at the first one found.
    for (auto& output : engine->talkOutputs)
        if (output.load())
            return true;

    return false;
}

// Builds the page from the present engine and model values, then hands it to presentRouting. The
// controls write straight to the engine or model, except the LAN fields, which are read when START
// is pressed.
void Console::showAudioTools()
{
    auto& e = *engine;
    // Talk is switched off as the page opens, before its input, level or outputs can be altered
    // here.
    e.talkActive.exchange (false);

    auto page = std::make_unique<ConsolePage> ("PC PLAYBACK / LAN / TALK",
                                               "Audio starts only after explicit START / route selection. Trusted private LAN only.");

    page->right.addRow (makeRowButton ("TWO-PC LAN / INDEPENDENT MIX (EXPERIMENTAL)", postedCall (*this, &Console::showLanBridge)));
    page->right.addRow (makeRowButton ("DAW AUDIO RETURN / LAN INPUT PATCH", postedCall (*this, &Console::showDawReturn)));

    page->left.addRow (makePageLabel ("PC PLAYBACK L/R / Windows default-output capture"));
    page->left.addRow (makePageLabel ("Patch PC L / PC R in input source; avoid output loopback feedback."));

    // The button is made without a handler because the handler needs a pointer to the button
    // itself, which exists only after this line.
    auto capture = makeRowButton (captureText (model().pcCaptureOn), {});
    capture->onClick = onConsole (*this,
                                  [button = juce::Component::SafePointer<juce::TextButton> (capture.get())] (Console& c)
                                  {
                                      auto& m = c.model();
                                      // The flag is flipped first; the new value then picks start
                                      // or stop and the caption, so the three agree.
                                      m.pcCaptureOn = !m.pcCaptureOn;

                                      if (m.pcCaptureOn)
                                          c.getEngine().getPlaybackCapture().start();
                                      else
                                          c.getEngine().getPlaybackCapture().stop();

                                      // Checked after the engine call, so the caption is skipped
                                      // if the button has gone by then.
                                      if (button != nullptr)
                                          button->setButtonText (captureText (m.pcCaptureOn));
                                  });
    page->left.addRow (std::move (capture));

    page->left.addRow (makePageLabel ("REMOTE HEADPHONE AUDIO / phones fader controls level"));
    auto remoteAudio = makeRowButton (remoteAudioText (model().remoteAudioAllowed.load()), {});
    remoteAudio->onClick = onConsole (*this,
                                      [button = juce::Component::SafePointer<juce::TextButton> (remoteAudio.get())] (Console& c)
                                      {
                                          // The value is read once, and both the stored flag and
                                          // the new caption derive from it, so they cannot
                                          // disagree.
                                          const bool wasAllowed = c.model().remoteAudioAllowed.load();
                                          c.model().remoteAudioAllowed.store (!wasAllowed);

                                          if (button != nullptr)
                                              button->setButtonText (remoteAudioText (!wasAllowed));
                                      });
    page->left.addRow (std::move (remoteAudio));
    page->left.addRow (makeRowButton ("REMOTE ADDRESS / PIN", postedCall (*this, &Console::showRemote)));
    page->left.addRow (makePageLabel ("TALKBACK / hold TALK on header; release to stop"));

    // The engine outlives every page of its consoles, but a page may outlive
    // its console: every write goes through a safe pointer.
    juce::Component::SafePointer<Console> safe (this);

    // Combo box ids start at 1 because JUCE uses 0 for no selection. Id 1 is NONE and port n has
    // id n + 1, while the engine counts channels from 0 with -1 for none. The channel is therefore
    // the id minus 2: USB 3 has id 4 and is stored as 2.
    auto input = std::make_unique<nativeUI::ConsoleComboBox>();
    input->addItem ("TALK INPUT: NONE", 1);

    for (int n = 1; n <= ConsoleAudioEngine::numPorts; ++n)
        input->addItem ("TALK INPUT: USB " + juce::String (n), n + 1);

    // Set without a notification, so opening the page does not write the channel back to the
    // engine.
    input->setSelectedId (e.talkChannel.load() + 2, juce::dontSendNotification);
    input->onChange = [safe, box = input.get()]
    {
        if (auto* c = safe.getComponent())
        {
            auto& engine = c->getEngine();
            // Talk goes off before the new channel is stored, so speech going to the old input's
            // route is not carried over to the new one.
            engine.talkActive.exchange (false);
            engine.talkChannel.exchange (box->getSelectedId() - 2);
        }
    };
    page->left.addRow (std::move (input));

    auto level = std::make_unique<juce::Slider>();
    level->setRange (-60.0, 0.0, 0.5);
    level->setTextValueSuffix (" dB TALK");
    const float gain = e.talkGain.load();
    // Converts linear gain to decibels for the slider: 0.5 gives about -6.02, which the 0.5 step
    // shows as -6. Zero has no logarithm and goes to the bottom of the range, as do gains under
    // 0.001.
    level->setValue (gain > 0.0f ? juce::jmax (20.0 * std::log10 ((double)gain), -60.0) : -60.0, juce::dontSendNotification);
    level->onValueChange = [safe, slider = level.get()]
    {
        if (auto* c = safe.getComponent())
        {
            const double v = slider->getValue();
            // The reverse conversion: -20 dB stores 0.1. The bottom position stores exactly 0
            // instead of 0.001, so it is full silence.
            c->getEngine().talkGain.exchange (v > -60.0 ? (float)std::pow (10.0, v / 20.0) : 0.0f);
        }
    };
    page->left.addRow (std::move (level));

    juce::StringArray outputs;

    for (int n = 1; n <= ConsoleAudioEngine::numPorts; ++n)
        outputs.add ("USB OUT " + juce::String (n));

    // Box i counts from 0 and stands for USB OUT i + 1. The first callback reads a box's state
    // from the engine and gives off once the console is gone; the second writes a change.
    page->left.addRow (std::make_unique<AssignmentBoxes> (
        outputs,
        [safe] (int i)
        {
            auto* c = safe.getComponent();
            return c != nullptr && c->getEngine().talkOutputs[i].load();
        },
        [safe] (int i, bool on)
        {
            if (auto* c = safe.getComponent())
            {
                auto& engine = c->getEngine();
                // As with the input, talk is stopped before the set of outputs changes.
                engine.talkActive.exchange (false);
                engine.talkOutputs[i].exchange (on);
            }
        }));

    page->right.addRow (makePageLabel ("48-CHANNEL LAN MULTITRACK / raw hardware input 1-48"));
    page->right.addRow (makePageLabel ("Use PC receiver IP, not mixer IP. Ethernet switch supported."));
    page->right.addRow (makePageLabel ("Receiver: VELK LAN ASIO / matching sample rate. Not AES50."));
    page->right.addRow (makePageLabel ("TUJUAN / IP PC CUBASE (receiver)"));

    auto destination = makePageField (model().lanRecordAddress, "Recording PC IPv4 address");
    // The plain pointer is taken before the field moves into the page, because the unique_ptr is
    // empty afterwards. START reads the field through it.
    auto* destinationField = destination.get();
    page->right.addRow (std::move (destination));
    page->right.addRow (makePageLabel ("LOKAL / IP PC MIXER (kosong = otomatis)"));

    auto local = makePageField (model().lanBindAddress, "Mixer local IPv4 (blank = automatic)");
    auto* localField = local.get();
    page->right.addRow (std::move (local));
    page->right.addRow (makePageLabel ("PORT REKAMAN / UDP 40448"));

    auto port = std::make_unique<juce::TextEditor>();
    // Five digits still admit numbers such as 99999, above the highest UDP port 65535, so the text
    // also goes through strictPortValue at START.
    port->setInputRestrictions (5, "0123456789");
    port->setText (juce::String (model().lanRecordPort), false);
    auto* portField = port.get();
    page->right.addRow (std::move (port));

    auto status = makePageLabel ("LAN " + lanStatistics (e));
    auto* statusLabel = status.get();
    page->right.addRow (std::move (status));

    // The fields and the label belong to the page, which owns these buttons too.
    page->right.addRow (makeRowButton (
        "START LAN MULTITRACK",
        onConsole (*this,
                   [destinationField, localField, portField, statusLabel] (Console& c)
                   {
                       // The fields are copied to the model before the sender is called, so the
                       // entries are kept for the next opening of the page even when the start
                       // reports an error.
                       auto& m = c.model();
                       m.lanRecordAddress = destinationField->getText().trim();
                       m.lanBindAddress = localField->getText().trim();
                       m.lanRecordPort = strictPortValue (portField->getText().trim());

                       const auto result =
                           c.getEngine().getLanSender().setDestination (true, m.lanRecordAddress, m.lanRecordPort, m.lanBindAddress);
                       // A string result is an error message and is shown as it stands; a result
                       // of another type counts as success.
                       statusLabel->setText (result.isString() ? result.toString() : "LAN enabled / packets flow when audio is running",
                                             juce::dontSendNotification);
                   })));
    page->right.addRow (makeRowButton ("STOP LAN MULTITRACK", onConsole (*this,
                                                                         [statusLabel] (Console& c)
                                                                         {
                                                                             // The leading false turns the sender off, with empty
                                                                             // addresses and port 0. The model keeps its stored
                                                                             // destination, so the fields can be used again.
                                                                             c.getEngine().getLanSender().setDestination (false, {}, 0, {});
                                                                             statusLabel->setText ("LAN stopped",
                                                                                                   juce::dontSendNotification);
                                                                         })));
    page->right.addRow (makeRowButton ("REFRESH AUDIO / LAN STATUS",
                                       onConsole (*this,
                                                  [statusLabel] (Console& c)
                                                  {
                                                      auto& engine = c.getEngine();
                                                      // The label holds a snapshot taken at the click; it
                                                      // does not follow the engine by itself.
                                                      statusLabel->setText (
                                                          "PC playback: " + juce::String (engine.getPlaybackCapture().status()) +
                                                              " / LAN: " + lanStatistics (engine),
                                                          juce::dontSendNotification);
                                                  })));

    // presentRouting takes ownership of the raw pointer, so the page is released, not lent.
    presentRouting (page.release(), "AUDIO CONNECTIONS");
}

} // namespace nativeUI
