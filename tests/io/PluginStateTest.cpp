// Both built plug-ins, loaded through JUCE's VST3 hosting as a rack loads
// them, handed state blocks that a damaged or hostile project could hold:
// each is refused and the plug-in keeps the state it had. Without the bound,
// the deep one overflows the stack and the instruction one never returns.

#include "PluginLoading.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
struct Bundle
{
    const char* name;
    const char* path;
};

const Bundle bundles[] = {{"Vantor", VELK_VANTOR_BUNDLE}, {"Torvik", VELK_TORVIK_BUNDLE}};

// The plug-in's own state text ("<Root>...</Root>" on one line), edited.
using Edit = std::function<std::string (const std::string& text, const std::string& root)>;

std::string beforeClose (const std::string& text, const std::string& root, const std::string& inserted)
{
    const auto close = text.rfind ("</" + root + ">");
    return text.substr (0, close) + inserted + text.substr (close);
}

std::string repeated (const std::string& s, int n)
{
    std::string out;

    for (int i = 0; i < n; ++i)
        out += s;

    return out;
}

struct StateCase
{
    const char* name;
    bool applied; // false: the plug-in must keep its state
    Edit edit;
};

const StateCase stateCases[] = {
    {"asSaved", true, [] (const std::string& t, const std::string&) { return t; }},
    {"nestedPastTheStack", false,
     [] (const std::string& t, const std::string& root)
     { return beforeClose (t, root, repeated ("<x>", 100000) + repeated ("</x>", 100000)); }},
    {"nestedOneLevelPastTheBound", false,
     [] (const std::string& t, const std::string& root) { return beforeClose (t, root, repeated ("<x>", 64) + repeated ("</x>", 64)); }},
    {"instructionThenTextInside", false, [] (const std::string& t, const std::string& root) { return beforeClose (t, root, "<?p?>x"); }},
    {"notUtf8", false,
     [] (const std::string& t, const std::string& root) { return "<" + root + " note=\"\xff\xfe\"" + t.substr (root.size() + 1); }},
    {"closedByAnotherName", false,
     [] (const std::string& t, const std::string& root) { return t.substr (0, t.rfind ("</" + root + ">")) + "</Other>"; }},
    {"largerThanAnyState", false,
     [] (const std::string& t, const std::string& root)
     { return "<" + root + " pad=\"" + std::string (1 << 20, 'x') + "\"" + t.substr (root.size() + 1); }},
};

void PrintTo (const Bundle& b, std::ostream* os)
{
    *os << b.name;
}
void PrintTo (const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostedPlugin
{
public:
    explicit HostedPlugin (const Bundle& bundle)
    {
        juce::String error;
        plugin = velktest::loadVst3 (juce::File (bundle.path), 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << error;
    }

    // Every parameter to one normalised value, delivered with a block.
    void setAll (float normalised)
    {
        for (auto* p : plugin->getParameters())
            p->setValueNotifyingHost (normalised);

        processSilence();
    }

    void processSilence()
    {
        juce::AudioBuffer<float> silence (plugin->getTotalNumInputChannels(), 512);
        silence.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (silence, midi);
    }

    // The plug-in's own state, out of the host's VST3 wrapper.
    std::unique_ptr<juce::XmlElement> state()
    {
        juce::MemoryBlock host, own;
        plugin->getStateInformation (host);

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), (int)host.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                own.fromBase64Encoding (component->getAllSubText());

        return juce::AudioProcessor::getXmlFromBinary (own.getData(), (int)own.getSize());
    }

    // As a host restoring a project hands a state block to the plug-in.
    void restore (const juce::MemoryBlock& own)
    {
        juce::XmlElement host ("VST3PluginState");
        host.createNewChildElement ("IComponent")->addTextElement (own.toBase64Encoding());
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (host, data);
        plugin->setStateInformation (data.getData(), (int)data.getSize());
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

class HostileState : public ::testing::TestWithParam<std::tuple<Bundle, StateCase>>
{
};
} // namespace

TEST_P (HostileState, isRefusedAndThePluginKeepsItsState)
{
    const auto& [bundle, c] = GetParam();
    HostedPlugin hosted (bundle);
    ASSERT_NE (hosted.plugin, nullptr);

    hosted.setAll (0.3f);
    const auto saved = hosted.state();
    ASSERT_NE (saved, nullptr);
    hosted.setAll (0.7f);
    const auto current = hosted.state();
    ASSERT_FALSE (current->isEquivalentTo (saved.get(), false)) << "the two states must differ to show which one holds";

    const auto text = saved->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    hosted.restore (velktest::binaryXmlBlock (c.edit (text, saved->getTagName().toStdString())));
    hosted.processSilence();

    const auto after = hosted.state();
    ASSERT_NE (after, nullptr);
    EXPECT_TRUE (after->isEquivalentTo ((c.applied ? saved : current).get(), false))
        << (c.applied ? "the saved state was not applied" : "the state changed") << ": " << after->toString();
}

INSTANTIATE_TEST_SUITE_P (BothPlugins, HostileState, ::testing::Combine (::testing::ValuesIn (bundles), ::testing::ValuesIn (stateCases)),
                          [] (const auto& info)
                          { return std::string (std::get<0> (info.param).name) + "_" + std::get<1> (info.param).name; });
