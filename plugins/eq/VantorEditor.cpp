/*
 * Builds the EQ editor's controls, binds them to the processor's parameter tree and turns mouse
 * input on the graph into parameter changes. Selecting a band is the central step: it throws away
 * the knobs and band attachments, makes new ones for that band and lays the window out again. A 30
 * Hz timer pulls analyser samples and the detector level, then repaints from a fresh view
 * snapshot. A graph drag lives in dragTarget from mouse down to mouse up, and the host gestures
 * opened with it stay open until endDrag.
 */
#include "VantorEditor.h"

#include "VantorGraph.h"
#include "VantorPainter.h"
#include "VantorPresetFile.h"
#include "VantorProcessor.h"
#include "VantorWordmarkData.h"

#include <cmath>

namespace
{
const char* const presetWarning = "Preset could not be saved or is not a valid VELK VANTOR preset.";

// One knob of the lower panel. The global id is read only when the band parameter is negative.
struct KnobRow
{
    int parameter; // band parameter, or -1 for a global id
    const char* globalId;
    const char* caption;
    const char* suffix;
};

// Row order fixes each knob's index: resized() puts 0 to 8 in the upper row and places 9, 10 and
// 11 one by one beside the filter controls.
const KnobRow knobRows[]{
    {VantorParameters::freq, nullptr, "FREQUENCY", " Hz"},
    {VantorParameters::gain, nullptr, "GAIN", " dB"},
    {VantorParameters::q, nullptr, "Q", ""},
    {VantorParameters::threshold, nullptr, "THRESHOLD", " dB"},
    {VantorParameters::range, nullptr, "RANGE", " dB"},
    {VantorParameters::ratio, nullptr, "RATIO", ":1"},
    {VantorParameters::attack, nullptr, "ATTACK", " ms"},
    {VantorParameters::release, nullptr, "RELEASE", " ms"},
    {VantorParameters::knee, nullptr, "KNEE", " dB"},
    {-1, "hp_freq", "HIGH PASS", " Hz"},
    {-1, "lp_freq", "LOW PASS", " Hz"},
    {-1, "output", "OUTPUT", " dB"},
};

// Index of the THRESHOLD row above; it has to follow that row if the table is reordered, because
// the detector level is written to this knob.
constexpr int thresholdKnob = 3;
} // namespace

VantorEditor::VantorEditor (VantorProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), values (VantorParameters::lookUpPointers (p.parameters)),
      wordmark (juce::ImageCache::getFromMemory (VantorWordmarkData::VantorWordmark_png, VantorWordmarkData::VantorWordmark_pngSize))
{
    setLookAndFeel (&theme);
    // Triggers resized() at once, while there are no knobs yet, so the layout code has to cope
    // with an empty knob list.
    setSize (editorWidth, editorHeight);
    setResizable (false, false);

    addAndMakeVisible (thickAndCrispButton);
    thickAndCrispButton.onClick = [this] { processor.loadThickAndCrispPreset(); };
    thickAndCrispButton.setTooltip ("Load Thick & Crisp preset: replaces all EQ settings. Use A/B first to retain your current sound.");

    for (auto* b : {&bypassButton, &resetButton, &saveButton, &loadButton, &abButton, &hpfButton, &lpfButton, &enabledButton,
                    &dynamicButton, &soloButton, &extScButton})
        addAndMakeVisible (*b);

    const std::pair<juce::TextButton*, const char*> globalToggles[]{
        {&bypassButton, "bypass"}, {&hpfButton, "hp_on"}, {&lpfButton, "lp_on"}};
    // These attachments are bound to global parameters, so they are made once and survive a change
    // of band.
    for (auto [button, id] : globalToggles)
    {
        button->setClickingTogglesState (true);
        globalToggleAttachments.add (new ButtonAttachment (processor.parameters, id, *button));
    }

    for (int i = 0; i < numBands; ++i)
    {
        auto& button = bandButtons[(size_t)i];
        button.setButtonText ("0" + juce::String (i + 1));
        button.onClick = [this, i] { selectBand (i); };
        addAndMakeVisible (button);
    }

    for (auto* box : {&shapeBox, &highPassSlopeBox, &lowPassSlopeBox, &analyserModeBox})
        addAndMakeVisible (*box);

    // Items go in before any attachment is made, since a combo box attachment maps the parameter's
    // value onto the items present.
    shapeBox.addItemList ({"Bell", "Low shelf", "High shelf"}, 1);
    for (auto* box : {&highPassSlopeBox, &lowPassSlopeBox})
        box->addItemList ({"12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"}, 1);
    analyserModeBox.addItemList ({"RTA  PRE + POST", "RTA  PRE", "RTA  POST", "RTA  OFF"}, 1);
    // The analyser mode has no parameter behind it: the box itself holds the choice, and
    // currentView() reads its id.
    analyserModeBox.setSelectedId (VantorPainter::preAndPost, juce::sendNotificationAsync);

    highPassSlopeAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, "hp_slope", highPassSlopeBox);
    lowPassSlopeAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, "lp_slope", lowPassSlopeBox);

    resetButton.onClick = [this] { processor.resetAllParameters(); };
    saveButton.onClick = [this] { preset (true); };
    loadButton.onClick = [this] { preset (false); };
    abButton.onClick = [this] { toggleAB(); };

    abButton.setTooltip ("First click copies A into B. Later clicks swap both independent settings.");
    extScButton.setTooltip ("Use the DAW sidechain bus. If disconnected, the detector receives silence.");
    soloButton.setTooltip ("Listen to this band's detector signal. Multiple solo bands are averaged.");

    // Creates the first set of knobs and band attachments, and lays them out, before the timer
    // starts.
    selectBand (0);
    startTimerHz (30);
}

