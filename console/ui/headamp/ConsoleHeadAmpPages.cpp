// The head-amp pages: HEADAMP (networked consoles), HEADAMP MIDI (one stage
// box), S16 + DL32 (two ports) and the HA / +48V ownership page. Configuring
// never writes a gain or phantom value. Message thread.

#include "ui/console/Console.h"
#include "ui/pages/PageLabel.h"

#include "ui/text/Dialogs.h"
#include "ui/text/PopupMenus.h"
#include "ui/widgets/RoutePanel.h"

namespace nativeUI
{

namespace
{
// Sizes shared by the pages here. The ownership page takes the width but its own height of 360,
// and the two-port page sets 850 x 620 itself.
constexpr int pageWidth = 760;
constexpr int pageHeight = 600;

// Controls side by side, sharing the row's width; the row owns them.
class PageRow final : public juce::Component
{
public:
    // Takes a non-null component and keeps it in owned, which deletes it with the row. The typed
    // reference is taken before release() empties the pointer, and it stays valid for as long as
    // the row lives.
    template <typename ComponentType> ComponentType& add (std::unique_ptr<ComponentType> c)
    {
        auto& ref = *c;
        addAndMakeVisible (ref);
        owned.add (c.release());
        return ref;
    }

    void resized() override
    {
        const int n = getNumChildComponents();
        auto area = getLocalBounds();

        // Each child gets the remaining width divided by the children still to place, so rounding
        // leftovers end up at the right instead of as a gap. With 100 px and three children the
        // slices are 33, 33 and 34. With no children the loop never runs, so nothing divides by
        // zero.
        for (int k = 0; k < n; ++k)
            getChildComponent (k)->setBounds (area.removeFromLeft (area.getWidth() / (n - k)).reduced (2, 0));
    }

private:
    juce::OwnedArray<juce::Component> owned;
};

// The ownership page's field: what the console has now. A lease expires on
// the tick while the page stays open, so the field follows it. Message thread.
class LeaseOwnerField final : public juce::TextEditor, private juce::Timer
{
public:
    // The first refresh comes before the timer starts, so the field has its text when the page
    // appears and not 200 ms later.
    explicit LeaseOwnerField (juce::Component::SafePointer<Console> c) : console (c)
    {
        setReadOnly (true);
        refresh();
        startTimer (200);
    }

    // Turns the lease into one of three texts. Inactive is tested first, then expired, so the
    // grant code shows only for a lease that is active and still running. The buttons on the page
    // call this too, to show a change without waiting for the tick.
    void refresh()
    {
        if (console == nullptr)
            return;

        const auto& lease = console->headAmp().getLease();
        const auto text = !lease.isActive() ? juce::String ("PC 1 controls HA")
                                            : (lease.isExpired() ? juce::String ("PC 2 DISCONNECTED / HA LOCKED") : lease.getGrantCode());

        // Most ticks find the same text and leave the editor alone. The false keeps the update
        // from sending a text-change message.
        if (getText() != text)
            setText (text, false);
    }

private:
    void timerCallback() override { refresh(); }

