// Plug-ins a start held back (the start before died while it restored them)
// on stereo pairs, and the status line about them and about empty slots.
// The user's gestures on the real console, with VELK VANTOR and VELK TORVIK,
// then the saves and the start after.

#include "SessionTestSupport.h"

#include "engine/DataFolder.h"
#include "engine/RackSlotRecords.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/plugins/PluginEditorSurface.h"
#include "ui/plugins/RackControls.h"
#include "ui/widgets/InputPanel.h"

#include <functional>

namespace
{
constexpr const char* vantor = "VELK VANTOR";
constexpr const char* torvik = "VELK TORVIK";
constexpr const char* gainPlugin = "VELK Test Plugin";

// A start of the console that knows the project's plug-ins, with the bank loaded.
std::unique_ptr<nativeUI::Console> startKnowingPlugins()
{
    auto console = sessiontest::makeConsole();

    for (const auto& bundle : {juce::File (VELK_VANTOR_BUNDLE), sessiontest::torvikBundle(), sessiontest::testBundle ("VelkTestGain")})
        EXPECT_TRUE (sessiontest::registerBundle (console->getEngine(), bundle).isNotEmpty()) << bundle.getFullPathName();

    SceneBankActions::loadSceneBank (*console);
    return console;
}

juce::String idOf (nativeUI::Console& console, const juce::String& name)
{
    const auto list = console.getEngine().scannedPluginList();

    for (int n = 0; n < list.size(); ++n)
        if (list[n]["name"].toString() == name)
            return list[n]["id"].toString();

    return {};
}

std::shared_ptr<juce::AudioPluginInstance> instanceIn (nativeUI::Console& console, int channel, int slot)
{
    return RackSlotRecords::slotInstance (console.getEngine(), "channel", channel, slot);
}

// The value a slot is told apart by: VELK VANTOR's band 1 gain, the test
// plug-in's gain, VELK TORVIK's first parameter.
juce::AudioProcessorParameter* markParameter (juce::AudioPluginInstance& instance)
{
    for (auto* p : instance.getParameters())
        if (p->getName (64) == "Band 1 Gain")
            return p;

    return instance.getParameters()[0];
}

// What a channel slot holds: "VELK VANTOR 0.250", or "" when empty.
juce::String slotText (nativeUI::Console& console, int channel, int slot)
{
    const auto instance = instanceIn (console, channel, slot);
    return instance != nullptr ? instance->getName() + " " + juce::String (markParameter (*instance)->getValue(), 3) : juce::String();
}

// The picker's choice of a plug-in by name for a channel slot, until the
// load (and the copy onto a linked partner) is done.
void pick (nativeUI::Console& console, int channel, int slot, const juce::String& name, float mark = -1.0f)
{
    const auto list = console.getEngine().scannedPluginList();
    int entry = 0;

    for (int n = 0; n < list.size(); ++n)
        if (list[n]["name"].toString() == name)
            entry = n + 1;

    ASSERT_GT (entry, 0) << name;
    console.pickPlugin (channel, slot, list, entry);
    ASSERT_TRUE (velktest::pumpUntil ([&console] { return !console.model().rackBusy; }, 20000));
    const auto instance = instanceIn (console, channel, slot);
    ASSERT_NE (instance, nullptr) << name;

    if (mark >= 0.0f)
        markParameter (*instance)->setValueNotifyingHost (mark);
}

void select (nativeUI::Console& console, int channel, int slot)
{
    console.selectChannel (channel);
    console.model().selectedSlot = slot;
}

// A button's click as the mouse gives it, and the message loop until it was handled.
void click (juce::Button& button)
{
    struct Clicked final : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { done = true; }
        bool done = false;
    } clicked;

    button.addListener (&clicked);
    button.triggerClick();
    EXPECT_TRUE (velktest::pumpUntil ([&clicked] { return clicked.done; }, 5000)) << button.getButtonText();
    button.removeListener (&clicked);
}

