// The tempo pushed to hosted plug-ins: delays known by name get their tempo
// parameter, others a 40 ms pulse on a tap parameter; the beat lamp test and
// the tempo dialog's text rule.

#include "InProcessPlugin.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/DelayPluginTempo.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Parameters = std::vector<std::unique_ptr<juce::AudioProcessorParameter>>;

// The value starts at low, so a new parameter reads 0 normalised, which the tests take as
// untouched or released. The ID is the name without spaces in lower case, so two names in one
// plug-in must differ in more than spaces and case.
std::unique_ptr<juce::AudioProcessorParameter> floatParameter (const juce::String& name, float low, float high)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{name.removeCharacters (" ").toLowerCase(), 1}, name,
                                                        juce::NormalisableRange<float> (low, high), low);
}

// Starts at index 0, "Free", so a later reading of "BPM" proves that the tempo code switched it.
std::unique_ptr<juce::AudioProcessorParameter> syncParameter()
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"sync", 1}, "Sync",
                                                         juce::StringArray{"Free", "1/4", "BPM", "Host"}, 0);
}

// A delay as the known ones look: Sync, then BPM read as a number.
Parameters delayParameters (const juce::String& bpmName = "BPM")
{
    // The order of the pushes is the index the tests read by: 0 is Sync, 1 the tempo, 2 the tap.
    Parameters ps;
    ps.push_back (syncParameter());
    ps.push_back (floatParameter (bpmName, 20.0f, 400.0f));
    ps.push_back (floatParameter ("Tap", 0.0f, 1.0f));
    return ps;
}

// The fixture shares its name with the engine's DelayPluginTempo, so the tests write
// ::DelayPluginTempo: the plain name would find this class, while the qualified one finds the
// global scope's own name first.
class DelayPluginTempo : public ::testing::Test
{
protected:
    // Returns what the slot holds after the install. The shared pointer keeps the instance
    // readable after its slot is emptied, which the removal test needs.
    std::shared_ptr<juce::AudioPluginInstance> install (int channel, int slot, const juce::String& name, Parameters ps)
    {
        engine->installInSlot (engine->channelSlots[channel][slot], std::make_unique<velktest::InProcessPlugin> (name, std::move (ps)));
        return engine->channelSlots[channel][slot].load();
    }

    static juce::AudioProcessorParameter& parameter (const std::shared_ptr<juce::AudioPluginInstance>& p, int i)
    {
        return *p->getParameters()[i];
    }

    std::shared_ptr<ConsoleAudioEngine> engine = std::make_shared<ConsoleAudioEngine>();
};
} // namespace

TEST_F (DelayPluginTempo, theEffectsPlugInGetsMixerBpmClampedToThirtyAndThreeHundred)
{
    Parameters ps;
    // With a range of 0 to 1 the stored value is the normalised one, so the expected figures are
    // the clamped tempo over 400: 20 is raised to 30 and gives 0.075, 400 is cut to 300 and gives
    // 0.75, 150 stays and gives 0.375.
    ps.push_back (floatParameter ("Mixer BPM", 0.0f, 1.0f));
    auto halmond = install (0, 0, "velk HALMOND", std::move (ps));

    struct Case
    {
        double bpm;
        float expected;
    };

    for (const auto& c : {Case{20.0, 0.075f}, Case{400.0, 0.75f}, Case{150.0, 0.375f}})
    {
        EXPECT_EQ (::DelayPluginTempo::tapDelayPlugins (*engine, c.bpm), 1);
        EXPECT_NEAR (parameter (halmond, 0).getValue(), c.expected, 1e-6f) << c.bpm;
    }
}