VantorEditor::~VantorEditor()
{
    stopTimer();
    // Closing the editor in mid-drag would otherwise leave the host with a change gesture that
    // never ends.
    endDrag();
    // The theme is a member and dies before the base class does, so the component must let go of
    // it here.
    setLookAndFeel (nullptr);
}

// Returns a reference, so the id must name a parameter that exists in the tree.
juce::RangedAudioParameter& VantorEditor::parameter (const juce::String& id) const
{
    auto* p = processor.parameters.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

// Takes a value in the parameter's own units, such as Hz or dB, and normalises it to 0..1 for the
// host. It opens no gesture; during a drag, mouseDown and endDrag bracket the calls.
void VantorEditor::setPlainNotifyingHost (const juce::String& id, float plainValue)
{
    auto& p = parameter (id);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

// Appends to the knob list, so the order of calls decides the index. The colour comes from
// selectedBand, which must already be the new band.
void VantorEditor::makeKnob (const juce::String& id, const juce::String& caption, const juce::String& suffix)
{
    auto* knob = knobs.add (new Knob (processor, id, caption, suffix));
    addAndMakeVisible (knob);
    const auto colour = VantorGraph::bandColour (selectedBand);
    knob->slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    knob->slider.setColour (juce::Slider::textBoxTextColourId, colour);
}

// Works as a full rebuild even if the band is already selected. References to knobs taken before
// the call are dead afterwards.
void VantorEditor::selectBand (int band)
{
    using namespace VantorParameters;
    selectedBand = juce::jlimit (0, numBands - 1, band);

    // The old bindings go first: while still attached, they would pass the new band's states on to
    // the previous band's parameters. The knobs are then deleted along with their own links.
    bandToggleAttachments.clear();
    shapeAttachment.reset();
    knobs.clear();

    for (const auto& row : knobRows)
        makeKnob (row.parameter >= 0 ? bandParameterId (selectedBand, row.parameter) : juce::String (row.globalId), row.caption,
                  row.suffix);

    auto& threshold = knobs[thresholdKnob]->slider;
    // Seeds the level for the new knob, so that it does not have to wait for the next timer tick.
    threshold.getProperties().set ("detectorDb", (double)processor.meters.detectorLevelDb[(size_t)selectedBand].load());
    threshold.setTooltip ("Detector level follows the outer arc (-72 to 0 dB). White mark: threshold. Amber: level above threshold.");

    const std::pair<juce::TextButton*, int> toggles[]{
        {&enabledButton, on}, {&dynamicButton, dyn}, {&soloButton, solo}, {&extScButton, external}};
    for (auto [button, p] : toggles)
    {
        button->setClickingTogglesState (true);
        bandToggleAttachments.add (new ButtonAttachment (processor.parameters, bandParameterId (selectedBand, p), *button));
    }

    shapeAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, bandParameterId (selectedBand, shape), shapeBox);

    // No notification, because a click message would call selectBand again from the button's
    // handler.
    for (int i = 0; i < numBands; ++i)
        bandButtons[(size_t)i].setToggleState (i == selectedBand, juce::dontSendNotification);

    // The window size has not changed, so nothing else would give the new knobs their bounds.
    resized();
    repaint();
}

void VantorEditor::resized()
{
    thickAndCrispButton.setBounds (536, 23, 142, 32);
    resetButton.setBounds (690, 23, 66, 32);
    loadButton.setBounds (762, 23, 66, 32);
    saveButton.setBounds (834, 23, 66, 32);
    abButton.setBounds (906, 23, 76, 32);
    bypassButton.setBounds (994, 23, 100, 32);
    analyserModeBox.setBounds (38, 78, 200, 25);

    for (int i = 0; i < numBands; ++i)
        bandButtons[(size_t)i].setBounds (30 + 178 * i, 444, 40, 25);

    enabledButton.setBounds (162, 545, 83, 26);
    shapeBox.setBounds (256, 545, 124, 26);
    dynamicButton.setBounds (396, 545, 92, 26);
    soloButton.setBounds (501, 545, 64, 26);
    extScButton.setBounds (578, 545, 80, 26);

    // Knobs are 112 wide at a pitch of 119: the ninth starts at 27 + 119 * 8 = 979 and ends at
    // 1091, inside the 1120 pixel window.
    for (int i = 0; i < 9 && i < knobs.size() && 27 + 119 * i <= 1097; ++i)
        knobs[i]->setBounds (27 + 119 * i, 584, 112, 111);

    if (knobs.size() == 12)
    {
        knobs[9]->setBounds (100, 710, 140, 73);
        knobs[10]->setBounds (494, 710, 140, 73);
        knobs[11]->setBounds (867, 710, 120, 73);
    }

    hpfButton.setBounds (30, 726, 62, 27);
    highPassSlopeBox.setBounds (251, 726, 119, 27);
    lpfButton.setBounds (424, 726, 62, 27);
    lowPassSlopeBox.setBounds (645, 726, 119, 27);
}

// Swaps the live settings with the stored copy. With settings X, the first click only stores X and
// shows B; after an edit to Y, the second click brings X back, stores Y and shows A.
void VantorEditor::toggleAB()
{
    // The copy has to be taken before replaceState, which overwrites the live settings.
    auto current = processor.parameters.copyState();

    if (storedAB.isValid())
        processor.parameters.replaceState (storedAB);

    storedAB = current;
    showingB = !showingB;
    abButton.setButtonText (showingB ? "B  /  A" : "A  /  B");
}

void VantorEditor::preset (bool save)
{
    // Held as a member because launchAsync returns at once and the chooser must outlive this call.
    fileChooser =
        std::make_unique<juce::FileChooser> (save ? "Save VELK VANTOR preset" : "Load VELK VANTOR preset",
                                             juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "*.vtpreset", true);

    const auto flags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                  juce::FileBrowserComponent::warnAboutOverwriting
                            : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // The dialog can finish after the editor has been closed; the safe pointer then reads as null.
    fileChooser->launchAsync (flags, [safe = juce::Component::SafePointer<VantorEditor> (this), save] (const juce::FileChooser& chooser)
                              { applyPresetFile (safe, save, chooser.getResult()); });
}

void VantorEditor::applyPresetFile (juce::Component::SafePointer<VantorEditor> editor, bool saving, const juce::File& file)
{
    if (editor == nullptr || file == juce::File())
        return;

    auto& tree = editor->processor.parameters;
    // Stays false when the XML cannot be made, read, written or applied, so each of these failures
    // ends in the same warning.
    bool ok = false;

    if (saving)
    {
        if (auto xml = tree.copyState().createXml())
            ok = VantorPresetFile::save (*xml, file);
    }
    else if (auto xml = VantorPresetFile::read (file))
    {
        ok = editor->processor.applyStateXml (*xml);
    }

    if (!ok)
        editor->showPresetWarning();
}

void VantorEditor::showPresetWarning()
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Preset", presetWarning);
}