// COPY PLUGIN on CH 41 slot 1, then PASTE PLUGIN on a channel's slot and YES.
void pastePluginOnto (nativeUI::Console& c, sessiontest::DialogRecorder& dialogs, int channel, int slot)
{
    auto& controls = c.getRackControls();
    select (c, 40, 0);
    click (controls.rowButton (nativeUI::RackControls::copyPlugin));
    select (c, channel, slot);
    click (controls.rowButton (nativeUI::RackControls::pastePlugin));
    ASSERT_EQ (dialogs.requests.back().title, "Paste plugin");
    const bool linked = c.model().stereoLinks[(size_t)channel / 2];
    ASSERT_EQ (dialogs.requests.back().message.endsWith ("dan pasangan stereo?"), linked) << dialogs.requests.back().message;
    dialogs.answer (1);
    ASSERT_TRUE (velktest::pumpUntil ([&c] { return !c.model().rackBusy; }, 20000));
}

// YES to the paste's question, then the message loop until its job is done.
void answerPaste (nativeUI::Console& c, sessiontest::DialogRecorder& dialogs, const juce::String& title)
{
    ASSERT_FALSE (dialogs.requests.empty());
    ASSERT_EQ (dialogs.requests.back().title, title) << dialogs.lastMessage();
    dialogs.answer (1);
    ASSERT_TRUE (velktest::pumpUntil ([&c] { return !c.model().rackBusy; }, 20000));
}

// COPY SELECTED PLUGIN PRESET of CH 41 slot 1, then PASTE PLUGIN PRESET on a
// channel's slot (the COPY / PASTE menu's entries).
void pastePresetOnto (nativeUI::Console& c, sessiontest::DialogRecorder& dialogs, int channel, int slot)
{
    select (c, 40, 0);
    c.copyPreset();
    select (c, channel, slot);
    c.pasteClipboard (false);
    answerPaste (c, dialogs, "Paste");
}

// COPY CHANNEL of CH 41, then PASTE CHANNEL on a channel.
void pasteChannelOnto (nativeUI::Console& c, sessiontest::DialogRecorder& dialogs, int channel)
{
    select (c, 40, 0);
    c.copyChannel();
    select (c, channel, 0);
    c.pasteClipboard (true);
    answerPaste (c, dialogs, "Paste");
}

// COPY RACK on one channel, PASTE RACK on another.
void pasteRackOnto (nativeUI::Console& c, sessiontest::DialogRecorder& dialogs, int from, int channel)
{
    auto& controls = c.getRackControls();
    select (c, from, 0);
    click (controls.rowButton (nativeUI::RackControls::copyRack));
    select (c, channel, 0);
    click (controls.rowButton (nativeUI::RackControls::pasteRack));
    answerPaste (c, dialogs, "Paste rack");
}

void moveSlot (nativeUI::Console& c, int channel, int from, int to)
{
    c.moveRack (channel, from, to);
    ASSERT_TRUE (velktest::pumpUntil ([&c] { return !c.model().rackBusy; }, 20000));
}

// MONO on the input panel of the channel, then YES in the box.
void linkFrom (nativeUI::Console& c, sessiontest::DialogRecorder& dialogs, int channel)
{
    c.selectChannel (channel);
    auto& panel = c.getSurface().getInputPanel();
    c.getSurface().syncInputPanel (panel, channel); // the panel follows the selection
    ASSERT_EQ (panel.mono.getButtonText(), "MONO");
    const auto asked = dialogs.requests.size();
    click (panel.mono);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return dialogs.requests.size() > asked; }, 5000));
    ASSERT_EQ (dialogs.requests.back().title, "Stereo pair");
    ASSERT_TRUE (dialogs.requests.back().message.contains ("from " + c.model().strips[(size_t)channel].name + "?"))
        << dialogs.requests.back().message;
    dialogs.answer (1);
    ASSERT_TRUE (velktest::pumpUntil ([&c] { return !c.model().rackBusy; }, 20000));
    ASSERT_TRUE (c.model().stereoLinks[(size_t)channel / 2]);
}

