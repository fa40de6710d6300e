// VELK VANTOR's editor on a real processor: fixed layout, texts, tooltips,
// band selection and its bindings, knob texts and gestures, A/B and presets.

#include "EditorFixture.h"
#include "VantorGraph.h"

using eqtest::EditorFixture;

namespace
{
// Looks through the open top-level windows for an alert box titled "Preset" and answers the first
// one found, or null. The tests read null as "no error was shown", so a box left over from an
// earlier step would give a wrong answer.
juce::AlertWindow* presetBox()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (box->getName() == "Preset")
                return box;
    return nullptr;
}

// Cancelling only ends the modal state; the box itself goes away when the message loop next runs.
// The pump gives it that chance, so the next presetBox() call does not find the old box.
void closeBoxes()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    velktest::pump (50);
}
} // namespace

// The window cannot be resized, so positions are compared as exact pixels and any layout change
// must be entered here as well.
TEST_F (EditorFixture, layoutIsTheFixedPixelTable)
{
    EXPECT_EQ (editor->getWidth(), 1120);
    EXPECT_EQ (editor->getHeight(), 790);
    EXPECT_FALSE (editor->isResizable());

    auto& e = *editor;
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> table{
        {&e.thickAndCrispButton, {536, 23, 142, 32}},
        {&e.resetButton, {690, 23, 66, 32}},
        {&e.loadButton, {762, 23, 66, 32}},
        {&e.saveButton, {834, 23, 66, 32}},
        {&e.abButton, {906, 23, 76, 32}},
        {&e.bypassButton, {994, 23, 100, 32}},
        {&e.analyserModeBox, {38, 78, 200, 25}},
        {&e.enabledButton, {162, 545, 83, 26}},
        {&e.shapeBox, {256, 545, 124, 26}},
        {&e.dynamicButton, {396, 545, 92, 26}},
        {&e.soloButton, {501, 545, 64, 26}},
        {&e.extScButton, {578, 545, 80, 26}},
        {e.knobs[9], {100, 710, 140, 73}},
        {e.knobs[10], {494, 710, 140, 73}},
        {e.knobs[11], {867, 710, 120, 73}},
        {&e.hpfButton, {30, 726, 62, 27}},
        {&e.highPassSlopeBox, {251, 726, 119, 27}},
        {&e.lpfButton, {424, 726, 62, 27}},
        {&e.lowPassSlopeBox, {645, 726, 119, 27}},
    };
    // The table's rectangles are relative to the parent component. A mismatch prints the
    // component's name and its actual bounds, because the row alone would not tell which control
    // moved.
    for (const auto& [component, bounds] : table)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    // Band buttons stand 178 px apart: the first starts at x = 30 and the sixth at 30 + 178 * 5 =
    // 920.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (e.bandButtons[(size_t)i].getBounds(), juce::Rectangle<int> (30 + 178 * i, 444, 40, 25)) << i;

    ASSERT_EQ (e.knobs.size(), 12);
    // The nine band knobs share one row, 119 px apart. The last starts at 27 + 119 * 8 = 979 and
    // ends at 1091, inside the 1120 px window. Knobs 9 to 11 stand elsewhere and are in the table
    // above.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (e.knobs[i]->getBounds(), juce::Rectangle<int> (27 + 119 * i, 584, 112, 111)) << i;

    // These bounds are measured from the knob's own corner: a 20 px caption and a 91 px slider
    // together fill its height of 111 px.
    auto& knob = *e.knobs[0];
    EXPECT_EQ (knob.caption.getBounds(), juce::Rectangle<int> (0, 0, 112, 20));
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 20, 112, 91));
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 95);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 22);
    EXPECT_TRUE (knob.slider.isTextBoxEditable());
}