// Painting and hit testing both use this snapshot, so mouseDown looks for handles by the same
// position functions and current values as the view offers.
VantorView VantorEditor::currentView() const
{
    return VantorView::read (values, processor.meters, selectedBand, analyserModeBox.getSelectedId());
}

void VantorEditor::paint (juce::Graphics& g)
{
    VantorPainter::paint (g, currentView(), analyser, wordmark);
}

void VantorEditor::timerCallback()
{
    updateAnalyser();
}

void VantorEditor::updateAnalyser()
{
    analyser.drain ([this] (float* pre, float* post, int count) { return processor.readAnalyserSamples (pre, post, count); });

    // Passes the latest detector level to the threshold slider as a property; setting a property
    // does not redraw it, hence the explicit repaint.
    if (knobs.size() > thresholdKnob)
    {
        auto& threshold = knobs[thresholdKnob]->slider;
        threshold.getProperties().set ("detectorDb", (double)processor.meters.detectorLevelDb[(size_t)selectedBand].load());
        threshold.repaint();
    }

    repaint();
}

// Filter handles are tested before the graph area and before the band nodes, so they win where
// they overlap a node. The high-pass handle is tried first.
void VantorEditor::mouseDown (const juce::MouseEvent& e)
{
    using namespace VantorParameters;
    endDrag();

    const auto p = e.position;
    const auto view = currentView();

    for (int side : {VantorView::highPassSide, VantorView::lowPassSide})
    {
        if (p.getDistanceFrom (view.filterHandlePosition (side)) < 18.0f)
        {
            const juce::String prefix = side == VantorView::highPassSide ? "hp" : "lp";
            // Grabbing a handle switches its filter on, even if the mouse never moves. That is a
            // complete gesture of its own, separate from the frequency gesture left open for the
            // drag.
            auto& onParameter = parameter (prefix + "_on");
            onParameter.beginChangeGesture();
            onParameter.setValueNotifyingHost (1.0f);
            onParameter.endChangeGesture();

            dragTarget = side == VantorView::highPassSide ? highPassHandle : lowPassHandle;
            parameter (prefix + "_freq").beginChangeGesture();
            return;
        }
    }

    const auto graph = VantorGraph::area();
    if (!graph.contains (p))
        return;

    // Finds the closest node under 24 pixels away. The strict comparison gives a tie to the lower
    // band: distances 15, 9 and 9 for bands 0, 1 and 2 pick band 1.
    int nearest = noDrag;
    float nearestDistance = 24.0f;

    for (int b = 0; b < numBands; ++b)
    {
        const auto distance = p.getDistanceFrom (view.nodePosition (b));

        if (distance < nearestDistance)
        {
            nearest = b;
            nearestDistance = distance;
        }
    }

    if (nearest == noDrag)
        return;

    selectBand (nearest);
    // endDrag uses this value to find which gestures to close, so it must match the ones begun
    // here.
    dragTarget = nearest;
    parameter (bandParameterId (nearest, freq)).beginChangeGesture();
    parameter (bandParameterId (nearest, gain)).beginChangeGesture();
}