// The saved show: each listed channel with VELK VANTOR in slot 1 at a gain,
// the listed pairs linked; stored as scene "Show". The start after it dies
// while it rebuilds those racks.
void saveShowThenDieInTheResume (const std::vector<std::pair<int, float>>& vantors, const std::vector<int>& linkedPairs,
                                 const juce::String& firstName = {})
{
    getDataFolder().deleteRecursively();

    {
        auto show = startKnowingPlugins();
        const auto id = idOf (*show, vantor);
        ASSERT_TRUE (id.isNotEmpty());

        for (const auto& [channel, gain] : vantors)
        {
            const auto instance = sessiontest::loadIntoSlot (show->getEngine(), show->getEngine().channelSlots[channel][0], id);
            ASSERT_NE (instance, nullptr);
            ASSERT_EQ (instance->getParameters()[1]->getName (64), "Band 1 Gain") << "the saved records are read by it";
            markParameter (*instance)->setValueNotifyingHost (gain);
        }

        for (int pair : linkedPairs)
            show->model().stereoLinks[(size_t)pair] = true;

        if (firstName.isNotEmpty())
            show->model().strips[0].name = firstName;

        SceneBankActions::storeNewScene (*show);
        ASSERT_TRUE (velktest::pumpUntil (
            [] { return SessionFileActions::lastSavedSessionFile().existsAsFile() && SceneBankActions::sceneBankFile().existsAsFile(); },
            2000));
        sessiontest::stopConsole (show);
    }

    ASSERT_TRUE (SessionFileActions::resumeMarkerFile().replaceWithText ("resume started"));
}

// A channel's 8 saved records: "VELK VANTOR 0.250" per slot by its id and
// band gain, "" for an empty one.
std::vector<juce::String> savedRack (const juce::var& document, int channel)
{
    std::vector<juce::String> rack;

    for (int slot = 0; slot < 8; ++slot)
    {
        const auto record = document["plugins"][channel * 8 + slot];
        const auto id = record["id"].toString();
        juce::String text;

        for (const auto* name : {vantor, torvik, gainPlugin})
            if (id.contains (name))
                text = name;

        if (text.isNotEmpty())
        {
            // Band 1 Gain is VELK VANTOR's second parameter; the others are told by their first.
            const int mark = text == vantor ? 1 : 0;
            text << " " << juce::String ((double)record["parameters"][mark], 3);
        }

        rack.push_back (text);
    }

    return rack;
}
} // namespace