// Texts are compared literally, spaces included, so a changed label or tooltip has to be changed
// here too.
TEST_F (EditorFixture, showsTheExactTextsItemsAndTooltips)
{
    auto& e = *editor;
    const std::vector<std::pair<juce::Button*, const char*>> buttons{
        {&e.bypassButton, "BYPASS"},   {&e.resetButton, "RESET"}, {&e.saveButton, "SAVE"},    {&e.loadButton, "LOAD"},
        {&e.abButton, "A / B"},        {&e.hpfButton, "HPF"},     {&e.lpfButton, "LPF"},      {&e.enabledButton, "ENABLED"},
        {&e.dynamicButton, "DYNAMIC"}, {&e.soloButton, "SOLO"},   {&e.extScButton, "EXT SC"}, {&e.thickAndCrispButton, "THICK & CRISP"},
    };
    for (const auto& [button, text] : buttons)
        EXPECT_EQ (button->getButtonText(), text);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (e.bandButtons[(size_t)i].getButtonText(), "0" + juce::String (i + 1));

    // Writes a box's entries as "id=text" joined by bars, so one comparison covers the ids, the
    // wording and the order of the list.
    const auto items = [] (juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (juce::String (box.getItemId (i)) + "=" + box.getItemText (i));
        return texts.joinIntoString ("|");
    };
    EXPECT_EQ (items (e.shapeBox), "1=Bell|2=Low shelf|3=High shelf");
    EXPECT_EQ (items (e.highPassSlopeBox), "1=12 dB/oct|2=24 dB/oct|3=36 dB/oct|4=48 dB/oct");
    // Both slope boxes must offer the same list, so the high-pass text checked above serves for
    // the low-pass box too.
    EXPECT_EQ (items (e.lowPassSlopeBox), items (e.highPassSlopeBox));
    EXPECT_EQ (items (e.analyserModeBox), "1=RTA  PRE + POST|2=RTA  PRE|3=RTA  POST|4=RTA  OFF");
    // Item ids count from 1, since JUCE keeps id 0 for "nothing selected".
    EXPECT_EQ (e.analyserModeBox.getSelectedId(), 1);
    EXPECT_EQ (e.highPassSlopeBox.getSelectedId(), 2); // 24 dB/oct by default

    EXPECT_EQ (e.thickAndCrispButton.getTooltip(),
               "Load Thick & Crisp preset: replaces all EQ settings. Use A/B first to retain your current sound.");
    EXPECT_EQ (e.abButton.getTooltip(), "First click copies A into B. Later clicks swap both independent settings.");
    EXPECT_EQ (e.extScButton.getTooltip(), "Use the DAW sidechain bus. If disconnected, the detector receives silence.");
    EXPECT_EQ (e.soloButton.getTooltip(), "Listen to this band's detector signal. Multiple solo bands are averaged.");
    // The dash is spelt as its three UTF-8 bytes and decoded by fromUTF8, because a juce::String
    // made from a plain char pointer expects ASCII.
    EXPECT_EQ (e.knobs[0]->slider.getTooltip(),
               juce::String::fromUTF8 ("FREQUENCY \xe2\x80\x94 double-click to reset; type a value below the knob."));
    // The threshold knob has its own tooltip, since its arc also shows the detector level.
    EXPECT_EQ (e.knobs[3]->slider.getTooltip(),
               "Detector level follows the outer arc (-72 to 0 dB). White mark: threshold. Amber: level above threshold.");
}

// Colours are written as ARGB with alpha first. The two 0x00000000 entries are therefore fully
// transparent: the sliders' value boxes show neither an outline nor a background.
TEST_F (EditorFixture, themeHoldsThePaletteColours)
{
    auto& lf = editor->getLookAndFeel();
    const std::vector<std::pair<int, juce::uint32>> colours{
        {juce::ResizableWindow::backgroundColourId, 0xff10151b}, {juce::TextButton::buttonColourId, 0xff273240},
        {juce::TextButton::buttonOnColourId, 0xff306354},        {juce::TextButton::textColourOffId, 0xffe5eef7},
        {juce::TextButton::textColourOnId, 0xff74ead2},          {juce::ComboBox::backgroundColourId, 0xff222d39},
        {juce::ComboBox::outlineColourId, 0xff364454},           {juce::ComboBox::textColourId, 0xffe5eef7},
        {juce::Slider::textBoxTextColourId, 0xffe5eef7},         {juce::Slider::textBoxOutlineColourId, 0x00000000},
        {juce::Slider::textBoxBackgroundColourId, 0x00000000},   {juce::Label::textColourId, 0xff8798a9},
    };
    // The id is printed in hex on a mismatch, the form in which JUCE declares its colour ids.
    for (auto [id, argb] : colours)
        EXPECT_EQ (lf.findColour (id).getARGB(), argb) << std::hex << id;
}