TEST_F (DelayPluginTempo, knownDelaysGetSyncOnBpmAndTheirTempoByBisectionWithoutAPulse)
{
    struct Case
    {
        const char* name;
        const char* bpmName;
        int count;
        // True where the tempo parameter is to be set, false where the plug-in gets the tap pulse
        // instead; the count is 1 either way.
        bool set;
    };

    // Letter case and outer spaces do not matter, "Manual BPM" serves as well as "BPM", and
    // H-Delay is known with words after it, while Ferrow with a word added is not.
    const Case cases[] = {
        {"VELK Ferrow", "BPM", 1, true},
        {"velk ferrow", " Manual BPM ", 1, true},
        {"H-Delay Hybrid Stereo", "BPM", 1, true},
        {"VELK Ferrow X", "BPM", 1, false}, // not known: only its tap is pulsed
    };

    int channel = 0;

    for (const auto& c : cases)
    {
        // A fresh engine for each case keeps the earlier plug-ins out of the count.
        engine = std::make_shared<ConsoleAudioEngine>();
        auto delay = install (channel, 7, c.name, delayParameters (c.bpmName));
        EXPECT_EQ (::DelayPluginTempo::tapDelayPlugins (*engine, 135.5), c.count) << c.name;

        auto& sync = parameter (delay, 0);
        auto& bpm = parameter (delay, 1);
        auto& tap = parameter (delay, 2);

        if (c.set)
        {
            EXPECT_EQ (sync.getCurrentValueAsText(), "BPM") << c.name;
            // Bisection should end on the lowest normalised value whose text reads 135.5 or more.
            // The text at v must reach the tempo, and the text 2/4194304 lower, about 0.00018 BPM
            // over the 380 BPM range, must fall short of it.
            const float v = bpm.getValue();
            EXPECT_GE (bpm.getText (v, 80).getDoubleValue(), 135.5) << c.name;
            EXPECT_LT (bpm.getText (v - 1.0f / 4194304.0f * 2.0f, 80).getDoubleValue(), 135.5) << c.name << ": the smallest such value";
            EXPECT_EQ (tap.getValue(), 0.0f) << c.name << ": no pulse";
        }
        else
        {
            EXPECT_EQ (sync.getCurrentValueAsText(), "Free") << c.name;
            EXPECT_EQ (bpm.getValue(), 0.0f) << c.name;
            // Still pressed, because the release is due 40 ms later and no messages have been
            // pumped since the call.
            EXPECT_EQ (tap.getValue(), 1.0f) << c.name;
        }

        ++channel;
    }

    velktest::pump (100); // let the pending releases run before the engines go
}

TEST_F (DelayPluginTempo, aTapParameterIsPulsedAndReleasedAfter40MsEvenWhenRemoved)
{
    Parameters ps;
    ps.push_back (floatParameter ("Tapping", 0.0f, 1.0f));
    ps.push_back (floatParameter (" Tap Tempo ", 0.0f, 1.0f));
    auto plugin = install (3, 2, "Some Delay", std::move (ps));

    Parameters master;
    master.push_back (floatParameter ("TAP", 0.0f, 1.0f));
    // A master slot beside a channel slot shows that both kinds are searched; the count of 2 below
    // is one for each plug-in.
    engine->installInSlot (engine->masterSlots[4], std::make_unique<velktest::InProcessPlugin> ("Other", std::move (master)));
    auto other = engine->masterSlots[4].load();

    // Taken before the call, so the measured time cannot come out shorter than the real delay.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (::DelayPluginTempo::tapDelayPlugins (*engine, 120.0), 2);
    EXPECT_EQ (parameter (plugin, 1).getValue(), 1.0f);
    EXPECT_EQ (parameter (plugin, 0).getValue(), 0.0f) << "a name that only begins with tap";
    EXPECT_EQ (parameter (other, 0).getValue(), 1.0f);

    // Removed before the release: it still arrives, on the instance held.
    engine->unloadPlugin ("channel", 3, 2);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return parameter (plugin, 1).getValue() == 0.0f; }, 2000));
    // One millisecond under the nominal 40 leaves room for timer rounding.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 39.0);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return parameter (other, 0).getValue() == 0.0f; }, 2000));
}

// Sync is switched before the missing tempo parameter is noticed, and the plug-in then falls back
// to the tap pulse, still counted once.
TEST_F (DelayPluginTempo, aFerrowWithoutATempoParameterIsTreatedLikeAnyOther)
{
    Parameters ps;
    ps.push_back (syncParameter());
    ps.push_back (floatParameter ("tap tempo", 0.0f, 1.0f));
    auto delay = install (0, 0, "VELK Ferrow", std::move (ps));

    EXPECT_EQ (::DelayPluginTempo::tapDelayPlugins (*engine, 100.0), 1);
    EXPECT_EQ (parameter (delay, 0).getCurrentValueAsText(), "BPM") << "Sync was already switched";
    EXPECT_EQ (parameter (delay, 1).getValue(), 1.0f);
    // Lets the 40 ms release arrive before the fixture drops the engine.
    velktest::pump (100);
}