    juce::Component::SafePointer<Console> console;
};

// The text serves as both caption and row name. The handler may be empty: the head-amp page does
// this for buttons whose handlers are set further down, once the helpers they capture exist.
juce::TextButton& addButton (RoutePanel& panel, const juce::String& text, std::function<void()> onClick)
{
    auto& b = panel.addRow (std::make_unique<juce::TextButton> (text), text);
    b.onClick = std::move (onClick);
    return b;
}

// The 0.6 lets long status lines squeeze to 60 percent of their normal width before they are cut
// short.
juce::Label& addLabel (RoutePanel& panel, const juce::String& name, const juce::String& text, int height = 64)
{
    auto& l = panel.addRow (std::make_unique<juce::Label> (name, text), name, height);
    l.setJustificationType (juce::Justification::centredLeft);
    l.setMinimumHorizontalScale (0.6f);
    return l;
}

// The whole status as one line of JSON. The phantom question stores it and compares it again on
// the answer, so a difference in any status field counts as a different set-up.
juce::String statusText (NativeHeadAmp& amp)
{
    return juce::JSON::toString (amp.status(), true);
}

// These ids must stay in step with the protocols list in showMidiHeadAmp, which relies on a
// protocol that passes here being found there.
bool isStageboxProtocol (const juce::String& p)
{
    return p == "dl16-midi" || p == "dl48-midi" || p == "dl32-usb17-midi";
}

// Item ids run from firstId in list order. An id of 0 means no selection in a ComboBox, so firstId
// must be at least 1. Boxes with a fixed first entry use 2. selectDevice and deviceAt need the
// same firstId and the same list.
void fillDevices (juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& devices, int firstId)
{
    for (int k = 0; k < devices.size(); ++k)
        box.addItem (devices[k].name, firstId + k);
}

// With an empty or unknown identifier the box keeps its current selection, so callers that want a
// fallback entry select it beforehand. The choice is made silently, so onChange does not run.
void selectDevice (juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& devices, int firstId, const juce::String& identifier)
{
    for (int k = 0; k < devices.size(); ++k)
        if (identifier.isNotEmpty() && devices[k].identifier == identifier)
            box.setSelectedId (firstId + k, juce::dontSendNotification);
}

// Reverses fillDevices. With firstId 2, id 4 gives devices[2], while id 1 (the fixed entry) gives
// -1 and so an empty string. No selection also ends up empty, which callers read as no device.
juce::String deviceAt (const juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& devices, int firstId)
{
    const int k = box.getSelectedId() - firstId;
    return juce::isPositiveAndBelow (k, devices.size()) ? devices[k].identifier : juce::String();
}
} // namespace

// Builds the page from the amp's current status. The handlers hold references to controls in the
// panel, so they may run only while it lives; anything that runs later, such as the timer or the
// dialog answer, must use safe pointers or copied values.
void Console::showHeadAmp()
{
    auto& amp = headAmp();
    const auto status = amp.status();
    auto* panel = new RoutePanel();
    panel->setSize (pageWidth, pageHeight);
    auto& p = *panel;

    addButton (p, "HA / +48V OWNER: PC 1 / PC 2", postedCall (*this, &Console::showHaOwnership));
    addButton (p, "USB MIDI / S16 + DL32 / TX + OPTIONAL RX", postedCall (*this, &Console::showMidiHeadAmp));

    auto& type = p.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), "type");
    type.addItemList ({"m32", "wing", "mr18", "xr18"}, 1);
    const auto protocol = status["protocol"].toString();
    // The status may hold a stage box protocol set on the MIDI page. The box then shows m32, which
    // differs from the status, so configured() is false and gain and phantom are refused until
    // CONFIGURE TX is pressed.
    type.setText (protocol == "wing" || protocol == "mr18" || protocol == "xr18" ? protocol : juce::String ("m32"),
                  juce::dontSendNotification);

    auto& hostField = p.addRow (std::make_unique<juce::TextEditor>(), "host");
    hostField.setTextToShowWhenEmpty ("Console IP address", juce::Colours::grey);
    hostField.setText (status["host"].toString(), false);

    auto& bank = p.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), "bank");
    bank.addItemList ({"LCL", "A", "B", "C", "USB"}, 1);
    const auto aes50 = status["aes50"].toString();
    bank.setText (juce::StringArray ({"LCL", "A", "B", "C", "USB"}).contains (aes50) ? aes50 : juce::String ("A"),
                  juce::dontSendNotification);

    auto& source = p.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), "source");
    const int selected = model().selectedStrip;
    // Strips count from 0 and sources from 1, so strip 4 starts at source 5. A selected strip that
    // is not an input starts at source 1.
    const int initialSource = juce::isPositiveAndBelow (selected, StripIds::numInputs) ? selected + 1 : 1;

    auto& info = addLabel (p, "info", "HA follows physical USB source number, not WING channel number. Connect changes NO gain / phantom.");
    auto& test = addButton (p, "TEST WING LOCAL / AES - READ GAIN +48V", {});
    auto& configureButton = addButton (p, "CONFIGURE TX", {});

    auto& trim = p.addRow (std::make_unique<juce::Slider> (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxRight), "TRIM", 90);
    trim.setRange (-12.0, 60.0, 0.5);
    // The knob starts at 0 whatever was sent before; it does not show the current gain. Turning it
    // is what sends.
    trim.setValue (0.0, juce::dontSendNotification);

    auto& phantomRow = p.addRow (std::make_unique<PageRow>(), "phantom");
    auto* phantomOn = &phantomRow.add (std::make_unique<juce::TextButton> ("+48V ON (confirm)"));
    auto* phantomOff = &phantomRow.add (std::make_unique<juce::TextButton> ("+48V OFF (confirm)"));

    juce::Component::SafePointer<Console> safe (this);

    // True only if type, address and bank on the page all equal what the amp is running with. This
    // stops a gain or phantom write from going to the old target after someone has edited a field
    // without pressing CONFIGURE TX.
    const auto configured = [&type, &hostField, &bank, safe]
    {
        if (safe == nullptr)
            return false;

        const auto s = safe->headAmp().status();
        return type.getText() == s["protocol"].toString() && hostField.getText().trim() == s["host"].toString() &&
               bank.getText() == s["aes50"].toString();
    };

    // The one-based source number, with no selection counted as 1. The amp calls take a zero-based
    // input, so callers subtract one.
    const auto sourceNumber = [&source] { return juce::jmax (1, source.getSelectedId()); };

    // Fits bank, gain range and source list to the chosen type. The order matters: the bank is
    // corrected first because the source count depends on it.
    auto changed = [&type, &bank, &source, &trim, &test, &info]
    {
        const auto t = type.getText();
        const bool xr = t == "xr18" || t == "mr18";
        const bool m32 = t == "m32";

        // Ids 2 to 5 are A, B, C and USB. The xr18 and mr18 keep only LCL, m32 loses C and USB
        // (ids 4 and 5), and wing keeps them all.
        for (int id = 2; id <= 5; ++id)
            bank.setItemEnabled (id, !xr && !(m32 && id >= 4));

        // Disabling an item does not deselect it, so a bank that the new type lacks is moved to
        // LCL here. It is silent because bank.onChange would run this same function again.
        if (xr || (m32 && (bank.getText() == "C" || bank.getText() == "USB")))
            bank.setSelectedId (1, juce::dontSendNotification);

        const bool wing = t == "wing";
        trim.setRange (wing ? -3.0 : -12.0, wing ? 45.5 : 60.0, 0.5);
        test.setEnabled (wing);

        // For example, wing on LCL gives 24 sources, m32 on LCL gives 32, and either of them on A
        // gives 48.
        const int count = xr ? 16 : (bank.getText() != "LCL" ? 48 : (wing ? 24 : 32));
        // Read before clear(), which drops the selection. On the first run the list is still
        // empty, so the number comes from the "initial" property. Later the user's choice is kept
        // within the new count: source 40 on A becomes 32 when m32 goes to LCL.
        const int previous = source.getSelectedId() > 0 ? source.getSelectedId() : (int)source.getProperties()["initial"];
        source.clear (juce::dontSendNotification);

        for (int n = 1; n <= count; ++n)
            source.addItem ("HA source " + juce::String (n), n);

        source.setSelectedId (juce::jlimit (1, count, previous), juce::dontSendNotification);

        info.setText (m32 ? "M32 / LAN OSC UDP 10023. LOCAL 1-32, AES50 A/B 1-48. Fixed source numbering; no automatic USB patch lookup or "
                            "readback. CONNECT does not change gain / +48V."
                          : "Select console IP and physical HA bank. Connect changes NO gain / phantom.",
                      juce::dontSendNotification);
    };

    // Must be set before changed() is called below, as that call reads it to pick the first
    // source. Without the direct call the source list would stay empty until the type or bank is
    // altered.
    source.getProperties().set ("initial", initialSource);
    type.onChange = changed;
    bank.onChange = changed;
    changed();
    // Replaces the text that changed() has just written, so the page opens with the general note.
    info.setText ("HA follows physical USB source number, not WING channel number. Connect changes NO gain / phantom.",
                  juce::dontSendNotification);

    configureButton.onClick = [safe, &type, &hostField, &bank, &info]
    {
        if (safe == nullptr)
            return;

        auto& amp = safe->headAmp();

        // On refusal the handler leaves here, before the recall, the model's gains and targets and
        // the head-amp state are touched.
        if (!amp.configure (type.getText(), hostField.getText(), bank.getText()))
        {
            info.setText ("Invalid configuration", juce::dontSendNotification);
            return;
        }

        // Gains and targets in the model belong to the previous set-up. They are cleared together,
        // after any recall is cancelled, so that old values are not carried over to the new one.
        safe->cancelHeadAmpRecall();
        auto& m = safe->model();
        m.headAmpGain.fill (0.0f);

        for (auto& t : m.headAmpTarget)
            t = {};

        safe->resetHeadAmpState();

        // The amp may end up on LCL while the box shows another bank. The box follows it, because
        // configured() would otherwise find a difference and refuse the writes.
        if (amp.getBank() == "LCL")
            bank.setSelectedId (1, juce::dontSendNotification);

        info.setText ("UDP TX ready / HA follows USB / no hardware acknowledgement", juce::dontSendNotification);
    };

    test.onClick = [safe, configured, sourceNumber, &info]
    {
        if (safe == nullptr)
            return;

        if (!configured())
        {
            info.setText ("CONFIGURE TX first with the selected IP / bank", juce::dontSendNotification);
            return;
        }

        if (!safe->headAmp().testWing (sourceNumber() - 1))
        {
            info.setText ("Select WING and a valid physical HA source", juce::dontSendNotification);
            return;
        }

        info.setText ("Waiting for WING reply (read only)...", juce::dontSendNotification);
        // The page can be closed during the 1200 ms wait. A plain reference to the label would
        // then dangle, so the callback checks both console and label before it writes.
        juce::Component::SafePointer<juce::Label> safeInfo (&info);

        juce::Timer::callAfterDelay (1200,
                                     [safe, safeInfo]
                                     {
                                         if (safe != nullptr && safeInfo != nullptr)
                                             safeInfo->setText (safe->headAmp().wingReplyText(), juce::dontSendNotification);
                                     });
    };

    // A direct write to one physical input: the per-input state stays as it is.
    trim.onValueChange = [safe, configured, sourceNumber, &trim, &bank, &type, &info]
    {
        if (safe == nullptr)
            return;

        // Comes before the configured() check, so even a turn of the knob that is refused stops a
        // running recall.
        safe->cancelHeadAmpRecall();

        if (!configured())
        {
            info.setText ("CONFIGURE TX with the current settings first", juce::dontSendNotification);
            return;
        }

        const int n = sourceNumber();
        // The same limit as the source list: WING LCL ends at source 24.
        const bool refused = type.getText() == "wing" && bank.getText() == "LCL" && n > 24;
        // The last two flags choose what is written: gain here, phantom in askPhantom. The phantom
        // argument is therefore just a filler in this call, as the 0.0f gain is in the other.
        const bool sent = !refused && safe->headAmp().setHeadAmp (n - 1, (float)trim.getValue(), false, true, false);
        info.setText (sent ? "Gain TX sent (readback unavailable)" : "Gain TX rejected; check protocol/source/range",
                      juce::dontSendNotification);
    };

    // Asks first and sends on the answer. The dialog's handler captures no page controls, only
    // copied values and the safe console pointer, so it can still run after the page has closed.
    auto askPhantom = [safe, configured, sourceNumber] (bool on)
    {
        if (safe == nullptr)
            return;

        safe->cancelHeadAmpRecall();

        if (!configured())
        {
            showSessionAlert ("CONFIGURE TX with the current settings first.");
            return;
        }

        auto& amp = safe->headAmp();
        const int input = sourceNumber() - 1;
        // Status and target label are recorded at the moment of asking. The set-up can change
        // while the dialog is open, and YES must apply only to the input named in the question.
        const auto status = statusText (amp);
        const auto label = amp.target (input);
        const auto text = juce::String (on ? "Enable" : "Disable") + " +48V on hardware input " + juce::String (input + 1) +
                          "? Verify connected equipment.";

        Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Phantom power", text, {"YES", "NO"}},
                       [safe, input, on, status, label] (int result)
                       {
                           if (result != 1 || safe == nullptr)
                               return;

                           auto& amp = safe->headAmp();

                           // Another head amp or set-up than the one asked about: drop it.
                           if (label.isEmpty() || amp.target (input) != label || statusText (amp) != status)
                               return;

                           // Input is zero-based here, so >= 24 is the same limit as n > 24 for
                           // the gain. It reads the amp instead of the page, whose controls may be
                           // gone by now.
                           const bool refused =
                               amp.getProtocol() == "wing" && !amp.isMidiStagebox() && amp.getBank() == "LCL" && input >= 24;

                           // The console notes the new phantom state only after the amp has
                           // accepted the write; a refused or failed one leaves the noted state
                           // alone.
                           if (!refused && amp.setHeadAmp (input, 0.0f, on, false, true))
                               safe->noteHeadAmpPhantom (label, on);
                           else
                               showSessionAlert ("Phantom TX rejected.");
                       });
    };

    phantomOn->onClick = [askPhantom] { askPhantom (true); };
    phantomOff->onClick = [askPhantom] { askPhantom (false); };

    presentRouting (panel, "HEADAMP / M32 - WING - MR18 - XR18 / GAIN +48V");
}