// Walks through the six bands with real clicks and checks that knobs, colours, toggles and the
// shape box follow the selected one. Parameter ids count bands from 1 and the editor's indices
// from 0, so n = 2 is "b3_".
TEST_F (EditorFixture, selectingABandRebindsEveryBandControl)
{
    static const char* captions[]{"FREQUENCY", "GAIN",    "Q",    "THRESHOLD", "RANGE",    "RATIO",
                                  "ATTACK",    "RELEASE", "KNEE", "HIGH PASS", "LOW PASS", "OUTPUT"};
    // Suffixes for knobs 0 to 8, in the same order as the captions. Knobs 9 to 11 have none
    // because they belong to no band.
    static const char* suffixes[]{"freq", "gain", "q", "threshold", "range", "ratio", "attack", "release", "knee"};
    edtest::PeerMouse mouse (*editor);

    for (int n = 0; n < 6; ++n)
    {
        SCOPED_TRACE (n);
        const auto prefix = "b" + juce::String (n + 1) + "_";
        // A different level for each band, from -30 dB for the first to -35 dB for the sixth,
        // stored before the click. The detector check further down then passes only if the
        // selection picked up this band's meter.
        direct.processor.meters.detectorLevelDb[(size_t)n].store (-30.0f - (float)n);
        // Gains differ too, from 1.5 to 6.5 dB, so a gain knob still bound to the previous band
        // would show a wrong value.
        set (prefix + "gain", 1.5f + (float)n);
        mouse.click (centreOf (editor->bandButtons[(size_t)n]));
        // Stops the test if the click missed, since the checks after it would be comparing the
        // wrong band.
        ASSERT_EQ (editor->getSelectedBand(), n);

        // Exactly one band button is lit, so the earlier one must have gone out.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (editor->bandButtons[(size_t)i].getToggleState(), i == n);

        const auto colour = VantorGraph::bandColour (n);
        ASSERT_EQ (editor->knobs.size(), 12);
        // The three global knobs take the band's colour as well, though their parameters stay the
        // same whichever band is selected.
        for (int k = 0; k < 12; ++k)
        {
            auto& knob = *editor->knobs[k];
            EXPECT_EQ (knob.caption.getText(), captions[k]);
            EXPECT_EQ (knob.slider.findColour (juce::Slider::rotarySliderFillColourId), colour) << k;
            EXPECT_EQ (knob.slider.findColour (juce::Slider::textBoxTextColourId), colour) << k;
            // Knobs below 9 use the band's prefix, the rest a fixed id: with n = 2, knob 4 reads
            // "b3_range" and knob 9 reads "hp_freq".
            const auto id = k < 9 ? prefix + suffixes[k] : juce::String (k == 9 ? "hp_freq" : k == 10 ? "lp_freq" : "output");
            EXPECT_NEAR (knob.slider.getValue(), plain (id), 1e-3) << id;
        }
        // The level travels to the knob as a component property. A missing property would read as
        // 0 and fail here.
        EXPECT_DOUBLE_EQ ((double)editor->knobs[3]->slider.getProperties()["detectorDb"], -30.0 - n);

        // Each toggle follows its parameter and a click on it reaches that parameter.
        const std::vector<std::pair<juce::TextButton*, juce::String>> toggles{{&editor->enabledButton, prefix + "on"},
                                                                              {&editor->dynamicButton, prefix + "dyn"},
                                                                              {&editor->soloButton, prefix + "solo"},
                                                                              {&editor->extScButton, prefix + "external"}};
        for (const auto& [button, id] : toggles)
        {
            // The starting state is read and not assumed, because the four toggles need not share
            // a default. On and off are stored as 1 and 0, hence the comparison with 0.5.
            const auto before = plain (id) > 0.5f;
            EXPECT_EQ (button->getToggleState(), before) << id;
            mouse.click (centreOf (*button));
            EXPECT_EQ (plain (id) > 0.5f, !before) << id;
            EXPECT_EQ (button->getToggleState(), !before) << id;
            // A second click puts the parameter back, so that a solo or a disabled band does not
            // carry over into the following checks.
            mouse.click (centreOf (*button));
        }

        // The parameter counts choices from 0 and the box from 1: value 2 shows as id 3, and
        // choosing id 2 below writes value 1.
        set (prefix + "shape", 2.0f);
        EXPECT_EQ (editor->shapeBox.getSelectedId(), 3);
        // The synchronous notification makes the binding write the parameter before the next line
        // reads it.
        editor->shapeBox.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (plain (prefix + "shape"), 1.0f);
    }
}

