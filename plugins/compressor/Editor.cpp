/*
 * Builds, lays out and paints the compressor's panel. The constructor binds each control to its
 * parameter through an attachment, so no listener code is needed here. A timer eases the shown
 * reduction towards the processor's meter and asks for a repaint; paint then draws the background,
 * hands the meter to paintMeter and draws the lamp. The knob table's row number is the shared key:
 * the sliders, captions and layout all use it.
 */
#include "Editor.h"

#include "Torvik.h"
#include "TorvikParameters.h"

#include <cmath>

namespace velktorvik
{
namespace
{
struct KnobRow
{
    const char* id;
    const char* caption;
};

// Row order fixes the knob numbers that resized() passes to place, so moving a row here moves that
// control on the panel. A missing row would leave null pointers for its id and caption.
const KnobRow knobRows[Editor::numKnobs]{
    {ParameterIds::threshold, "THRESHOLD / dB"},
    {ParameterIds::makeup, "MAKE-UP / dB"},
    {ParameterIds::attack, "ATTACK"},
    {ParameterIds::release, "RELEASE"},
    {ParameterIds::ratio, "RATIO"},
    {ParameterIds::hpf, "SC FILTER / Hz"},
    {ParameterIds::mix, "MIX / %"},
    {ParameterIds::trim, "TRIM / dB"},
};

void centredText (juce::Graphics& g, const juce::String& text, juce::Colour colour, juce::Font font, juce::Rectangle<float> box)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, true);
}

// A point of the meter frame at angle a (clockwise from up) and radius q.
juce::Point<float> onScale (float a, float q)
{
    // Screen y grows downwards, hence the minus before the cosine. The pivot is (210, 213): angle
    // 0 and radius 110 give (210, 103), straight above it.
    return {210.0f + q * std::sin (a), 213.0f - q * std::cos (a)};
}
} // namespace

Editor::Editor (Torvik& p) : juce::AudioProcessorEditor (p), processor (p)
{
    setLookAndFeel (&look);
    // Calls resized() at once, before the controls are set up or added. That works because the
    // member arrays already exist and bounds can be set without a parent.
    setSize (editorWidth, editorHeight);
    setResizable (false, false);

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t)i];
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 20);
        knob.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffe5dfca));
        knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (knob);

        auto& caption = captions[(size_t)i];
        caption.setText (knobRows[i].caption, juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setFont (juce::Font (12.0f, juce::Font::plain));
        addAndMakeVisible (caption);

        // The attachment gives the slider its parameter's range and current value, then keeps the
        // two in step.
        knobAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (processor.parameters, knobRows[i].id, knob));
    }

    addAndMakeVisible (referenceToggle);
    referenceToggle.setTooltip ("Uses static gain-reduction curves measured from the reference hardware; the dynamic response is not "
                                "identical to the measured unit; switched off, the original model is kept.");
    referenceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters,
                                                                                                  ParameterIds::reference, referenceToggle);

    addAndMakeVisible (inToggle);
    inAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, ParameterIds::in, inToggle);

    startTimerHz (30);
}

// Attachments unregister from their control and parameter when destroyed, so they are released
// while both still exist. The look is detached before that member dies.
Editor::~Editor()
{
    stopTimer();
    setLookAndFeel (nullptr);
    inAttachment.reset();
    referenceAttachment.reset();
    knobAttachments.clear();
}

void Editor::resized()
{
    // Ends at y 67; the meter's frame starts at 0.8 * 68 + 13.6 = 68 in editor coordinates.
    referenceToggle.setBounds (135, 49, 170, 18);

    // The height h is the knob's alone, its text box included. Knob 0 has its caption at y 224 to
    // 242 and its slider at 245 to 357, just above the divider at 361.
    const auto place = [this] (int knob, int x, int y, int w, int h)
    {
        captions[(size_t)knob].setBounds (x, y, w, 18);
        knobs[(size_t)knob].setBounds (x, y + 21, w, h);
    };

    place (0, 38, 224, 154, 112);
    place (1, 228, 224, 154, 112);
    place (2, 30, 366, 112, 90);
    // Ratio, row 4, sits between attack and release, so table order and screen order differ here.
    place (4, 154, 366, 112, 90);
    place (3, 278, 366, 112, 90);

    for (int i = 0; i < 3; ++i)
        place (5 + i, 30 + 124 * i, 484, 112, 74);

    inToggle.setBounds (135, 590, 170, 30);
}

void Editor::timerCallback()
{
    // From 0 towards a steady 10 dB the needle shows 2.5, then 4.375; after eight ticks, about a
    // quarter of a second, a tenth of the gap is left.
    shownReduction += (processor.gainReductionMeter.load() - shownReduction) * 0.25f;
    // Also what makes the lamp and meter face follow the IN parameter, since paint reads it
    // afresh.
    repaint();
}

float Editor::needleAngle (float shownReductionDb)
{
    // 10 dB gives 0, upright; 25 dB is limited to 20 and gives 0.85, so the needle stays on the
    // scale.
    return juce::jlimit (0.0f, 20.0f, shownReductionDb) / 20.0f * 1.7f - 0.85f;
}

juce::AffineTransform Editor::meterTransform()
{
    // Scales first, then moves: the needle's pivot (210, 213) lands on (210, 184), still on the
    // panel's centre line.
    return juce::AffineTransform::scale (0.8f).translated (42.0f, 13.6f);
}

