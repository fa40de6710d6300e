// The two-PC LAN page and the DAW return page over the engine's LAN bridge.
// Connections start and stop only while audio is stopped; the input and
// return patch controls act at once. Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/pages/ConsolePage.h"
#include "ui/pages/PageLabel.h"
#include "ui/text/PopupMenus.h"
#include "ui/widgets/AssignmentBoxes.h"

namespace nativeUI
{
namespace
{
// Each entry's id is the rate in Hz itself, so getSelectedId() can be passed to the bridge without
// a lookup.
std::unique_ptr<juce::ComboBox> makeRateBox()
{
    auto box = std::make_unique<nativeUI::ConsoleComboBox>();

    for (int rate : {44100, 48000, 88200, 96000})
        box->addItem (juce::String (rate) + " Hz", rate);

    // Preselects 48000 Hz; the box is not set from a connection that is already running.
    box->setSelectedId (48000, juce::dontSendNotification);
    return box;
}

std::unique_ptr<juce::Label> makeStatusLabel (const juce::String& text)
{
    auto label = makePageLabel (text);
    // The wanted height travels with the label as a property; no bounds are set here.
    label->getProperties().set ("rowHeight", 120);
    return label;
}

// Limits typing to five digits. That does not prove a valid port, so the callers still pass the
// text through strictPortValue.
std::unique_ptr<juce::TextEditor> makePortField (const juce::String& text)
{
    auto field = std::make_unique<juce::TextEditor>();
    field->setInputRestrictions (5, "0123456789");
    field->setText (text, false);
    return field;
}

// Builds one check box per LAN channel over the bridge's lanInput flags. Both pages use it on the
// same flags with a different prefix, so a port checked on the DAW return page is also checked on
// the two-PC page.
std::unique_ptr<AssignmentBoxes> makeLanInputBoxes (Console& console, const juce::String& prefix)
{
    juce::StringArray names;

    for (int n = 1; n <= LanBridge::numChannels; ++n)
        names.add (prefix + juce::String (n));

    juce::Component::SafePointer<Console> safe (&console);
    return std::make_unique<AssignmentBoxes> (
        names,
        [safe] (int i)
        {
            // Box i is port i + 1. Without a console the box reads as unchecked.
            auto* c = safe.getComponent();
            return c != nullptr && c->getEngine().lanBridge.lanInput[i].load() != 0;
        },
        [safe] (int i, bool on)
        {
            // The flag is a number: 1 takes the port from the LAN, 0 leaves it on USB.
            if (auto* c = safe.getComponent())
                c->getEngine().lanBridge.lanInput[i].store (on ? 1 : 0);
        });
}

// Runs a start or stop only while audio is stopped; otherwise the label says why.
std::function<void()> whileStopped (Console& console, juce::Label* status, const juce::String& refusal,
                                    std::function<juce::String (ConsoleAudioEngine&)> action)
{
    // The returned handler keeps a plain pointer to the status label, so the label must be a row
    // of the same page as the button that gets the handler. The console is held by a safe pointer
    // because the page can outlive it.
    juce::Component::SafePointer<Console> safe (&console);
    return [safe, status, refusal, action]
    {
        auto* c = safe.getComponent();

        if (c == nullptr)
            return;

        auto& engine = c->getEngine();
        // The audio state is tested at the click, not when the page is built. The conditional runs
        // the action only when no callback is registered, so a refused click changes nothing but
        // the label.
        status->setText (engine.isCallbackRegistered() ? refusal : action (engine), juce::dontSendNotification);
    };
}

// An empty error means success. The caller's start call is evaluated as the argument, before this
// body runs, so the status text read here is the one after the start.
juce::String resultOrStatus (ConsoleAudioEngine& engine, const juce::String& error)
{
    return error.isNotEmpty() ? error : engine.lanBridge.statusText();
}

// The LAN page's input boxes and return patch combos. The page owns them; the
// stop's action, a row of the same page, shows the bridge's routes in them again.
struct LanRouteControls
{
    // Must be set before show(), which uses it without a null check.
    AssignmentBoxes* inputs = nullptr;
    // The position in the list is the output number counted from 0, matching the index into
    // returnPatch.
    std::vector<juce::ComboBox*> patches;