// Checks both directions: value to text through the slider's formatter, and typed text back to the
// parameter.
TEST_F (EditorFixture, knobsShowAndReadTheirValueTexts)
{
    struct Case
    {
        int knob;
        double value;
        const char* text;
    };
    // Frequencies lose their decimals (1234.4 shows as 1234 Hz), times keep one, and ratio, Q and
    // the dB values keep two. The number before each value is the knob index.
    const Case cases[]{{0, 80.0, "80 Hz"}, {0, 1234.4, "1234 Hz"}, {6, 10.0, "10.0 ms"},  {7, 150.0, "150.0 ms"},
                       {5, 4.0, "4.00:1"}, {2, 1.0, "1.00"},       {1, -3.5, "-3.50 dB"}, {11, 0.0, "0.00 dB"}};
    for (const auto& c : cases)
        EXPECT_EQ (editor->knobs[c.knob]->slider.getTextFromValue (c.value), c.text) << c.knob;

    // No band has been clicked, so the knobs are still bound to band 1, and the typed values below
    // must arrive in b1_ parameters.
    auto& frequency = editor->knobs[0]->slider;
    EXPECT_EQ (edtest::valueBoxOf (frequency)->getText(), "80 Hz");

    // Typed into the value box: the number at the start counts, the unit is ignored.
    edtest::valueBoxOf (frequency)->setText ("1000 Hz", juce::sendNotificationSync);
    // A small tolerance is needed because a typed value passes through the parameter's normalised
    // 0 to 1 range and back as a float.
    EXPECT_NEAR (plain ("b1_freq"), 1000.0f, 0.01f);
    EXPECT_EQ (edtest::valueBoxOf (frequency)->getText(), "1000 Hz");
    edtest::valueBoxOf (editor->knobs[5]->slider)->setText ("2.5:1", juce::sendNotificationSync);
    EXPECT_NEAR (plain ("b1_ratio"), 2.5f, 0.01f);
}

// Two separate ways to reset a knob. The gain is moved to 7 dB before each, so a gesture that does
// nothing cannot pass.
TEST_F (EditorFixture, doubleClickAndAltClickGiveTheDefault)
{
    edtest::PeerMouse mouse (*editor);
    // The value box takes the bottom 22 of the slider's 91 px, which leaves a dial 69 px high. Its
    // middle lies about 10 px above the slider's own centre: 45 - 10 = 35.
    const auto knobCentre = centreOf (editor->knobs[1]->slider).translated (0.0f, -10.0f);

    set ("b1_gain", 7.0f);
    mouse.click (knobCentre, juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ (plain ("b1_gain"), 0.0f);

    set ("b1_gain", 7.0f);
    auto* peer = editor->getPeer();
    // The peer expects positions relative to its own component, which need not be the editor, so
    // the point is converted first.
    const auto at = peer->getComponent().getLocalPoint (editor.get(), knobCentre);
    // Stamped 100 seconds ahead of the clock, so that the Alt click above cannot be counted as the
    // first half of this double click.
    const auto t = juce::Time::currentTimeMillis() + 100000;
    for (int i = 0; i < 2; ++i)
    {
        // The presses come at t and t + 60 ms, each released 20 ms later, close enough together to
        // count as a double click.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f,
                                t + 60 * i);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, t + 60 * i + 20);
    }
    EXPECT_FLOAT_EQ (plain ("b1_gain"), 0.0f);
}

