// The session document: its keys in writer order, the 792 slot records in
// capture order, and the keys the writer leaves out.

#include "SessionTestSupport.h"

#include "session/SceneBankActions.h"
#include "session/SessionApply.h"
#include "session/SessionCapture.h"

namespace
{
// Lists the property names in the order they were added, which JUCE's DynamicObject keeps.
// Comparing the result therefore checks the order of the keys as well as their presence. The var
// must hold an object, as the pointer is not checked.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());

    return keys;
}
} // namespace

TEST (SessionDocument, ListsItsKeysInWriterOrderAndLeavesOutWhatItHasNot)
{
    auto console = sessiontest::makeConsole();
    const auto document = SessionCapture::captureSession (*console, true);

    // No device set up and no pending device state: no "audioDeviceXml" at all.
    EXPECT_EQ (keysOf (document),
               juce::StringArray ({"format", "version", "headAmpConfig", "haPreset", "stereoControlLinks", "haGainRequests", "dcas",
                                   "channels", "outputs", "phonesL", "phonesR", "phonesOn", "customPages", "userKeys", "bpm", "plugins"}));
    EXPECT_EQ (document["format"].toString(), "VELK-KORVAN-NATIVE");
    // The type is checked apart from the value, because the cast on the next line would also
    // accept a double or a numeric string.
    EXPECT_TRUE (document["version"].isInt());
    EXPECT_EQ ((int)document["version"], 1);

    EXPECT_EQ (keysOf (document["channels"][0]), juce::StringArray ({"name", "nameColour", "fader", "pan", "mute", "input", "trim", "delay",
                                                                     "polarity", "stereo", "bypass", "sends"}));
    EXPECT_EQ (keysOf (document["channels"][0]["sends"][0]), juce::StringArray ({"db", "on", "pre"}));
    EXPECT_EQ (keysOf (document["dcas"][0]), juce::StringArray ({"name", "nameColour", "fader", "mute", "members"}));
    // A fixed 64 entries for a DCA, though there are 99 strips: a member index is not free to run
    // over the whole strip range.
    EXPECT_EQ (document["dcas"][0]["members"].size(), 64);
    EXPECT_EQ (document["haPreset"].size(), 48);
    EXPECT_EQ (keysOf (document["haPreset"][0]), juce::StringArray ({"target", "gainKnown", "gain", "phantom"}));
    EXPECT_EQ (document["customPages"].size(), 8);
    EXPECT_EQ (document["customPages"][7].size(), 16);
    EXPECT_EQ (document["userKeys"].size(), 16);

    // A scene of the bank never holds the bank's own keys.
    for (const auto* key : {"sceneBank", "recallSafe", "outputSafe"})
        EXPECT_FALSE (document.hasProperty (key)) << key;

    // Without plug-ins the key is missing altogether. An empty list would read differently, as a
    // rack list that is there but has no records.
    const auto withoutPlugins = SessionCapture::captureSession (*console, false);
    EXPECT_FALSE (withoutPlugins.hasProperty ("plugins"));
}

TEST (SessionDocument, SendListsFollowEachStripKind)
{
    auto console = sessiontest::makeConsole();
    const auto channels = SessionCapture::captureSession (*console, false)["channels"];
    ASSERT_EQ (channels.size(), 99);

    // Both ends are inclusive, so Range{48, 49, 12} covers two strips. The seven ranges join
    // without a gap: 48 + 2 + 1 + 8 + 20 + 8 + 12 = 99.
    struct Range
    {
        int first, last, sends;
    };

    // inputs, master, mono, phones, groups, buses, FX sends, matrices
    for (const auto& r :
         {Range{0, 47, 50}, Range{48, 49, 12}, Range{50, 50, 0}, Range{51, 58, 33}, Range{59, 78, 12}, Range{79, 86, 33}, Range{87, 98, 0}})
        for (int id = r.first; id <= r.last; ++id)
            EXPECT_EQ (channels[id]["sends"].size(), r.sends) << "strip " << id;

    for (int id = 0; id < 99; ++id)
        EXPECT_EQ (channels[id]["bypass"].size(), 8);
}