    // Brings the controls in line with the bridge. The boxes need only a repaint, since their
    // state comes from the reader callback given in makeLanInputBoxes.
    void show (const LanBridge& bridge) const
    {
        // A patch of -1 selects id 1, LOCAL MIX, and a patch of 4 selects id 6, LAN 5. No
        // notification is sent, so showing a route does not store it again.
        for (size_t o = 0; o < patches.size(); ++o)
            patches[o]->setSelectedId (bridge.returnPatch[o].load() + 2, juce::dontSendNotification);

        inputs->repaint();
    }
};
} // namespace

void Console::showDawReturn()
{
    // A console with a host passes the request on and builds no page of its own.
    if (host != nullptr)
    {
        host->showDawReturn();
        return;
    }

    auto page = std::make_unique<ConsolePage> ("DAW RETURN / VELK LAN ASIO 48",
                                               "Recording continues via LAN MULTITRACK. Return requires the new 48-return ASIO "
                                               "driver. Wired LAN / matching sample rates.");

    page->left.addRow (
        makePageLabel ("Stop mixer audio only while starting/stopping the return receiver. Start Cubase first, then CONNECT RETURN."));

    // Starts from the address stored for the LAN multitrack send, as both concern the recording
    // PC. Edits made here are used for the connection but not written back to the model.
    auto address = makePageField (model().lanRecordAddress, "Recording PC IPv4");
    auto* addressField = address.get();
    page->left.addRow (std::move (address));

    auto port = makePortField ("40450");
    auto* portField = port.get();
    page->left.addRow (std::move (port));

    auto rate = makeRateBox();
    // These plain pointers are taken before the controls move into the page, and the CONNECT
    // handler reads them at the click, so it sees what was last entered.
    auto* rateBox = rate.get();
    page->left.addRow (std::move (rate));

    auto status = makeStatusLabel (engine->lanBridge.statusText());
    auto* statusLabel = status.get();
    page->left.addRow (std::move (status));

    page->left.addRow (makeRowButton ("CONNECT RETURN FROM DAW",
                                      whileStopped (*this, statusLabel, "STOP AUDIO dahulu, connect return, lalu START AUDIO kembali.",
                                                    [addressField, portField, rateBox] (ConsoleAudioEngine& e)
                                                    {
                                                        return resultOrStatus (
                                                            e, e.lanBridge.startReceiving ("0.0.0.0", addressField->getText().trim(),
                                                                                           strictPortValue (portField->getText().trim()),
                                                                                           rateBox->getSelectedId()));
                                                    })));
    // Reading the status changes nothing, so unlike connect and stop it is not held back while
    // audio runs.
    page->left.addRow (makeRowButton ("REFRESH RETURN STATUS",
                                      [safe = juce::Component::SafePointer<Console> (this), statusLabel]
                                      {
                                          if (auto* c = safe.getComponent())
                                              statusLabel->setText (c->getEngine().lanBridge.statusText(), juce::dontSendNotification);
                                      }));

    // Made before the stop button because its action needs a pointer to the boxes. They join the
    // right panel further down, and until then this unique_ptr owns them.
    auto returnBoxes = makeLanInputBoxes (*this, "RETURN ");
    auto* returnBoxesShown = returnBoxes.get();

    page->left.addRow (makeRowButton ("STOP RETURN / RESTORE USB INPUTS", whileStopped (*this, statusLabel, "STOP AUDIO dahulu.",
                                                                                        [returnBoxesShown] (ConsoleAudioEngine& e)
                                                                                        {
                                                                                            e.lanBridge.stopReceiving();
                                                                                            // The boxes show the cleared flags.
                                                                                            returnBoxesShown->repaint();
                                                                                            // A fixed message replaces the bridge's own status
                                                                                            // text here.
                                                                                            return juce::String (
                                                                                                "Return OFF; input bank kembali USB");
                                                                                        })));

    page->right.addRow (makePageLabel ("Select input ports to replace USB with DAW RETURN. Unchecked = USB. Patch these ports to "
                                       "mixer channels using INPUT. Disconnected selected return = silence."));
    page->right.addRow (std::move (returnBoxes));
    page->right.addRow (makePageLabel ("Example: Cubase Stereo Out -> RETURN 47/48; select 47/48 here, then mixer channel INPUT "
                                       "47/48. LAN recording sends raw USB before this replacement."));

    presentRouting (page.release(), "DAW AUDIO RETURN");
}

void Console::showLanBridge()
{
    // Handled by the host when there is one, as in showDawReturn.
    if (host != nullptr)
    {
        host->showLanBridge();
        return;
    }

    auto page = std::make_unique<ConsolePage> ("TWO-PC LAN / 48 IN + 48 OUT",
                                               "Experimental / trusted wired LAN. STOP AUDIO before START/STOP connections. Same "
                                               "sample rate on both PCs.");

    page->left.addRow (makePageLabel ("INDEPENDENT: PC1 TX raw USB; PC2 RX. Return: PC2 TX processed outputs; PC1 RX."));
    page->left.addRow (makePageLabel ("Conservative buffer ~43 ms + packet/device buffering; not for latency-critical monitoring yet."));

    auto local = makePageField ("0.0.0.0", "Local IPv4 / 0.0.0.0 automatic");
    auto* localField = local.get();
    page->left.addRow (std::move (local));

    auto peer = makePageField ({}, "Other PC IPv4 (not this PC)");
    auto* peerField = peer.get();
    page->left.addRow (std::move (peer));

    // A general page field without the digit filter of makePortField; strictPortValue handles the
    // text when a start is pressed.
    auto port = makePageField ("40449", "Control port at sender");
    auto* portField = port.get();
    page->left.addRow (std::move (port));

    auto rate = makeRateBox();
    auto* rateBox = rate.get();
    page->left.addRow (std::move (rate));

    // The ids carry the choice: the start action passes on whether id 2 is selected, so 1 means
    // raw USB and 2 the processed outputs.
    auto source = std::make_unique<nativeUI::ConsoleComboBox>();
    source->addItem ("TX RAW USB 1-48 (PC 1)", 1);
    source->addItem ("TX PROCESSED PATCH OUTPUT 1-48 (PC 2)", 2);
    source->setSelectedId (1, juce::dontSendNotification);
    auto* sourceBox = source.get();
    page->left.addRow (std::move (source));

    auto status = makeStatusLabel (engine->lanBridge.statusText());
    auto* statusLabel = status.get();
    page->left.addRow (std::move (status));

    // Both sides share one action; the flag says which half starts.
    auto start = [this, localField, peerField, portField, rateBox, sourceBox, statusLabel] (bool sending)
    {
        // The inner closure copies the field pointers and the flag. It must not refer to the start
        // lambda, a local that is gone by the time a button is clicked.
        return whileStopped (*this, statusLabel, "STOP AUDIO first; routing/config changes are explicit.",
                             [=] (ConsoleAudioEngine& e)
                             {
                                 // The fields are read at the click, after whileStopped has let
                                 // the action through.
                                 const auto localText = localField->getText().trim();
                                 const auto peerText = peerField->getText().trim();
                                 const int controlPort = strictPortValue (portField->getText().trim());
                                 const int sampleRate = rateBox->getSelectedId();

                                 // The source choice matters to the sending half alone; receiving
                                 // takes the same addresses, port and rate without it.
                                 return resultOrStatus (e, sending
                                                               ? e.lanBridge.startSending (localText, peerText, controlPort, sampleRate,
                                                                                           sourceBox->getSelectedId() == 2)
                                                               : e.lanBridge.startReceiving (localText, peerText, controlPort, sampleRate));
                             });
    };

    page->left.addRow (makeRowButton ("START TX / WAIT FOR PC 2", start (true)));
    page->left.addRow (makeRowButton ("START RX / CONNECT TO SENDER", start (false)));

    // The route controls are made here so that the stop can show the routes it cleared.
    auto inputBoxes = makeLanInputBoxes (*this, "LAN IN ");
    // Shared because std::function copies its closure: copies of the stop handler then refer to
    // one set of controls. It holds plain pointers and owns none of the controls.
    auto routes = std::make_shared<LanRouteControls>();
    routes->inputs = inputBoxes.get();
    // Owns the combos until they become rows at the end. The stop button on the left needs their
    // addresses earlier, and moving a unique_ptr does not move the combo it points to.
    std::vector<std::unique_ptr<juce::ComboBox>> patches;
    juce::Component::SafePointer<Console> safe (this);

    for (int o = 0; o < LanBridge::numChannels; ++o)
    {
        auto patch = std::make_unique<nativeUI::ConsoleComboBox>();
        const juce::String prefix = "LOCAL OUT " + juce::String (o + 1);
        // Id 1 keeps the local mix and LAN channel m has id m + 1; subtracting 2 gives the stored
        // patch, -1 for off or the channel counted from 0. Choosing LAN 1 has id 2 and stores 0.
        patch->addItem (prefix + ": LOCAL MIX (LAN OFF)", 1);

        for (int m = 1; m <= LanBridge::numChannels; ++m)
            patch->addItem (prefix + " <- LAN " + juce::String (m), m + 1);

        // The handler belongs to the combo it points to, so that pointer is valid whenever it
        // runs. The output number o is copied, as the loop variable moves on.
        patch->onChange = [safe, o, box = patch.get()]
        {
            if (auto* c = safe.getComponent())
                c->getEngine().lanBridge.returnPatch[o].store (box->getSelectedId() - 2);
        };
        routes->patches.push_back (patch.get());
        patches.push_back (std::move (patch));
    }

    // Fills the combos with the routes now in force before the page appears; until this call they
    // have no selection.
    routes->show (engine->lanBridge);

    page->left.addRow (makeRowButton ("STOP LAN + CLEAR LAN ROUTES", whileStopped (*this, statusLabel, "STOP AUDIO first",
                                                                                   [routes] (ConsoleAudioEngine& e)
                                                                                   {
                                                                                       // Both directions are stopped whichever one was
                                                                                       // started. The controls are refreshed afterwards, so
                                                                                       // they show the routes as the bridge holds them
                                                                                       // after the stop.
                                                                                       e.lanBridge.stopSending();
                                                                                       e.lanBridge.stopReceiving();
                                                                                       routes->show (e.lanBridge);
                                                                                       return e.lanBridge.statusText();
                                                                                   })));
    page->left.addRow (makeRowButton ("REFRESH CONNECTION STATUS",
                                      [safe = juce::Component::SafePointer<Console> (this), statusLabel]
                                      {
                                          // Only reads the bridge, so it works while audio is
                                          // running too.
                                          if (auto* c = safe.getComponent())
                                              statusLabel->setText (c->getEngine().lanBridge.statusText(), juce::dontSendNotification);
                                      }));

    page->right.addRow (makePageLabel (
        "INPUT BANK: checked port uses LAN instead of USB. Existing channel input selection still chooses port 1-48. Default USB."));
    page->right.addRow (std::move (inputBoxes));
    page->right.addRow (makePageLabel ("RETURN PATCH replaces selected LOCAL physical output, not adds. OFF by default. PC 1: choose "
                                       "only WING outputs reserved for PC 2."));

    // Rows are added in output order. The moved-from vector entries are left empty, while the
    // pointers in routes stay valid because the page now owns the combos.
    for (auto& patch : patches)
        page->right.addRow (std::move (patch));

    // Ownership passes to presentRouting with the raw pointer.
    presentRouting (page.release(), "TWO-PC LAN / explicit runtime routing");
}

} // namespace nativeUI