// Linked pairs in a start that held their plug-ins back: linking a pair and
// a load, paste or move on one side change only the slots they write, so a
// slot the user left alone keeps its plug-in on both sides through SAVE FILE
// and the close dialog's SAVE, and the pair's saved racks stay alike.
// Linking copies the source's rack, held-back slots included.
TEST (HeldBackPlugins, ALinkedPairKeepsThemOnBothSidesAndSavesItsRacksAlike)
{
    sessiontest::DialogRecorder dialogs;
    const auto sessionFile = velktest::testHome().getChildFile ("Pair.korvannative");
    sessionFile.deleteFile();

    // The gain plug-in a paste copies from CH 41 slot 1.
    constexpr float pastedMark = 0.15f;
    const juce::String pasted = juce::String (gainPlugin) + " " + juce::String (pastedMark, 3);
    const auto t = juce::String (torvik) + " ";

    struct PairCase
    {
        const char* what;
        int left;                  // the pair's left channel; the right one is left + 1
        bool linked;               // in the saved show
        float leftGain, rightGain; // VELK VANTOR in slot 1, none when negative
        std::function<void (nativeUI::Console&)> act;
        // Slots 1-3 of both sides after the save and a start; "V" VELK VANTOR
        // at the gain heldGain, "T" VELK TORVIK, "P" the pasted plug-in.
        const char* slots;
        float heldGain;
    };

    auto pasteOnto = [&dialogs] (nativeUI::Console& c, int channel, int slot) { pastePluginOnto (c, dialogs, channel, slot); };
    auto move = moveSlot;
    auto link = [&dialogs] (nativeUI::Console& c, int channel) { linkFrom (c, dialogs, channel); };

    const PairCase cases[] = {
        {"nothing done on the pair", 0, true, 0.25f, 0.25f, [] (nativeUI::Console&) {}, "V--", 0.25f},
        {"a load into slot 2 of the left side", 2, true, 0.3f, 0.3f, [] (nativeUI::Console& c) { pick (c, 2, 1, torvik); }, "VT-", 0.3f},
        {"a load into slot 2 of the right side", 4, true, 0.35f, 0.35f, [] (nativeUI::Console& c) { pick (c, 5, 1, torvik); }, "VT-",
         0.35f},
        {"a load into slot 2 moved to slot 3", 6, true, 0.4f, 0.4f,
         [&] (nativeUI::Console& c)
         {
             pick (c, 6, 1, torvik);
             move (c, 6, 1, 2);
         },
         "V-T", 0.4f},
        {"a load into slot 2 moved onto the held-back slot 1", 8, true, 0.45f, 0.45f,
         [&] (nativeUI::Console& c)
         {
             pick (c, 8, 1, torvik);
             move (c, 8, 1, 0);
         },
         "T--", 0.0f},
        {"PASTE PLUGIN into slot 2", 10, true, 0.5f, 0.5f, [&] (nativeUI::Console& c) { pasteOnto (c, 10, 1); }, "VP-", 0.5f},
        {"PASTE PLUGIN over the held-back slot 1 of the right side", 12, true, 0.55f, 0.55f,
         [&] (nativeUI::Console& c) { pasteOnto (c, 13, 0); }, "P--", 0.0f},
        {"MONO and YES on the left side", 14, false, 0.6f, 0.65f, [&] (nativeUI::Console& c) { link (c, 14); }, "V--", 0.6f},
        {"MONO and YES on the right side", 16, false, 0.7f, 0.75f, [&] (nativeUI::Console& c) { link (c, 17); }, "V--", 0.75f},
        {"MONO and YES from a side held back onto an empty one", 18, false, 0.8f, -1.0f, [&] (nativeUI::Console& c) { link (c, 18); },
         "V--", 0.8f},
        {"MONO and YES from an empty side onto one held back", 20, false, -1.0f, 0.85f, [&] (nativeUI::Console& c) { link (c, 20); }, "---",
         0.0f},
        {"MONO and YES, then a load into slot 2", 22, false, 0.9f, 0.95f,
         [&] (nativeUI::Console& c)
         {
             link (c, 22);
             pick (c, 23, 1, torvik);
         },
         "VT-", 0.9f},
    };

    auto expectedSlot = [&] (const PairCase& c, int slot)
    {
        switch (c.slots[slot])
        {
        case 'V':
            return juce::String (vantor) + " " + juce::String (c.heldGain, 3);
        case 'T':
            return t;
        case 'P':
            return pasted;
        default:
            return juce::String();
        }
    };

    // Checks what a rack shows or a document saved, side by side.
    auto checkPair = [&] (const PairCase& c, std::function<juce::String (int channel, int slot)> holds)
    {
        for (int side = 0; side < 2; ++side)
        {
            for (int slot = 0; slot < 3; ++slot)
            {
                const auto expected = expectedSlot (c, slot);
                const auto actual = holds (c.left + side, slot);

                if (c.slots[slot] == 'T')
                    EXPECT_TRUE (actual.startsWith (expected)) << "CH " << c.left + side + 1 << " slot " << slot + 1 << ": " << actual;
                else
                    EXPECT_EQ (actual, expected) << "CH " << c.left + side + 1 << " slot " << slot + 1;
            }
        }
    };

    {
        std::vector<std::pair<int, float>> vantors;
        std::vector<int> pairs;

        for (const auto& c : cases)
        {
            if (c.leftGain >= 0.0f)
                vantors.push_back ({c.left, c.leftGain});
            if (c.rightGain >= 0.0f)
                vantors.push_back ({c.left + 1, c.rightGain});
            if (c.linked)
                pairs.push_back (c.left / 2);
        }

        ASSERT_NO_FATAL_FAILURE (saveShowThenDieInTheResume (vantors, pairs));
    }

    // The start that holds them back; the user works on each pair, then
    // saves a session file and quits with the close dialog's SAVE.
    {
        auto console = startKnowingPlugins();
        ASSERT_TRUE (sessiontest::resumeUntilRacksBuilt (*console));
        ASSERT_TRUE (dialogs.lastMessage().contains ("plugin ditahan: CH 01 slot 1 VELK VANTOR")) << dialogs.lastMessage();
        ASSERT_EQ (instanceIn (*console, 0, 0), nullptr) << "held back";
        ASSERT_NO_FATAL_FAILURE (pick (*console, 40, 0, gainPlugin, pastedMark));

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            ASSERT_NO_FATAL_FAILURE (c.act (*console));
        }

        ASSERT_TRUE (SessionFileActions::saveSessionTo (*console, sessionFile));
        juce::var saved;
        ASSERT_TRUE (SessionFileActions::readSessionFile (sessionFile, saved).isEmpty());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String ("SAVE FILE, ") + c.what);
            checkPair (c, [&saved] (int channel, int slot) { return savedRack (saved, channel)[slot]; });
            EXPECT_EQ (savedRack (saved, c.left), savedRack (saved, c.left + 1)) << "the pair's saved racks differ";
        }

        console->requestClose();
        ASSERT_EQ (dialogs.requests.back().title, "Close VELK Native");
        dialogs.answer (1);
        EXPECT_EQ (dialogs.quits, 1) << dialogs.lastMessage();
        sessiontest::stopConsole (console);
    }

    // The start after: every pair linked, both sides as the user left them.
    {
        const auto before = dialogs.requests.size();
        auto console = startKnowingPlugins();
        ASSERT_TRUE (sessiontest::resumeUntilRacksBuilt (*console));
        EXPECT_EQ (dialogs.requests.size(), before) << dialogs.lastMessage();
        EXPECT_TRUE (console->model().audioRunning);
        const auto lastSaved = SessionJson::readFile (SessionFileActions::lastSavedSessionFile())["data"];

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            EXPECT_TRUE (console->model().stereoLinks[(size_t)c.left / 2]);
            checkPair (c, [&console] (int channel, int slot) { return slotText (*console, channel, slot); });
            EXPECT_EQ (savedRack (lastSaved, c.left), savedRack (lastSaved, c.left + 1)) << "the pair's saved racks differ";
        }

        sessiontest::stopConsole (console);
    }
}