TEST (SessionDocument, SlotRecordsComeInCaptureOrderAndAnEmptySlotHasOnlyItsAddress)
{
    auto console = sessiontest::makeConsole();
    auto& engine = console->getEngine();
    const auto id = sessiontest::registerBundle (engine, sessiontest::testBundle ("VelkTestGain"));
    // One loaded slot among 792. In capture order fx 1 is the strip at position 51, after 48
    // channels, group 0, fx 0 and group 1, so its record is 51 * 8 + 3 = 411. Its strip number is
    // 80, which shows that the two orders are not interchangeable.
    auto instance = sessiontest::loadIntoSlot (engine, engine.rackSlots[rackIndexForStrip ("fx", 1)][3], id);
    ASSERT_NE (instance, nullptr);
    // Moved to a known value before the capture, so the record must hold the live parameter, not
    // the one the plug-in started with.
    instance->getParameters()[0]->setValueNotifyingHost (0.25f);

    const auto plugins = SessionCapture::captureSession (*console, true)["plugins"];
    ASSERT_EQ (plugins.size(), 792);

    // Expected order: channels 0-47, group i then fx i, buses, matrices, master, mono, monitor.
    juce::Array<std::pair<juce::String, int>> strips;

    for (int i = 0; i < 48; ++i)
        strips.add ({"channel", i});
    for (int i = 0; i < 8; ++i)
    {
        strips.add ({"group", i});
        strips.add ({"fx", i});
    }
    for (int i = 0; i < 20; ++i)
        strips.add ({"bus", i});
    for (int i = 0; i < 12; ++i)
        strips.add ({"matrix", i});
    for (const auto* kind : {"master", "mono", "monitor"})
        strips.add ({kind, 0});

    // 48 + 16 + 20 + 12 + 3 = 99 strips. Checking the expected list first keeps a mistake in it
    // from being taken for a wrong capture.
    ASSERT_EQ (strips.size() * 8, 792);

    for (int p = 0; p < 792; ++p)
    {
        const auto& record = plugins[p];
        // Eight records in a row belong to one strip: record 411 gives strip 51 and slot 3.
        const auto& [kind, index] = strips[p / 8];
        ASSERT_EQ (record["kind"].toString(), kind) << p;
        ASSERT_EQ ((int)record["index"], index) << p;
        ASSERT_EQ ((int)record["slot"], p % 8) << p;

        if (kind == "fx" && index == 1 && p % 8 == 3)
        {
            EXPECT_EQ (keysOf (record), juce::StringArray ({"kind", "index", "slot", "id", "state", "parameters"}));
            EXPECT_EQ (record["id"].toString(), id);
            // The record holds a value for each parameter of the plug-in, not just for the one
            // that was changed.
            EXPECT_EQ (record["parameters"].size(), instance->getParameters().size());
            EXPECT_NEAR ((double)record["parameters"][0], 0.25, 1e-6);

            juce::MemoryBlock state;
            EXPECT_TRUE (state.fromBase64Encoding (record["state"].toString()));
            EXPECT_GT (state.getSize(), 0u);
        }
        else
        {
            // An empty slot has no id key at all, so a reader can tell it by the missing key.
            EXPECT_EQ (keysOf (record), juce::StringArray ({"kind", "index", "slot"})) << p;
        }
    }
}