// A host must see one begin and one matching end even if nothing was changed. The recorder writes
// a begin as "+id" and an end as "-id".
TEST_F (EditorFixture, aClickWithoutMovementIsOneGestureWhereverTheKnobIsTouched)
{
    edtest::GestureRecorder gestures (direct.processor);
    edtest::PeerMouse mouse (*editor);
    auto& knob = *editor->knobs[0];
    const auto before = plain ("b1_freq");

    for (auto* part : std::initializer_list<juce::Component*>{&knob.slider, &knob.caption})
    {
        gestures.events.clear();
        // Only the slider needs the 10 px lift, to hit the dial and not the value box's side; the
        // caption is clicked at its centre.
        mouse.click (centreOf (*part).translated (0.0f, part == &knob.slider ? -10.0f : 0.0f));
        EXPECT_EQ (gestures.events, (std::vector<juce::String>{"+b1_freq", "-b1_freq"})) << part->getName();
    }
    // The gesture alone must not move the value.
    EXPECT_FLOAT_EQ (plain ("b1_freq"), before);
}

// The first click keeps the current settings as A and carries on with a copy as B. The later
// clicks swap the two, so each side has to return with its own values.
TEST_F (EditorFixture, abRemembersAndSwapsTheSettings)
{
    edtest::PeerMouse mouse (*editor);
    set ("b1_gain", 3.0f);
    set ("hp_on", 1.0f);

    mouse.click (centreOf (editor->abButton));
    EXPECT_EQ (editor->abButton.getButtonText(), "B  /  A");
    EXPECT_NEAR (plain ("b1_gain"), 3.0f, 1e-4); // nothing audible changes
    EXPECT_EQ (plain ("hp_on"), 1.0f);

    // These edits belong to B only. The next click must bring A's 3 dB back, and the one after it
    // B's -5 dB.
    set ("b1_gain", -5.0f);
    set ("hp_on", 0.0f);
    mouse.click (centreOf (editor->abButton));
    EXPECT_EQ (editor->abButton.getButtonText(), "A  /  B");
    EXPECT_NEAR (plain ("b1_gain"), 3.0f, 1e-4);
    EXPECT_EQ (plain ("hp_on"), 1.0f);
    // The controls must follow the swapped parameters too, not just the processor.
    EXPECT_TRUE (editor->hpfButton.getToggleState());
    EXPECT_NEAR (editor->knobs[1]->slider.getValue(), 3.0, 1e-4);

    mouse.click (centreOf (editor->abButton));
    EXPECT_EQ (editor->abButton.getButtonText(), "B  /  A");
    EXPECT_NEAR (plain ("b1_gain"), -5.0f, 1e-4);
}

// The preset comes first because it moves the values away from their defaults; on a fresh
// processor a reset would have nothing to undo.
TEST_F (EditorFixture, resetAndThickAndCrispButtonsSetTheirParameterSets)
{
    edtest::PeerMouse mouse (*editor);
    mouse.click (centreOf (editor->thickAndCrispButton));
    EXPECT_NEAR (plain ("b1_freq"), 85.0f, 0.01f);
    EXPECT_EQ (plain ("b1_shape"), 1.0f);
    EXPECT_NEAR (plain ("output"), -2.5f, 1e-4);

    mouse.click (centreOf (editor->resetButton));
    EXPECT_NEAR (plain ("b1_freq"), 80.0f, 0.01f);
    EXPECT_EQ (plain ("b1_shape"), 0.0f);
    EXPECT_NEAR (plain ("output"), 0.0f, 1e-4);
}