// The selections live in the console's page choices, not in the panel, so they survive closing the
// page. REFRESH MIDI PORTS depends on this: it opens the page again with newly read port lists and
// the same choices.
void Console::showMidiHeadAmp()
{
    auto& amp = headAmp();
    auto& choices = headAmpPageChoices();
    auto& devices = amp.getMidiDevices();
    // The handlers copy these lists, so an item id keeps pointing to the same device even if ports
    // come or go while the page is open.
    const auto outputs = devices.getOutputs();
    const auto inputs = devices.getInputs();

    // Only the first opening adopts the port and protocol of a running stage box connection. Later
    // openings keep what the user picked, connected or not.
    if (!choices.midiPageOpened)
    {
        choices.midiPageOpened = true;
        const auto status = amp.status();

        if (amp.isMidiStagebox())
        {
            choices.midiOutput = status["host"].toString();
            choices.midiProtocol = amp.getMidiProtocol();
        }
    }

    // An empty or unknown protocol becomes the first entry, so the indexOf below finds a match and
    // the box has a selection.
    if (!isStageboxProtocol (choices.midiProtocol))
        choices.midiProtocol = "dl16-midi";

    auto* panel = new RoutePanel();
    panel->setSize (pageWidth, pageHeight);
    auto& p = *panel;

    auto& outputBox = p.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), "output");
    fillDevices (outputBox, outputs, 1);
    selectDevice (outputBox, outputs, 1, choices.midiOutput);
    // A saved port that is not in the list stays in the choices and is reported as unavailable; no
    // other port is picked in its place.
    outputBox.setTextWhenNothingSelected (choices.midiOutput.isNotEmpty() ? "SAVED MIDI DEVICE NOT AVAILABLE" : "SELECT MIDI OUTPUT");

    const juce::StringArray protocols{"dl16-midi", "dl48-midi", "dl32-usb17-midi"};
    auto& boxType = p.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), "stagebox");
    // The captions must be in the same order as protocols, since the item id is the list index
    // plus one: "dl32-usb17-midi" is index 2 and id 3.
    boxType.addItemList (
        {"S16 / DL16 / 16 HA / MIDI CH 1", "DL32 + DL16 / 48 HA / Pro Micro dual TX", "DL32 DIRECT DIN / USB 17-48 / S16 HA disabled"}, 1);
    boxType.setSelectedId (protocols.indexOf (choices.midiProtocol) + 1, juce::dontSendNotification);

    auto& info = addLabel (p, "info", {});
    juce::Component::SafePointer<Console> safe (this);

    // Compares the choices with the running connection. It reports MIDI TX as configured only if a
    // stage box is active, port and protocol both match and the amp says it is connected. Changing
    // either box can thus turn the text back to "Selection only".
    auto refreshInfo = [safe, &info]
    {
        if (safe == nullptr)
            return;

        auto& amp = safe->headAmp();
        const auto& c = safe->headAmpPageChoices();
        const auto status = amp.status();
        const bool ready = amp.isMidiStagebox() && status["host"].toString() == c.midiOutput && amp.getMidiProtocol() == c.midiProtocol &&
                           (bool)status["connected"];

        juce::String text = ready ? "MIDI TX configured. " : "Selection only: press CONNECT MIDI. ";

        if (c.midiProtocol == "dl32-usb17-midi")
            text << "DIRECT DIN -> DL32 IN. USB 17-32: MIDI CH1; USB 33-48: MIDI CH2. USB 1-16 HA disabled";
        else if (c.midiProtocol == "dl48-midi")
            text << "USB 1-32: TXO / DL32; USB 33-48: D5 / DL16";
        else
            text << "USB 1-16: TXO / DL16";

        info.setText (text + ". TX only; no hardware readback.", juce::dontSendNotification);
    };

    refreshInfo();

    outputBox.onChange = [safe, &outputBox, outputs, refreshInfo]
    {
        if (safe == nullptr)
            return;

        // Picking a port only records it. The port is opened by the connect buttons.
        safe->headAmpPageChoices().midiOutput = deviceAt (outputBox, outputs, 1);
        refreshInfo();
    };

    boxType.onChange = [safe, &boxType, protocols, refreshInfo]
    {
        if (safe == nullptr || boxType.getSelectedId() < 1)
            return;

        safe->headAmpPageChoices().midiProtocol = protocols[boxType.getSelectedId() - 1];
        refreshInfo();
    };

    // Id 2 gives protocols[1], "dl48-midi". No selection falls back to the first entry.
    auto chosenProtocol = [&boxType, protocols] { return protocols[juce::jmax (0, boxType.getSelectedId() - 1)]; };

    addButton (
        p, "CONNECT MIDI / NO AUTOMATIC HA WRITE",
        [safe, &outputBox, outputs, chosenProtocol, &info]
        {
            if (safe == nullptr)
                return;

            const auto output = deviceAt (outputBox, outputs, 1);

            if (output.isEmpty())
            {
                info.setText ("Perangkat MIDI belum dipilih / tidak tersedia. Tidak beralih ke port lain.", juce::dontSendNotification);
                return;
            }

            auto& c = safe->headAmpPageChoices();
            // The choices are stored before the port is opened, so a failed attempt keeps the
            // selection. The head-amp state is reset in both cases too.
            c.midiOutput = output;
            c.midiProtocol = chosenProtocol();
            safe->cancelHeadAmpRecall();
            const bool ok = safe->headAmp().configure (c.midiProtocol, output, "USB");
            safe->resetHeadAmpState();
            info.setText (ok ? "MIDI TX ready. Gunakan knob HA / +48V channel. Nilai target, bukan readback." : "Port MIDI gagal dibuka",
                          juce::dontSendNotification);
        });

    auto& inputBox = p.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), "input");
    inputBox.addItem ("MIDI INPUT OFF / TX only", 1);
    fillDevices (inputBox, inputs, 2);
    // Set before selectDevice, which replaces it only if the amp's current reply input is in the
    // list.
    inputBox.setSelectedId (1, juce::dontSendNotification);
    selectDevice (inputBox, inputs, 2, amp.getReplyInputId());

    addButton (
        p, "CONNECT MIDI INPUT / stagebox OUT -> interface IN",
        [safe, &outputBox, &inputBox, outputs, inputs, chosenProtocol, &info]
        {
            if (safe == nullptr)
                return;

            auto& amp = safe->headAmp();
            const auto input = deviceAt (inputBox, inputs, 2);

            // Turning RX off needs no output and leaves the TX connection as it is.
            if (input.isEmpty())
            {
                amp.openMidiInput ({});
                info.setText ("RX OFF", juce::dontSendNotification);
                return;
            }

            const auto output = deviceAt (outputBox, outputs, 1);

            if (output.isEmpty())
            {
                info.setText ("Select an available MIDI OUTPUT first.", juce::dontSendNotification);
                return;
            }

            const auto protocol = chosenProtocol();

            // TX is configured again only when the running connection differs from the selection.
            // If it matches, only the input is opened and the head-amp state is kept, where a new
            // configure would be followed by a reset.
            if (!(amp.isMidiStagebox() && amp.getMidiProtocol() == protocol && amp.status()["host"].toString() == output &&
                  (bool)amp.status()["connected"]))
            {
                safe->cancelHeadAmpRecall();

                if (!amp.configure (protocol, output, "USB"))
                {
                    info.setText ("Cannot open TX: check HA ownership, device and other MIDI applications.", juce::dontSendNotification);
                    return;
                }

                // Reached only after TX has opened, so a failure above leaves the stored choices
                // and the head-amp state unchanged.
                auto& c = safe->headAmpPageChoices();
                c.midiOutput = output;
                c.midiProtocol = protocol;
                safe->resetHeadAmpState();
            }

            // The input is opened inside this expression. If that fails, the TX connection made or
            // found above stays up.
            info.setText (amp.openMidiInput (input) ? "TX ready / RX listening. Turn S16 gain to test incoming CC; no initial query."
                                                    : "TX ready, RX port failed to open. Check other MIDI applications / Generic MIDI "
                                                      "input; use X-Touch for controller and MIDIIN2 for HA.",
                          juce::dontSendNotification);
        });

    addButton (p, "REFRESH MIDI PORTS", postedCall (*this, &Console::showMidiHeadAmp));
    addButton (p, "S16 + DL32 / 48 HA / TWO MIDI PORTS", postedCall (*this, &Console::showCascadeHeadAmp));

    presentRouting (panel, "HEADAMP MIDI / TX + OPTIONAL RX");
}

