/*
 * Turns a window size, layer and view into rectangles for the console's controls. The constructor
 * stores those values and the methods only calculate from them, so a changed window or view needs
 * a new layout object. The mixer view shares one horizontal grid: it starts at x 82 and divides
 * the window width less 170 into 17 places, the last being the master. The static editor methods
 * work from an editor rectangle the caller passes in.
 */
#include "ui/console/ConsoleLayout.h"

#include "ui/widgets/LayerBank.h"

namespace nativeUI
{

namespace
{
// The rows below stand in the order of TopBarControl, which is their index; a control inserted in
// one must be inserted at the same position in the other.
struct TopBarPlace
{
    int x, y, w, h;
    bool mixerOnly;
};

// x and width at the reference width 1440; y and height never scale.
constexpr TopBarPlace topBarPlaces[ConsoleLayout::numTopBarControls] = {
    {166, 4, 101, 48, false},  {268, 5, 24, 22, false},    {268, 29, 24, 22, false},   {296, 4, 130, 49, false},
    {430, 4, 40, 49, false},   {473, 4, 40, 49, false},    {516, 4, 40, 49, false},    {559, 4, 40, 49, false},
    {604, 4, 110, 49, false},  {718, 4, 110, 49, false},   {832, 4, 85, 49, false},    {920, 4, 85, 49, false},
    {1008, 4, 85, 49, false},  {1097, 4, 188, 28, false},  {1100, 32, 180, 21, false}, {1289, 4, 53, 49, false},
    {1346, 4, 88, 23, false},  {1346, 30, 88, 23, false},  {200, 64, 125, 25, true},   {330, 64, 100, 25, true},
    {435, 64, 100, 25, true},  {540, 64, 100, 25, true},   {695, 64, 100, 25, false},  {800, 64, 100, 25, false},
    {905, 64, 134, 25, false}, {1045, 64, 128, 25, false}, {1180, 64, 160, 25, false},
};
} // namespace

ConsoleLayout::ConsoleLayout (int w, int h, int currentLayer, bool inChannelView, int currentDeckView) noexcept
    : width (w), height (h), layer (currentLayer), channelView (inChannelView), deckView (currentDeckView), e ((float)w / 1440.0f)
{
}

bool ConsoleLayout::isOrdinaryLayer() const noexcept
{
    return Layers::isOrdinary (layer);
}

bool ConsoleLayout::showsDeck (int view) const noexcept
{
    return !channelView && isOrdinaryLayer() && deckView == view;
}

// Takes 45 percent of the height within limits: 600 gives 300, 800 gives 360 and 1000 gives 420.
int ConsoleLayout::deckHeight() const noexcept
{
    // INPUT (0) and CHANNEL (3) decks grow with the window; others keep 238.
    if (showsDeck (0) || showsDeck (3))
        return juce::jlimit (300, 420, height * 45 / 100);

    return 238;
}

float ConsoleLayout::editorScale() const noexcept
{
    return showsDeck (3) ? 0.5f : 0.8f;
}

// Fractions are cut off: at width 1920 the selected label's x goes from 166 to 221 and its width
// from 101 to 134.
juce::Rectangle<int> ConsoleLayout::topBar (TopBarControl control) const noexcept
{
    const auto& p = topBarPlaces[control];
    return {scaled (p.x), p.y, scaled (p.w), p.h};
}

// The text must match exactly, so renaming a button means changing this table too. Callers must
// test for -1 before using the result as a control.
int ConsoleLayout::topBarControlNamed (const juce::String& name) noexcept
{
    static const std::pair<const char*, TopBarControl> named[] = {
        {"SEND ON FADER", sendOnFader}, {"SEND LINKED", sendLinked},   {"CLEAR LINKED", clearLinked}, {"METERS", meters},
        {"MIRROR OFF", mirrorOff},      {"REMOTE / LINK", remoteLink}, {"COPY / PASTE", copyPaste},   {"SCAN VST3", scanVst3},
    };

    for (const auto& [text, control] : named)
        if (name == text)
            return control;

    return -1;
}

bool ConsoleLayout::isTopBarControlShown (TopBarControl control) const noexcept
{
    return !(topBarPlaces[control].mixerOnly && channelView);
}

// The place width is rounded down first: at width 1440 it is 1270 / 17 = 74, so place 3 starts at
// 304 and is 71 wide.
juce::Rectangle<int> ConsoleLayout::stripPlace (int place) const noexcept
{
    const int p = placeWidth();
    return {82 + place * p, stripTop, p - 3, height - 114};
}

// Multiplies before dividing, so the rounding does not add up from place to place: at width 1440
// with a divisor of 8, place 3 starts at 82 + 3810 / 8 = 558.
juce::Rectangle<int> ConsoleLayout::dcaPlace (int place, int divisor) const noexcept
{
    const int k = stripAreaWidth();
    return {82 + (place * k) / divisor, stripTop, k / divisor - 5, height - 114};
}

juce::Rectangle<int> ConsoleLayout::assignPlace (int place) const noexcept
{
    return {82 + (place * stripAreaWidth()) / numStripPlaces, stripTop, placeWidth() - 3, height - 114};
}

juce::Rectangle<int> ConsoleLayout::userKey (int n) const noexcept
{
    const int span = height - 376;
    return {4, 356 + (n * span) / 16, 73, span / 16 - 3};
}

juce::Rectangle<int> ConsoleLayout::columnButton (int j) const noexcept
{
    const int span = height - 110;
    return {width - 83, 90 + (j * span) / 12, 78, span / 12 - 5};
}

juce::Rectangle<int> ConsoleLayout::deckButton (int i) const noexcept
{
    return {82 + 16 * placeWidth(), 98 + 58 * i, placeWidth() - 5, 54};
}

// The 582 is 397 on the left and 185 on the right, which ends the editor 10 pixels before
// largeStrip().
juce::Rectangle<int> ConsoleLayout::editorArea() const noexcept
{
    return {397, 100, juce::jmax (100, width - 582), height - 125};
}

juce::Rectangle<int> ConsoleLayout::largeStrip() const noexcept
{
    return {width - 175, 100, 163, height - 125};
}

juce::Rectangle<int> ConsoleLayout::inputPanel() const noexcept
{
    return {12, 100, 175, height - 125};
}

juce::Rectangle<int> ConsoleLayout::rackButton (int i) const noexcept
{
    const int span = height - 210;
    return {207, 150 + (i * span) / 8, 170, span / 8 - 6};
}

// Buttons share the editor's width but keep at least 50 pixels: an editor 858 wide gives 818 / 9 =
// 90 each.
juce::Rectangle<int> ConsoleLayout::editorRowButton (juce::Rectangle<int> editor, int i) noexcept
{
    const int b = juce::jmax (50, (editor.getWidth() - 40) / 9);
    return {editor.getX() + 8 + i * (b + 3), 108, b, 28};
}

// Leaves 54 pixels above for the button row and 68 below for the jog controls, which start 61 from
// the bottom.
juce::Rectangle<int> ConsoleLayout::editorSurface (juce::Rectangle<int> editor) noexcept
{
    return {editor.getX() + 6, editor.getY() + 54, juce::jmax (0, editor.getWidth() - 12), juce::jmax (0, editor.getHeight() - 122)};
}

juce::Rectangle<int> ConsoleLayout::jogButton (juce::Rectangle<int> editor) noexcept
{
    return {editor.getRight() - 210, editor.getBottom() - 61, 200, 23};
}

juce::Rectangle<int> ConsoleLayout::jogLabel (juce::Rectangle<int> editor) noexcept
{
    return {editor.getX() + 10, editor.getBottom() - 61, juce::jmax (10, editor.getWidth() - 230), 23};
}

juce::Rectangle<int> ConsoleLayout::jogSlider (juce::Rectangle<int> editor) noexcept
{
    return {editor.getX() + 10, editor.getBottom() - 36, editor.getWidth() - 20, 30};
}

juce::Rectangle<int> ConsoleLayout::deckBackground() const noexcept
{
    return {82, stripTop, masterX() - 86, deckHeight()};
}

juce::Rectangle<int> ConsoleLayout::deckRackButton (int i) const noexcept
{
    const int d = deckHeight();
    return {200, 96 + (i * (d - 4)) / 8, 155, (d - 4) / 8 - 3};
}

// Ends 4 pixels before the master, level with the right edge of deckBackground().
juce::Rectangle<int> ConsoleLayout::deckEditorArea() const noexcept
{
    return {363, stripTop, juce::jmax (100, masterX() - 367), deckHeight()};
}

// The position is fixed 4 pixels inside deckEditorArea(); only the size comes from the argument.
juce::Rectangle<int> ConsoleLayout::deckEditorSurface (juce::Rectangle<int> editor) noexcept
{
    return {367, 98, juce::jmax (0, editor.getWidth() - 8), juce::jmax (0, editor.getHeight() - 8)};
}

} // namespace nativeUI
