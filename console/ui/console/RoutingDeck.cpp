/*
 * Fills one strip's routing column and turns its clicks into console edits. The input list writes
 * the strip record and applies it, the direct out list patches an output, and the buttons look up
 * a send by key and number and flip it through the console. The way back runs through refresh(),
 * which lets RoutingDeckFace work out the look of the buttons from the strip's sends. The lists
 * get their first selection without notification, so building the column edits nothing.
 */
#include "ui/console/RoutingDeck.h"

#include "ui/widgets/RoutingDeckFace.h"

namespace nativeUI
{

Console::RoutingDeck::RoutingDeck (Console& owner, int id) : console (owner), stripId (id)
{
    input.addItem ("NO INPUT", 1);

    for (int n = 1; n <= 48; ++n)
        input.addItem ("USB " + juce::String (n), n + 1);

    input.addItem ("PC L", 50);
    input.addItem ("PC R", 51);
    // Item ids are the input number plus 2: -1 selects id 1 (NO INPUT), 0 selects id 2 (USB 1), 47
    // selects id 49 (USB 48) and 48 selects id 50 (PC L). inputChanged() subtracts the same 2.
    input.setSelectedId (console.model().strips[(size_t)stripId].input + 2, juce::dontSendNotification);
    input.setEnabled (stripId < StripIds::numInputs);
    input.onChange = [this] { inputChanged(); };
    addAndMakeVisible (input);

    directOut.addItem ("DIRECT OUT", 1);

    for (int n = 1; n <= StripIds::numOutputs; ++n)
        directOut.addItem ("OUT " + juce::String (n), n + 1);

    directOut.setSelectedId (1, juce::dontSendNotification);
    directOut.onChange = [this] { directOutChanged(); };
    addAndMakeVisible (directOut);

    for (int i = 0; i < StripIds::numGroups; ++i)
    {
        groups[(size_t)i].setButtonText ("G" + juce::String (i + 1));
        groups[(size_t)i].onClick = [this, i] { toggleRoute ("group", i); };
        addAndMakeVisible (groups[(size_t)i]);
    }

    for (int i = 0; i < StripIds::numMatrices; ++i)
    {
        matrices[(size_t)i].setButtonText (juce::String (i + 1));
        matrices[(size_t)i].onClick = [this, i] { toggleRoute ("matrix", i); };
        addAndMakeVisible (matrices[(size_t)i]);
    }

    lr.onClick = [this] { toggleRoute ("lr", 0); };
    mono.onClick = [this] { toggleRoute ("mono", 0); };
    sendLevels.onClick = [this]
    {
        if (onShowSends)
            onShowSends (stripId);
    };

    for (auto* b : {&lr, &mono, &sendLevels})
        addAndMakeVisible (b);

    refresh();
}

Console::RoutingDeck::~RoutingDeck() = default;

void Console::RoutingDeck::inputChanged()
{
    auto& strip = console.model().strips[(size_t)stripId];
    strip.input = input.getSelectedId() - 2;

    // Stereo takes the next input as its right side, so the flag is dropped before the strip is
    // applied if the new input has no such partner.
    if (!hasRightHandPartner (strip.input))
        strip.stereo = false;

    console.applyStrip (stripId);
}

void Console::RoutingDeck::directOutChanged()
{
    // Id 1 is the heading DIRECT OUT and gives -1, which patches nothing; OUT 1 has id 2 and gives
    // output 0.
    const int output = directOut.getSelectedId() - 2;

    if (output < 0)
        return;

    const auto& strip = console.model().strips[(size_t)stripId];
    // Input strips appear among the output sources under the key "direct", other strips under
    // their own kind.
    const juce::String kind = stripId < StripIds::numInputs ? juce::String ("direct") : strip.kind;
    const auto sources = console.outputSources();

    // The search starts at 1, so entry 0 is never chosen. The position p itself is what
    // patchOutput() takes as the source.
    for (size_t p = 1; p < sources.size(); ++p)
    {
        if (sources[p].key == kind && sources[p].number == strip.index)
        {
            console.patchOutput (output, (int)p);
            return;
        }
    }
}

void Console::RoutingDeck::toggleRoute (const juce::String& key, int number)
{
    const auto targets = console.sendTargets (stripId);

    for (size_t i = 0; i < targets.size(); ++i)
    {
        if (targets[i].key == key && targets[i].number == number)
        {
            // A copy is changed and handed over whole, so setSend() sees the new state next to the
            // old one in the model. The position in sendTargets() is also the index into the
            // strip's sends.
            auto send = console.model().sends[(size_t)stripId][i];
            send.on = !send.on;
            console.setSend (stripId, (int)i, send);
            break;
        }
    }

    // Also runs when no send matched, so that the buttons show the model's state after any click.
    refresh();
}

void Console::RoutingDeck::refresh()
{
    const auto face = RoutingDeckFace::make (console.sendTargets (stripId), console.model().sends[(size_t)stripId]);

    auto show = [] (juce::TextButton& button, const RoutingDeckFace::Button& f)
    {
        button.setEnabled (f.enabled);
        button.setToggleState (f.lit, juce::dontSendNotification);

        if (button.getTooltip() != f.tooltip)
            button.setTooltip (f.tooltip);
    };

    show (lr, face.lr);
    show (mono, face.mono);

    for (size_t i = 0; i < groups.size(); ++i)
        show (groups[i], face.groups[i]);

    for (size_t i = 0; i < matrices.size(); ++i)
        show (matrices[i], face.matrices[i]);
}

void Console::RoutingDeck::resized()
{
    // Columns are shares of a = w - 4. With w = 100, a is 96: the four group columns start at 2,
    // 26, 50 and 74 and are 23 wide, the three matrix columns start at 2, 34 and 66 and are 31
    // wide.
    const int w = getWidth(), a = w - 4;
    input.setBounds (2, 0, w - 4, 22);

    for (int i = 0; i < StripIds::numGroups; ++i)
        groups[(size_t)i].setBounds (2 + a * (i % 4) / 4, 25 + 21 * (i / 4), a / 4 - 1, 20);

    for (int i = 0; i < StripIds::numMatrices; ++i)
        matrices[(size_t)i].setBounds (2 + a * (i % 3) / 3, 69 + 23 * (i / 3), a / 3 - 1, 22);

    lr.setBounds (2, 163, (w - 5) / 2, 22);
    mono.setBounds (w / 2, 163, w / 2 - 2, 22);
    sendLevels.setBounds (2, 187, w - 4, 22);
    directOut.setBounds (2, 212, w - 4, 22);
}

} // namespace nativeUI