// Presets the four boxes from the amp's stored configuration and makes both connections in a
// single step, so the two ports can be checked against each other first.
void Console::showCascadeHeadAmp()
{
    auto& amp = headAmp();
    auto& devices = amp.getMidiDevices();
    const auto outputs = devices.getOutputs();
    const auto inputs = devices.getInputs();
    const auto config = amp.getConfig();

    auto* panel = new RoutePanel();
    panel->setSize (850, 620);
    auto& p = *panel;

    // Id 1 is the fixed "none" entry and devices start at 2, so the connect handler must read the
    // boxes with firstId 2. A preset port that is not in the list leaves the box on id 1.
    auto portBox = [] (bool output, const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& preset)
    {
        auto box = std::make_unique<nativeUI::ConsoleComboBox>();
        box->addItem (output ? "SELECT OUTPUT" : "RX OFF", 1);
        fillDevices (*box, list, 2);
        box->setSelectedId (1, juce::dontSendNotification);
        selectDevice (*box, list, 2, preset);
        return box;
    };

    addLabel (p, "s16Caption", "S16: USB INPUT 1-16 / MIDI CH 1", 42);
    auto& s16Row = p.addRow (std::make_unique<PageRow>(), "s16Ports");
    auto s16Tx = portBox (true, outputs, config["host"].toString());
    auto s16Rx = portBox (false, inputs, config["midiInput"].toString());
    addLabel (p, "dl32Caption", "DL32: USB INPUT 17-48 / MIDI CH 1-2 / separate MIDI interface", 42);
    auto& dl32Row = p.addRow (std::make_unique<PageRow>(), "dl32Ports");
    auto dl32Tx = portBox (true, outputs, config["dl32Host"].toString());
    auto dl32Rx = portBox (false, inputs, config["dl32Input"].toString());
    auto& info = addLabel (p, "info", "Two independent DIN paths. RX requires each stagebox MIDI OUT. No initial state query.");

    // add() hands each box to its row and returns a reference. The raw pointers kept here are for
    // the connect handler and stay valid as long as the rows do.
    auto* s16TxBox = &s16Row.add (std::move (s16Tx));
    auto* s16RxBox = &s16Row.add (std::move (s16Rx));
    auto* dl32TxBox = &dl32Row.add (std::move (dl32Tx));
    auto* dl32RxBox = &dl32Row.add (std::move (dl32Rx));

    juce::Component::SafePointer<Console> safe (this);

    addButton (p, "CONNECT S16 + DL32 / NO GAIN OR PHANTOM WRITE",
               [safe, s16TxBox, s16RxBox, dl32TxBox, dl32RxBox, outputs, inputs, &info]
               {
                   if (safe == nullptr)
                       return;

                   const auto s16Out = deviceAt (*s16TxBox, outputs, 2), dl32Out = deviceAt (*dl32TxBox, outputs, 2);
                   const auto s16In = deviceAt (*s16RxBox, inputs, 2), dl32In = deviceAt (*dl32RxBox, inputs, 2);

                   // Both outputs are required and must differ. Inputs are optional: two set to RX
                   // OFF are both empty and pass thanks to the isNotEmpty test, while the same
                   // real port chosen twice is refused.
                   if (s16Out.isEmpty() || dl32Out.isEmpty() || s16Out == dl32Out || (s16In.isNotEmpty() && s16In == dl32In))
                   {
                       info.setText ("Select DIFFERENT TX ports and different RX ports for the two stageboxes.",
                                     juce::dontSendNotification);
                       return;
                   }

                   safe->cancelHeadAmpRecall();
                   auto& amp = safe->headAmp();
                   const bool ok = amp.configureDual (s16Out, s16In, dl32Out, dl32In);
                   // Reset even when the call reports failure, because one of the two paths may
                   // have been connected.
                   safe->resetHeadAmpState();

                   // Read after connecting, so the line shows the result for each of the four
                   // ports and a partial connection can be traced to the port that is off.
                   const auto s = amp.status();
                   auto state = [&s] (const char* key) { return juce::String ((bool)s[key] ? "ON" : "OFF"); };
                   info.setText (juce::String (ok ? "CONNECTED" : "PARTIAL / CHECK PORTS") + " | S16 TX " + state ("connected") + " RX " +
                                     state ("s16Rx") + " | DL32 TX " + state ("dl32Connected") + " RX " + state ("dl32Rx"),
                                 juce::dontSendNotification);
               });

    presentRouting (panel, "HEADAMP / S16 + DL32 / 48 HA / TWO MIDI PORTS");
}