// Saves, inspects the file as XML and then loads it again, so both the format and the round trip
// are covered.
TEST_F (EditorFixture, savingWritesTheTreeUnderTheVtpresetExtension)
{
    set ("b2_gain", 4.25f);
    const auto folder = velktest::testHome().getChildFile ("presets");
    folder.createDirectory();

    // The second argument chooses the direction: true saves, false loads. The name deliberately
    // carries the wrong extension, which has to be replaced and not added to.
    VantorEditor::applyPresetFile (editor.get(), true, folder.getChildFile ("Vocal.xml"));

    EXPECT_FALSE (folder.getChildFile ("Vocal.xml").exists());
    const auto written = folder.getChildFile ("Vocal.vtpreset");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (written.loadFileAsString().startsWith ("<?xml"));
    // parseXML answers null for text it cannot parse, so this is asserted before the tree is used.
    auto xml = juce::parseXML (written);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Vantor");
    // Together with the count of PARAM elements below, which is also 92, this shows that the root
    // has no other kind of child.
    EXPECT_EQ (xml->getNumChildElements(), 92);
    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        ++params;
        if (child->getStringAttribute ("id") == "b2_gain")
        {
            EXPECT_NEAR (child->getDoubleAttribute ("value"), 4.25, 1e-4);
        }
    }
    EXPECT_EQ (params, 92);
    EXPECT_EQ (presetBox(), nullptr);

    // Loaded back after a change, the saved value returns.
    set ("b2_gain", -1.0f);
    // The gain was moved to -1 dB first, so 4.25 can only have come from the file.
    VantorEditor::applyPresetFile (editor.get(), false, written);
    EXPECT_FLOAT_EQ (plain ("b2_gain"), 4.25f);
    // Band 1 is still selected, so the gain knob must go on showing band 1 and not the band whose
    // value was just loaded.
    EXPECT_NEAR (editor->knobs[1]->slider.getValue(), plain ("b1_gain"), 1e-6);
}

// Each case writes a file, loads it and expects either both values or neither of them plus the
// message box.
TEST_F (EditorFixture, presetFilesLoadOnlyWithAVantorRoot)
{
    const auto folder = velktest::testHome().getChildFile ("presets");
    folder.createDirectory();
    // Builds a small preset with two parameters under the given root name, so the cases can differ
    // in the root alone.
    const auto presetWith = [] (const juce::String& root, const juce::String& value)
    {
        return "<?xml version=\"1.0\"?>\n<" + root + "><PARAM id=\"b1_gain\" value=\"" + value +
               "\"/><PARAM id=\"b1_q\" value=\"2.5\"/></" + root + ">";
    };
    // Fifty thousand opened and never closed elements: input that is both malformed and very
    // deeply nested, which must end in the message box like other bad files.
    juce::String deep;
    for (int i = 0; i < 50000; ++i)
        deep << "<a>";

    struct Case
    {
        const char* name;
        juce::String content;
        bool loads;
    };
    // The root is accepted in two spellings, "VANTOR" and "Vantor". "Parameters" is well-formed
    // XML with the same values inside, so only its root can be the reason for refusing it.
    const Case cases[]{
        {"upper.vtpreset", presetWith ("VANTOR", "6.5"), true},
        {"plain.vtpreset", presetWith ("Vantor", "6.5"), true},
        {"compressor.vtpreset", presetWith ("Parameters", "6.5"), false},
        {"text.vtpreset", "not xml at all", false},
        {"empty.vtpreset", "", false},
        {"deep.vtpreset", "<Vantor>" + deep, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both values start at 1, which no file contains, so a refused file that was applied in
        // part would show.
        set ("b1_gain", 1.0f);
        set ("b1_q", 1.0f);
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText (c.content));

        VantorEditor::applyPresetFile (editor.get(), false, file);
        // Lets pending messages run before the parameters and the box are looked at.
        velktest::pump (20);

        EXPECT_FLOAT_EQ (plain ("b1_gain"), c.loads ? 6.5f : 1.0f);
        EXPECT_FLOAT_EQ (plain ("b1_q"), c.loads ? 2.5f : 1.0f);
        auto* box = presetBox();
        EXPECT_EQ (box != nullptr, !c.loads);
        if (box != nullptr)
        {
            // The description holds the title and then the message, so one comparison covers both.
            EXPECT_EQ (box->getDescription(), "Preset. Preset could not be saved or is not a valid VELK VANTOR preset.");
        }
        // The box has to be gone before the next case, which would otherwise find it and take it
        // for its own.
        closeBoxes();
    }

    // The saved state of a loaded preset keeps the tree's own root spelling.
    EXPECT_EQ (direct.processor.parameters.copyState().getType().toString(), "Vantor");
}