TEST (TempoBeat, isLitForTheFirst100MsOfEveryBeat)
{
    struct Case
    {
        double now, start, bpm;
        bool lit;
    };

    // At 120 BPM a beat lasts 500 ms. 1099 is 99 ms into it and lit, 1100 is exactly 100 and dark,
    // and 6000 is ten whole beats after the start, so lit again. A time before the start counts as
    // lit; a zero, negative or non-finite tempo gives no light.
    const Case cases[] = {
        {1000.0, 1000.0, 120.0, true},
        {1099.0, 1000.0, 120.0, true},
        {1100.0, 1000.0, 120.0, false},
        {1499.0, 1000.0, 120.0, false},
        {1500.0, 1000.0, 120.0, true},
        {6000.0, 1000.0, 120.0, true},
        {900.0, 1000.0, 120.0, true},
        {1000.0, 0.0, 0.0, false},
        {1000.0, 0.0, -60.0, false},
        {0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), false},
        {0.0, 0.0, std::numeric_limits<double>::infinity(), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (::DelayPluginTempo::tempoBeatLit (c.now, c.start, c.bpm), c.lit) << c.now << " " << c.start << " " << c.bpm;
}

TEST (TempoDialogText, acceptsDigitsWithADecimalPointOnly)
{
    struct Case
    {
        const char* text;
        double bpm; // < 0: nothing
    };

    // Outer spaces are trimmed but an inner one is refused, and so are a sign and an exponent,
    // though "1e2" would read as 100 elsewhere.
    const Case cases[] = {{"135.5", 135.5}, {" 90 ", 90.0}, {"1e2", -1.0}, {"-5", -1.0}, {"", -1.0}, {"12 0", -1.0}, {"abc", -1.0}};

    for (const auto& c : cases)
    {
        const auto parsed = ::DelayPluginTempo::parseTempoText (c.text);
        EXPECT_EQ (parsed.has_value(), c.bpm >= 0.0) << c.text;

        if (parsed)
            EXPECT_EQ (*parsed, c.bpm) << c.text;
    }
}

TEST (TempoBox, theTempoButtonAsksAndOnlyPlainNumbersSetTheTempo)
{
    velktest::DialogRecorder dialogs;
    std::vector<nativeUI::TextRequest> requests;
    std::vector<std::function<void (int, const juce::String&)>> answers;
    // Instead of opening a window, the presenter stores the request and its callback, so the test
    // can answer at a time it chooses. It captures the local vectors by reference and therefore
    // must be replaced before they go.
    const auto previous = nativeUI::Dialogs::setTextPresenter (
        [&] (const nativeUI::TextRequest& r, std::function<void (int, const juce::String&)> onResult)
        {
            requests.push_back (r);
            answers.push_back (std::move (onResult));
        });

    nativeUI::Console console{false, nullptr};
    Parameters ps;
    ps.push_back (floatParameter ("Mixer BPM", 0.0f, 1.0f));
    console.getEngine().installInSlot (console.getEngine().rackSlots[9][1],
                                       std::make_unique<velktest::InProcessPlugin> ("VELK halmond", std::move (ps)));
    auto halmond = console.getEngine().rackSlots[9][1].load();

    struct Case
    {
        const char* text;
        int button;
        double tempo;
    };

    // The tempo carries over from case to case: the first sets 135.5, the next two are refused, 90
    // is cancelled with button 0, and " 400 " is trimmed and then clamped to 300.
    const Case cases[] = {{"135.5", 1, 135.5}, {"1e2", 1, 135.5}, {"-5", 1, 135.5}, {"90", 0, 135.5}, {" 400 ", 1, 300.0}};

    for (const auto& c : cases)
    {
        console.consoleButton (nativeUI::Console::tempoButton).triggerClick();
        // triggerClick posts a message rather than clicking at once, so the dialog appears only
        // once messages are pumped.
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !answers.empty(); }, 2000));
        EXPECT_EQ (requests.back().title, "BPM");
        EXPECT_EQ (requests.back().message, "Tempo 30 - 300 BPM");
        EXPECT_EQ (requests.back().fieldName, "bpm");
        // The field opens with the current tempo to one decimal, so from the second case on it
        // shows the value kept from before.
        EXPECT_EQ (requests.back().text, juce::String (console.model().tempo, 1));
        EXPECT_EQ (requests.back().buttons.joinIntoString ("|"), "SET|CANCEL");

        // The callback is moved out and the list emptied before answering, so the next wait can
        // end only on a new dialog.
        auto answer = std::move (answers.back());
        answers.clear();
        answer (c.button, c.text);
        EXPECT_EQ (console.model().tempo, c.tempo) << c.text;
    }

    // The tempo reached the hosted plug-in.
    EXPECT_NEAR (halmond->getParameters()[0]->getValue(), 0.75f, 1e-6f);
    // The presenter is shared beyond this test, and the one installed here points at locals about
    // to be destroyed.
    nativeUI::Dialogs::setTextPresenter (previous);
}