void Editor::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();
    g.fillAll (juce::Colour (0xff303234));

    // A fresh generator every paint, so the brushed texture never moves.
    juce::Random random (1947);
    // The random calls run in a fixed order, so adding or removing one changes the whole texture
    // after it.
    for (int y = 0; y < height; ++y)
    {
        const auto v = random.nextFloat() * 0.035f + 0.16f;
        g.setColour (juce::Colour::fromFloatRGBA (v, v, v, 1.0f));
        g.fillRect (0, y, width, 1);

        for (int k = 0; k < 6; ++k)
        {
            const auto start = random.nextInt (width);
            const auto alpha = random.nextFloat() * 0.035f;
            const auto length = random.nextInt (90);
            g.setColour (juce::Colours::white.withAlpha (alpha));
            g.drawHorizontalLine (y, (float)start, (float)(start + length));
        }
    }

    g.setGradientFill (
        juce::ColourGradient (juce::Colours::white.withAlpha (0.08f), 0.0f, 0.0f, juce::Colours::transparentWhite, 420.0f, 400.0f, false));
    g.fillAll();

    g.setColour (juce::Colour (0xff525858));
    g.drawRect (12, 12, width - 24, height - 24, 1);

    centredText (g, "VELK  /  TORVIK", juce::Colour (0xffeee7d2), juce::Font (23.0f, juce::Font::bold), {30.0f, 22.0f, 360.0f, 30.0f});

    // Read once per paint, so the meter and the lamp agree.
    const auto in = processor.parameters.getRawParameterValue (ParameterIds::in)->load() > 0.5f;
    paintMeter (g, in);

    g.setColour (juce::Colour (0xff777b78).withAlpha (0.35f));
    g.drawLine (48.0f, 361.0f, 372.0f, 361.0f);
    g.drawLine (48.0f, 480.0f, 372.0f, 480.0f);

    if (in)
    {
        // The gradient's radius of 19 equals the ellipse's, so the glow fades out exactly at its
        // edge.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffb545).withAlpha (0.55f), 108.0f, 605.0f,
                                                 juce::Colours::transparentBlack, 108.0f + 19.0f, 605.0f, true));
        g.fillEllipse (89.0f, 586.0f, 38.0f, 38.0f);
    }
    g.setColour (juce::Colour (0xff090a09));
    g.fillEllipse (101.0f, 598.0f, 14.0f, 14.0f);
    g.setColour (juce::Colour (in ? 0xffffcc66 : 0xff59452b));
    g.fillEllipse (103.0f, 600.0f, 10.0f, 10.0f);

    centredText (g, "STEREO VCA BUS COMPRESSOR", juce::Colour (0xff939c9d), juce::Font (11.0f), {30.0f, 617.0f, 360.0f, 18.0f});

    for (auto [x, y] : {std::pair{24.0f, 24.0f}, {396.0f, 24.0f}, {24.0f, 626.0f}, {396.0f, 626.0f}})
    {
        g.setColour (juce::Colour (0xff7b8280));
        g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
        g.setColour (juce::Colour (0xff141819));
        g.drawLine (x - 2.0f, y + 2.0f, x + 2.0f, y - 2.0f, 1.0f);
    }
}

void Editor::paintMeter (juce::Graphics& g, bool in) const
{
    // Restores the transform on return; the rest of paint works in editor coordinates.
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (meterTransform());

    g.setColour (juce::Colour (0xff0c1012));
    g.fillRoundedRectangle (36.0f, 68.0f, 348.0f, 170.0f, 5.0f);
    g.setColour (juce::Colour (0xff74736b));
    g.drawRoundedRectangle (37.0f, 69.0f, 346.0f, 168.0f, 5.0f, 1.0f);

    const juce::Rectangle<float> face (48.0f, 80.0f, 324.0f, 145.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (in ? 0xffffe5a6 : 0xff99947f), 210.0f, 105.0f,
                                             juce::Colour (in ? 0xffb49459 : 0xff686656), 210.0f, 225.0f, false));
    g.fillRect (face);

    for (float cx : {65.0f, 355.0f})
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffbd50).withAlpha (in ? 0.65f : 0.0f), cx, 170.0f,
                                                 juce::Colours::transparentBlack, cx + 100.0f, 170.0f, true));
        // Filling just the face keeps the wide glow off the frame around it.
        g.fillRect (face);
    }

    const juce::Colour ink (0xff403d33);
    // Ticks stand 4 dB apart and must match needleAngle: 1.7 rad over five steps is 0.34. Tick 2,
    // 8 dB, is at -0.17, and needleAngle (8) gives the same.
    for (int i = 0; i <= 5; ++i)
    {
        const auto a = -0.85f + 0.34f * (float)i;
        const auto outer = onScale (a, 110.0f);
        g.setColour (ink);
        g.drawLine (juce::Line<float> (outer, onScale (a, 100.0f)), 1.5f);
        centredText (g, juce::String (4 * i), ink, juce::Font (12.0f),
                     {std::floor (outer.x) - 15.0f, std::floor (outer.y) - 21.0f, 30.0f, 18.0f});
    }

    const juce::Colour needle (0xff873c2b);
    g.setColour (needle);
    g.drawLine (juce::Line<float> ({210.0f, 213.0f}, onScale (needleAngle (shownReduction), 108.0f)), 2.0f);
    g.fillEllipse (205.0f, 208.0f, 10.0f, 10.0f);

    centredText (g, "GAIN REDUCTION / dB", juce::Colour (0xff514c3b), juce::Font (11.0f), {95.0f, 171.0f, 230.0f, 18.0f});
    centredText (g, "VCA", juce::Colour (0xff514c3b), juce::Font (12.0f, juce::Font::bold), {180.0f, 190.0f, 60.0f, 16.0f});

    // Drawn last, so the sheen lies over the needle and lettering like glass.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.13f), 48.0f, 80.0f, juce::Colours::transparentWhite, 200.0f,
                                             155.0f, false));
    g.fillRect (48.0f, 80.0f, 324.0f, 70.0f);
}
} // namespace velktorvik