// The status line after a start that held plug-ins back says what the racks
// hold: a recall names the plug-ins still held back, or says none are; REMOVE
// on a held-back slot names the plug-in it dropped from the next save; a rack
// or slot that keeps a held-back plug-in is named so, never called empty; a
// load into a slot the line calls empty takes that line away.
TEST (HeldBackPlugins, TheStatusLineSaysWhatHappenedToThem)
{
    sessiontest::DialogRecorder dialogs;
    const std::vector<std::pair<int, float>> vantors{{0, 0.2f}, {1, 0.3f}, {2, 0.4f}, {3, 0.4f}};
    ASSERT_NO_FATAL_FAILURE (saveShowThenDieInTheResume (vantors, {1}, "Vox"));

    auto recall = [&dialogs] (nativeUI::Console& c)
    {
        SceneBankActions::recallBankScene (c, 0);
        ASSERT_EQ (dialogs.requests.back().title, "Recall scene") << dialogs.lastMessage();
        dialogs.answer (1);
        ASSERT_TRUE (velktest::pumpUntil ([&c] { return !c.model().rackBusy; }, 20000));
    };

    auto expectStatusBecomes = [] (nativeUI::Console& c, const juce::String& text)
    {
        velktest::pumpUntil ([&] { return c.getStatusLabel().getText() == text; }, 3000);
        EXPECT_EQ (c.getStatusLabel().getText(), text);
    };

    // A recall with CH 02 recall-safe, then one without.
    {
        auto console = startKnowingPlugins();
        ASSERT_TRUE (sessiontest::resumeUntilRacksBuilt (*console));
        ASSERT_EQ (console->getStatusLabel().getText(), "Startup tanpa plugin; plugin ditahan: Vox slot 1 VELK VANTOR; CH 02 slot 1 "
                                                        "VELK VANTOR; CH 03 slot 1 VELK VANTOR; CH 04 slot 1 VELK VANTOR; tetap ikut "
                                                        "tersimpan saat save.");

        console->model().recallSafe[1] = true;
        ASSERT_NO_FATAL_FAILURE (recall (*console));
        ASSERT_NE (instanceIn (*console, 0, 0), nullptr);
        ASSERT_EQ (instanceIn (*console, 1, 0), nullptr) << "recall-safe";
        expectStatusBecomes (*console, "Startup tanpa plugin; plugin ditahan: CH 02 slot 1 VELK VANTOR; tetap ikut tersimpan saat save.");

        console->model().recallSafe[1] = false;
        ASSERT_NO_FATAL_FAILURE (recall (*console));
        ASSERT_NE (instanceIn (*console, 1, 0), nullptr);
        expectStatusBecomes (*console, "Tidak ada lagi plugin yang ditahan.");
        sessiontest::stopConsole (console);
    }

    // The start held back again: REMOVE on held-back slots, and a load into
    // a slot the status line calls empty.
    ASSERT_TRUE (SessionFileActions::resumeMarkerFile().replaceWithText ("resume started"));
    auto console = startKnowingPlugins();
    ASSERT_TRUE (sessiontest::resumeUntilRacksBuilt (*console));
    ASSERT_EQ (instanceIn (*console, 0, 0), nullptr) << "held back";
    auto& remove = console->getRackControls().rowButton (nativeUI::RackControls::remove);

    // Vox alone: the CHANNEL view of its rack, held back, first.
    console->selectChannel (0);
    click (console->getChannelButton());
    ASSERT_EQ (console->getStatusLabel().getText(), "Plugin ditahan: Vox slot 1 VELK VANTOR; tetap ikut tersimpan saat save.");
    console->model().selectedSlot = 0;
    click (remove);
    EXPECT_EQ (console->getStatusLabel().getText(), "Plugin ditahan dihapus: Vox slot 1 VELK VANTOR; tidak lagi ikut tersimpan saat save.");

    // The linked pair CH 03 + CH 04 drops both sides.
    select (*console, 2, 0);
    click (remove);
    EXPECT_EQ (console->getStatusLabel().getText(),
               "Plugin ditahan dihapus: CH 03 slot 1 VELK VANTOR; CH 04 slot 1 VELK VANTOR; tidak lagi ikut tersimpan saat save.");

    // Nothing was held back there any more: REMOVE says nothing of it.
    console->setStatus ({});
    click (remove);
    EXPECT_EQ (console->getStatusLabel().getText(), "");

    // The channel view on CH 05 with a plug-in of the user's, then CH 02,
    // whose slot 1 is held back: the line names it until a load replaces it,
    // then names what the load dropped.
    ASSERT_NO_FATAL_FAILURE (pick (*console, 4, 0, gainPlugin));
    select (*console, 4, 0);
    console->openRackSlot (4, 0);
    ASSERT_TRUE (console->getEditorSurface().hasEditor());
    console->selectChannel (1);
    ASSERT_EQ (console->getStatusLabel().getText(), "Plugin ditahan: CH 02 slot 1 VELK VANTOR; tetap ikut tersimpan saat save.");
    ASSERT_NO_FATAL_FAILURE (pick (*console, 1, 0, vantor));
    ASSERT_TRUE (console->getEditorSurface().hasEditor()) << "the load shows its editor";
    velktest::pump (400);
    EXPECT_EQ (console->getStatusLabel().getText(),
               "Plugin ditahan dihapus: CH 02 slot 1 VELK VANTOR; tidak lagi ikut tersimpan saat save.");

    // The same for the CHANNEL view's empty rack.
    console->selectChannel (5);
    click (console->getChannelButton());
    ASSERT_EQ (console->getStatusLabel().getText(), "Rack kosong: pilih ADD PLUGIN.");
    ASSERT_NO_FATAL_FAILURE (pick (*console, 5, 3, torvik));
    EXPECT_TRUE (velktest::pumpUntil ([&] { return console->getStatusLabel().getText() != "Rack kosong: pilih ADD PLUGIN."; }, 3000))
        << "the status line still calls the rack empty";
    sessiontest::stopConsole (console);
}