// A console that has a host opens the host's page instead, so the lease shown and changed is the
// host's and not its own.
void Console::showHaOwnership()
{
    if (host != nullptr)
    {
        host->showHaOwnership();
        return;
    }

    auto* panel = new RoutePanel();
    panel->setSize (pageWidth, 360);
    auto& p = *panel;

    addLabel (p, "info",
              "Default PC 1. Transfer does NOT change gain/+48V. PC 2 requires remote PIN + grant code. Lost lease locks HA until explicit "
              "re-grant/takeover.");

    juce::Component::SafePointer<Console> safe (this);
    auto& field = p.addRow (std::make_unique<LeaseOwnerField> (safe), "owner");

    addButton (p, "PC 1 / TAKE CONTROL",
               [safe, &field]
               {
                   if (safe == nullptr)
                       return;

                   // The recall is cancelled before the lease changes hands, so that it does not
                   // carry on under a different owner.
                   safe->cancelHeadAmpRecall();
                   safe->headAmp().getLease().takeBack();
                   field.refresh();
               });

    addButton (p, "PC 2 / GRANT REMOTE CONTROL",
               [safe, &field]
               {
                   if (safe == nullptr)
                       return;

                   // Checked first, so a refused grant changes neither the lease nor a running
                   // recall.
                   if (!safe->getRemoteServer().isRunning())
                   {
                       showSessionAlert ("Start REMOTE first, then pair PC 2.");
                       return;
                   }

                   safe->cancelHeadAmpRecall();
                   auto& amp = safe->headAmp();
                   // The grant takes its time from the amp's own now(). The refresh that follows
                   // shows the new grant code at once for passing on to PC 2.
                   amp.getLease().grant (amp.now());
                   field.refresh();
               });

    presentRouting (panel, "HA +48V CONTROL OWNER / gateway PC 1");
}

} // namespace nativeUI