// The document's device state is the user's last choice: a recalled
// session's, or one made on the device page after it (there as the selector
// sets the device manager, here a type with "<< none >>" both ways, which
// opens nothing).
TEST (SessionDocument, DeviceStateIsTheLastChoiceOfARecallOrTheDevicePage)
{
    auto console = sessiontest::makeConsole();
    auto& manager = console->getEngine().getDeviceManager();
    // Makes the manager build its list of device types up front, so the types named below can be
    // found.
    manager.getAvailableDeviceTypes();
    const juce::String recalled = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"show\"/>";

    // Acts as a recall: takes the current document, swaps in a known device state and applies it.
    // Everything else matches the live console, so the device state is what changes.
    const auto recall = [&]
    {
        auto document = SessionCapture::captureSession (*console, false);
        document.getDynamicObject()->setProperty ("audioDeviceXml", recalled);
        SessionApply::applySessionState (*console, document);
    };

    // Names a device type but no devices, so initialise succeeds and opens nothing. The returned
    // text is the manager's own version of the choice, which is what a capture is compared with;
    // createStateXml has something to give only after such an explicit setup.
    const auto pickNothing = [&] (const char* type)
    {
        juce::XmlElement none ("DEVICESETUP");
        none.setAttribute ("deviceType", type);
        EXPECT_EQ (manager.initialise (0, 0, &none, false), "");
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        return manager.createStateXml()->toString();
    };

    recall();
    auto document = SessionCapture::captureSession (*console, false);
    EXPECT_EQ (document["audioDeviceXml"].toString(), recalled);
    // When present, the device state sits third, straight after the version. Just the first three
    // names are compared, since the remaining order has its own test.
    EXPECT_EQ (juce::StringArray ({"format", "version", "audioDeviceXml"}),
               [&]
               {
                   juce::StringArray k;
                   for (int i = 0; i < 3; ++i)
                       k.add (document.getDynamicObject()->getProperties().getName (i).toString());
                   return k;
               }());

    const auto picked = pickNothing ("JACK");
    EXPECT_EQ (SessionCapture::captureSession (*console, false)["audioDeviceXml"].toString(), picked);
    // The choice must reach the model as well as the document, replacing the recalled text that
    // was pending until now.
    EXPECT_EQ (console->model().pendingDeviceState, picked) << "the next START AUDIO's choice";

    // A page choice, then a recall before anything read it: the recall's.
    recall();
    EXPECT_EQ (SessionCapture::captureSession (*console, false)["audioDeviceXml"].toString(), recalled);
    // Another type gives another text, so this is a real change of choice. No capture is made here
    // between it and the next recall, unlike after the JACK choice.
    EXPECT_NE (pickNothing ("ALSA"), picked);
    recall();
    EXPECT_EQ (SessionCapture::captureSession (*console, false)["audioDeviceXml"].toString(), recalled);
    EXPECT_EQ (console->model().pendingDeviceState, recalled);
}

TEST (SessionDocument, TheSceneBankFileHoldsTheBankThenTheSafes)
{
    auto console = sessiontest::makeConsole();
    auto& m = console->model();
    const auto scene = SessionCapture::captureSession (*console, true);
    // The scene is a full capture with its 792 slot records, so the file check below covers a
    // realistic entry.
    m.sceneBank.add (SessionCapture::makeObject ({{"name", "Opening"}, {"data", scene}}));
    m.recallSafe[7] = true;
    m.outputSafe = true;
    ASSERT_TRUE (SceneBankActions::saveSceneBank (*console));

    // Loaded as raw bytes, because reading it as a string would drop a byte order mark unseen.
    juce::MemoryBlock bytes;
    SceneBankActions::sceneBankFile().loadFileAsData (bytes);
    const auto text = bytes.toString();
    // 0xef would be the first byte of a UTF-8 byte order mark. The cast matters: where char is
    // signed, that byte would be negative, never equal 0xef, and the check would pass whatever the
    // file held.
    EXPECT_NE ((unsigned char)bytes[0], 0xef);

    // Every line break is CR LF.
    const auto raw = text.toStdString();
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '\n')
        {
            // Testing i first keeps a line feed at the very start from reading before the text; it
            // fails the check instead.
            ASSERT_TRUE (i > 0 && raw[i - 1] == '\r') << i;
        }
    }

    const auto file = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (file), juce::StringArray ({"sceneBank", "recallSafe", "outputSafe"}));
    EXPECT_EQ (keysOf (file["sceneBank"][0]), juce::StringArray ({"name", "data"}));
    EXPECT_EQ (file["recallSafe"].size(), 99);
    EXPECT_TRUE ((bool)file["recallSafe"][7]);
    // Compared as text, which covers both values and key order: a scene must come back from the
    // bank file just as it was captured.
    EXPECT_EQ (juce::JSON::toString (file["sceneBank"][0]["data"]), juce::JSON::toString (scene));
}