// A held-back slot shows the plug-in it keeps, marked "(ditahan)", on the
// rack's slot button and the strip's; a load, move, any PASTE (plug-in,
// preset, channel, rack) or MONO + YES that replaces it names it in the
// status line, as REMOVE does, for both sides of a linked pair. A stereo copy that leaves the partner a held-back
// copy of the same plug-in replaced nothing the user sees.
TEST (HeldBackPlugins, ASlotShowsWhatItKeepsAndWhatReplacesItNamesIt)
{
    sessiontest::DialogRecorder dialogs;
    const juce::String held = juce::String (vantor) + " (ditahan)";
    const juce::String t = torvik, p = gainPlugin, added = "+ ADD PLUGIN";

    struct ReplaceCase
    {
        const char* what;
        std::vector<int> held; // channels with VELK VANTOR held back in slot 1
        int pair;              // the channels' pair, linked in the show; -1 for none
        std::function<void (nativeUI::Console&)> act;
        const char* named; // what the status line names as dropped; "" for nothing
        // Slot 1's button afterwards, per channel.
        std::vector<std::pair<int, juce::String>> after;
    };

    const ReplaceCase cases[] = {
        {"a load into the held-back slot",
         {0},
         -1,
         [] (nativeUI::Console& c) { pick (c, 0, 0, torvik); },
         "CH 01 slot 1 VELK VANTOR",
         {{0, t}}},
        {"a load into the held-back slot of a linked pair's right side",
         {2, 3},
         1,
         [] (nativeUI::Console& c) { pick (c, 3, 0, torvik); },
         "CH 03 slot 1 VELK VANTOR; CH 04 slot 1 VELK VANTOR",
         {{2, t}, {3, t}}},
        {"a load into slot 2 of a linked pair",
         {4, 5},
         2,
         [] (nativeUI::Console& c) { pick (c, 4, 1, torvik); },
         "",
         {{4, held}, {5, held}}},
        {"a move onto the held-back slot",
         {6},
         -1,
         [] (nativeUI::Console& c)
         {
             pick (c, 6, 1, torvik);
             moveSlot (c, 6, 1, 0);
         },
         "CH 07 slot 1 VELK VANTOR",
         {{6, t}}},
        {"a move onto the held-back slot of a linked pair's left side",
         {8, 9},
         4,
         [] (nativeUI::Console& c)
         {
             pick (c, 8, 1, torvik);
             moveSlot (c, 8, 1, 0);
         },
         "CH 09 slot 1 VELK VANTOR; CH 10 slot 1 VELK VANTOR",
         {{8, t}, {9, t}}},
        {"PASTE PLUGIN over the held-back slot",
         {10},
         -1,
         [&] (nativeUI::Console& c) { pastePluginOnto (c, dialogs, 10, 0); },
         "CH 11 slot 1 VELK VANTOR",
         {{10, p}}},
        {"PASTE PLUGIN over the held-back slot of a linked pair's left side",
         {12, 13},
         6,
         [&] (nativeUI::Console& c) { pastePluginOnto (c, dialogs, 12, 0); },
         "CH 13 slot 1 VELK VANTOR; CH 14 slot 1 VELK VANTOR",
         {{12, p}, {13, p}}},
        {"PASTE PLUGIN PRESET over the held-back slot",
         {22},
         -1,
         [&] (nativeUI::Console& c) { pastePresetOnto (c, dialogs, 22, 0); },
         "CH 23 slot 1 VELK VANTOR",
         {{22, p}}},
        {"PASTE PLUGIN PRESET into slot 2 beside a held-back slot 1",
         {24},
         -1,
         [&] (nativeUI::Console& c) { pastePresetOnto (c, dialogs, 24, 1); },
         "",
         {{24, held}}},
        {"PASTE CHANNEL over a rack with a held-back slot",
         {26},
         -1,
         [&] (nativeUI::Console& c) { pasteChannelOnto (c, dialogs, 26); },
         "CH 27 slot 1 VELK VANTOR",
         {{26, p}}},
        {"PASTE RACK of an empty rack over a held-back slot",
         {28},
         -1,
         [&] (nativeUI::Console& c) { pasteRackOnto (c, dialogs, 41, 28); },
         "CH 29 slot 1 VELK VANTOR",
         {{28, added}}},
        {"MONO and YES from an empty side onto a held-back one",
         {15},
         -1,
         [&] (nativeUI::Console& c) { linkFrom (c, dialogs, 14); },
         "CH 16 slot 1 VELK VANTOR",
         {{14, added}, {15, added}}},
        {"MONO and YES from a side with a plug-in onto a held-back one",
         {17},
         -1,
         [&] (nativeUI::Console& c)
         {
             pick (c, 16, 0, torvik);
             linkFrom (c, dialogs, 16);
         },
         "CH 18 slot 1 VELK VANTOR",
         {{16, t}, {17, t}}},
        {"MONO and YES from a held-back side onto an empty one",
         {18},
         -1,
         [&] (nativeUI::Console& c) { linkFrom (c, dialogs, 18); },
         "",
         {{18, held}, {19, held}}},
        {"MONO and YES between two held-back sides",
         {20, 21},
         -1,
         [&] (nativeUI::Console& c) { linkFrom (c, dialogs, 21); },
         "",
         {{20, held}, {21, held}}},
    };

    {
        std::vector<std::pair<int, float>> vantors;
        std::vector<int> pairs;

        for (const auto& c : cases)
        {
            for (int channel : c.held)
                vantors.push_back ({channel, 0.5f});

            if (c.pair >= 0)
                pairs.push_back (c.pair);
        }

        ASSERT_NO_FATAL_FAILURE (saveShowThenDieInTheResume (vantors, pairs));
    }

    auto console = startKnowingPlugins();
    ASSERT_TRUE (sessiontest::resumeUntilRacksBuilt (*console));
    ASSERT_EQ (instanceIn (*console, 0, 0), nullptr) << "held back";
    ASSERT_NO_FATAL_FAILURE (pick (*console, 40, 0, gainPlugin));

    // The mixer's strips show the held-back plug-in on their rack buttons.
    const auto& strips = console->getSurface().getStrips();
    const auto firstStrip = std::find_if (strips.begin(), strips.end(),
                                          [] (const auto& strip) { return strip->getStripId() == 0 && !strip->isSelectedStrip(); });
    ASSERT_NE (firstStrip, strips.end());
    auto& stripSlot = (*firstStrip)->rack[0];
    EXPECT_TRUE (velktest::pumpUntil ([&] { return stripSlot.getButtonText() == held; }, 3000)) << stripSlot.getButtonText();
    EXPECT_EQ ((*firstStrip)->rack[1].getButtonText(), "+");

    // The CHANNEL view's rack, then each case.
    click (console->getChannelButton());
    auto& slotButton = console->getSurface().getRackButtons()[0];

    // Slot 1's button with the channel selected, less its number.
    auto slotText = [&] (int channel)
    {
        console->selectChannel (channel);
        console->refreshRack();
        EXPECT_EQ (slotButton.stripId, channel);
        return slotButton.getButtonText().fromFirstOccurrenceOf ("1  ", false, false);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (int channel = c.held.front() / 2 * 2; channel < c.held.front() / 2 * 2 + 2; ++channel)
        {
            const bool isHeld = std::find (c.held.begin(), c.held.end(), channel) != c.held.end();
            EXPECT_EQ (slotText (channel), isHeld ? held : added) << "CH " << channel + 1 << " before";
        }

        console->setStatus ({});
        ASSERT_NO_FATAL_FAILURE (c.act (*console));
        velktest::pump (400); // the ticks after it
        const auto status = console->getStatusLabel().getText();

        // Where nothing was replaced the line may still say what a slot keeps.
        if (juce::String (c.named).isEmpty())
            EXPECT_FALSE (status.contains ("dihapus")) << status;
        else
            EXPECT_EQ (status, "Plugin ditahan dihapus: " + juce::String (c.named) + "; tidak lagi ikut tersimpan saat save.");

        for (const auto& [channel, text] : c.after)
            EXPECT_EQ (slotText (channel), text) << "CH " << channel + 1;
    }

    sessiontest::stopConsole (console);
}
