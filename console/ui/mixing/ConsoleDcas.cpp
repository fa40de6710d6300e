// DCA strips, the DCA meter, the ASSIGN page and the DCA rename target.
// Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/widgets/AssignmentBoxes.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/DcaStrip.h"
#include "ui/widgets/RoutePanel.h"

namespace nativeUI
{

namespace
{
using namespace StripIds;

// Strip id of a DCA member: inputs, FX sends 1-8, groups 1-8.
int memberStrip (int member) noexcept
{
    // Member numbers run on without gaps but strip ids do not, so each range has its own offset.
    // Group members shift down by 5: member 56, labelled GROUP 1 in showDcaAssignments, is strip
    // 51.
    return member < numInputs ? member : member < numInputs + numFx ? member + (firstFx - numInputs) : member - 5;
}
} // namespace

// Takes the highest level per side over the assigned members, so the two sides may come from
// different members: 0.5/0.2 and 0.3/0.4 give 0.5/0.4. An unknown DCA or one without members reads
// 0/0.
std::pair<float, float> Console::dcaMeter (int d) const
{
    std::pair<float, float> result{0.0f, 0.0f};

    if (!juce::isPositiveAndBelow (d, numDcas))
        return result;

    const auto& dca = model().dcas[(size_t)d];
    const auto& mix = engine->mixState;

    for (int i = 0; i < numDcaMembers; ++i)
    {
        if (!dca.members[(size_t)i])
            continue;

        float l = 0.0f, r = 0.0f;

        if (i < numInputs)
        {
            l = mix.inputMeterL[i].load();
            r = mix.inputMeterR[i].load();

            // A linked pair shows its left side from the even and its right side from the odd channel.
            if (model().stereoLinks[(size_t)i / 2])
                (i % 2 == 0 ? r : l) = 0.0f;
        }
        else if (i < numInputs + numFx)
        {
            // The meter arrays count from zero for each kind, so the ranges before it are taken
            // off: member numInputs reads fxMeterL[0].
            l = mix.fxMeterL[i - numInputs].load();
            r = mix.fxMeterR[i - numInputs].load();
        }
        else
        {
            l = mix.groupMeterL[i - numInputs - numFx].load();
            r = mix.groupMeterR[i - numInputs - numFx].load();
        }

        result.first = juce::jmax (result.first, l);
        result.second = juce::jmax (result.second, r);
    }

    return result;
}

// Destroys the old strips and builds one for each DCA the surface has a place for; the bounds are
// not set here. The callbacks hold a SafePointer and the DCA number, so once the console is gone
// they do nothing or read zero.
void Console::rebuildDcaStrips()
{
    mixingWindows.dcaStrips.clear();

    for (const auto& [d, place] : surface->getDcaPlaces())
    {
        juce::ignoreUnused (place);
        auto strip = std::make_unique<DcaStrip> (model().dcas[(size_t)d]);
        juce::Component::SafePointer<Console> safe (this);
        // Before C++20 a lambda cannot capture a structured binding, so the number is copied into
        // a plain int.
        const int dca = d;

        strip->meterSource = [safe, dca] { return safe != nullptr ? safe->dcaMeter (dca) : std::pair<float, float>{0.0f, 0.0f}; };
        strip->fader.setTooltip ("Peak anggota DCA / pre DCA / bukan penjumlahan audio");
        strip->onChange = [safe, dca]
        {
            if (safe != nullptr)
                safe->applyDca (dca);
        };
        strip->onFaderPressed = [safe, dca]
        {
            if (safe != nullptr)
                safe->selectDcaRename (dca);
        };
        strip->onAssign = [safe, dca]
        {
            if (safe != nullptr)
                safe->showDcaAssignments (dca);
        };
        // A tap on the name renames this DCA, on screen or with the keyboard.
        strip->name.onEditorShow = [safe, dca, label = juce::Component::SafePointer<juce::Label> (&strip->name)]
        {
            // The label is checked as well, because a rebuild of the strips deletes it while the
            // console lives on.
            if (safe == nullptr || label == nullptr)
                return;

            safe->selectDcaRename (dca);
            safe->keyboard.setRenameTarget (*label);
        };

        // Must come before the move, which leaves strip null; the component keeps its address, so
        // the parent's pointer to it holds.
        addAndMakeVisible (*strip);
        mixingWindows.dcaStrips.push_back (std::move (strip));
    }
}

void Console::refreshDcaStrips()
{
    for (auto& strip : mixingWindows.dcaStrips)
        strip->refresh();
}

// Box i stands for DCA member i, so the labels have to be added in member order: inputs, FX,
// groups.
void Console::showDcaAssignments (int d)
{
    if (!juce::isPositiveAndBelow (d, numDcas))
        return;

    juce::StringArray labels;

    for (int i = 0; i < numDcaMembers; ++i)
    {
        // The fixed offsets count from 1 for 48 inputs and 8 FX: member 48 is FX 1, member 56 is
        // GROUP 1. They have to change together with those counts.
        const auto prefix = i < numInputs           ? "IN " + juce::String (i + 1)
                            : i < numInputs + numFx ? "FX " + juce::String (i - 47)
                                                    : "GROUP " + juce::String (i - 55);
        labels.add (prefix + " / " + model().strips[(size_t)memberStrip (i)].name);
    }

    juce::Component::SafePointer<Console> safe (this);
    auto get = [safe, d] (int i)
    { return safe != nullptr && juce::isPositiveAndBelow (i, numDcaMembers) && safe->model().dcas[(size_t)d].members[(size_t)i]; };
    auto set = [safe, d] (int i, bool on)
    {
        if (safe == nullptr || !juce::isPositiveAndBelow (i, numDcaMembers))
            return;

        // The model is written first, since applyDca gets just the DCA number and not the changed
        // member.
        safe->model().dcas[(size_t)d].members[(size_t)i] = on;
        safe->applyDca (d);
    };

    auto* panel = new RoutePanel();
    panel->addRow (std::make_unique<AssignmentBoxes> (labels, get, set));
    presentRouting (panel, "ASSIGN / " + model().dcas[(size_t)d].name + " / highlighted boxes = assigned");
}

void Console::selectDcaRename (int d)
{
    if (!juce::isPositiveAndBelow (d, numDcas))
        return;

    selectedLabel.setText ("SELECTED\n" + model().dcas[(size_t)d].name, juce::dontSendNotification);
    keyboard.renameDca (d);
}

} // namespace nativeUI