// One bad value does not refuse the whole file: the gain keeps its 2 dB while the valid Q beside
// it is still loaded.
TEST_F (EditorFixture, presetValuesThatAreNotNumbersKeepTheCurrentValue)
{
    const auto file = velktest::testHome().getChildFile ("nan.vtpreset");
    file.replaceWithText ("<Vantor><PARAM id=\"b1_gain\" value=\"nan\"/><PARAM id=\"b1_q\" value=\"3\"/></Vantor>");
    set ("b1_gain", 2.0f);

    VantorEditor::applyPresetFile (editor.get(), false, file);
    EXPECT_FLOAT_EQ (plain ("b1_gain"), 2.0f);
    EXPECT_FLOAT_EQ (plain ("b1_q"), 3.0f);
}

// A file that cannot be read and one that cannot be written both end in the same box. It is closed
// in between, so the second check cannot be met by the first box.
TEST_F (EditorFixture, unreadableFilesAndFailedWritesShowThePresetBox)
{
    const auto folder = velktest::testHome().getChildFile ("locked");
    folder.createDirectory();
    const auto file = folder.getChildFile ("x.vtpreset");
    file.replaceWithText ("<Vantor><PARAM id=\"b1_gain\" value=\"5\"/></Vantor>");

    VantorEditor::applyPresetFile (editor.get(), false, folder.getChildFile ("missing.vtpreset"));
    EXPECT_NE (presetBox(), nullptr);
    closeBoxes();

    // A save into a folder that does not exist fails and says so.
    VantorEditor::applyPresetFile (editor.get(), true, folder.getChildFile ("no/such/dir/x.vtpreset"));
    EXPECT_NE (presetBox(), nullptr);
    closeBoxes();
    // Neither failure may touch the parameters, so the gain is still at its default.
    EXPECT_FLOAT_EQ (plain ("b1_gain"), 0.0f);
}

// Two cases that must stay silent, with no change and no box: an empty file, and an editor closed
// before the file arrives.
TEST_F (EditorFixture, noFileOrAClosedEditorDoesNothing)
{
    const auto file = velktest::testHome().getChildFile ("ok.vtpreset");
    file.replaceWithText ("<Vantor><PARAM id=\"b1_gain\" value=\"5\"/></Vantor>");

    VantorEditor::applyPresetFile (editor.get(), false, juce::File());
    EXPECT_EQ (presetBox(), nullptr);

    // A SafePointer turns null when its component is deleted. It is taken while the editor lives,
    // so the calls below receive a pointer that has gone null.
    juce::Component::SafePointer<VantorEditor> gone (editor.get());
    editor.reset();
    VantorEditor::applyPresetFile (gone, false, file);
    VantorEditor::applyPresetFile (gone, true, velktest::testHome().getChildFile ("after.vtpreset"));
    // The file is valid and holds 5 dB, so a load that went ahead without the editor would show
    // here.
    EXPECT_FLOAT_EQ (plain ("b1_gain"), 0.0f);
    EXPECT_FALSE (velktest::testHome().getChildFile ("after.vtpreset").exists());
    EXPECT_EQ (presetBox(), nullptr);
}