void VantorEditor::mouseDrag (const juce::MouseEvent& e)
{
    using namespace VantorParameters;

    if (dragTarget == noDrag)
        return;

    const auto f = (float)VantorGraph::frequencyForX (e.position.x);

    // Band indices lie below the two handle values 6 and 7, and noDrag has already returned, so
    // one comparison tells bands from filters.
    if (dragTarget < numBands)
    {
        setPlainNotifyingHost (bandParameterId (dragTarget, freq), f);
        // The pointer may leave the graph during a drag, so the gain is held to -18..18 dB.
        setPlainNotifyingHost (bandParameterId (dragTarget, gain), (float)juce::jlimit (-18.0, 18.0, VantorGraph::gainForY (e.position.y)));
    }
    else if (dragTarget == highPassHandle)
    {
        setPlainNotifyingHost ("hp_freq", juce::jlimit (20.0f, 2000.0f, f));
    }
    else
    {
        setPlainNotifyingHost ("lp_freq", juce::jlimit (1000.0f, 20000.0f, f));
    }

    repaint();
}

void VantorEditor::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

// Can be called at any time: with no drag it does nothing, and clearing the target keeps a second
// call from ending the same gestures twice.
void VantorEditor::endDrag()
{
    using namespace VantorParameters;

    if (dragTarget >= 0 && dragTarget < numBands)
    {
        parameter (bandParameterId (dragTarget, freq)).endChangeGesture();
        parameter (bandParameterId (dragTarget, gain)).endChangeGesture();
    }
    else if (dragTarget == highPassHandle || dragTarget == lowPassHandle)
    {
        parameter (dragTarget == highPassHandle ? "hp_freq" : "lp_freq").endChangeGesture();
    }

    dragTarget = noDrag;
}

// Changes the Q of the selected band, not of the node under the pointer. The step is a ratio: a
// delta of 0.1 takes a Q of 1 to about 1.105, and -0.1 leads back, within the limits of 0.1 and
// 18.
void VantorEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!VantorGraph::area().contains (e.position))
        return;

    const auto id = VantorParameters::bandParameterId (selectedBand, VantorParameters::q);
    auto& q = parameter (id);
    const auto current = q.convertFrom0to1 (q.getValue());
    q.beginChangeGesture();
    q.setValueNotifyingHost (q.convertTo0to1 (juce::jlimit (0.1f, 18.0f, current * std::exp (wheel.deltaY))));
    q.endChangeGesture();
}
