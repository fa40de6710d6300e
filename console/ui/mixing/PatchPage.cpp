/*
 * Shows the patch as a grid of sources against ports and turns mouse gestures into assignments. A
 * press or drag goes from handle through cellAt to sweepCell, which calls assign only for cells
 * that must change; assign edits the model or asks the console to patch, and the next paint reads
 * the result back through isAssigned. The current mode decides what a row means: an input number,
 * a side of the phones pair, or a position in the console's list of output sources. PatchPage
 * itself holds the mode and the last touched column, which clearSelected uses.
 */
#include "ui/mixing/PatchPage.h"

#include "ui/text/Dialogs.h"
#include "ui/widgets/ConsolePalette.h"

#include <algorithm>

namespace nativeUI
{

namespace
{
using namespace StripIds;

// Both tables are indexed by Mode, so a new mode needs an entry in each at the same place.
const char* const modeNames[] = {"INPUT", "DIRECT", "GROUP", "MIX BUSSES", "MATRIX", "MASTER", "FX", "RECORD", "PHONES"};
// The key of the mode's sources in the console's list. The empty entries belong to modes that
// rows() handles without a kind.
const char* const modeKinds[] = {"", "direct", "group", "bus", "matrix", "", "fx", "record", ""};

// The strip whose right-hand copy an "...R" source is, or -1.
int stripOfKind (const juce::String& kind, int number) noexcept
{
    // Kinds without right-hand copies, such as "direct" and "record", get -1 here, which the
    // return below tests before the strip is formed.
    const int first = kind == "group"    ? firstGroup
                      : kind == "bus"    ? firstBus
                      : kind == "matrix" ? firstMatrix
                      : kind == "fx"     ? firstFx
                                         : -1;
    const int count = kind == "group" ? numGroups : kind == "bus" ? numBuses : kind == "matrix" ? numMatrices : numFx;
    return first >= 0 && juce::isPositiveAndBelow (number, count) ? first + number : -1;
}
} // namespace

//==============================================================================
Console::PatchPage::Grid::Grid (PatchPage& p) : page (p) {}

// Builds the list that gives row numbers their meaning for isAssigned, assign, cellAt and both
// paint methods, so all of them must see the same order.
std::vector<SendTarget> Console::PatchPage::Grid::rows() const
{
    std::vector<SendTarget> result;
    const int mode = page.mode;

    if (mode == inputMode)
    {
        for (int r = 0; r < numInputs; ++r)
            result.push_back ({"input", "USB INPUT " + juce::String (r + 1), r, 0});

        return result;
    }

    if (mode == phonesMode)
        return {{"phones", "PHONES L", 0, 0}, {"phones", "PHONES R", 1, 0}};

    const auto sources = page.console.outputSources();
    const juce::String kind (modeKinds[mode]);
    const bool pairs = mode == groupMode || mode == busMode || mode == matrixMode || mode == fxMode;
    const auto& strips = page.console.model().strips;
    std::vector<std::pair<int, SendTarget>> kept;

    // Starts at 1 because position 0 stands for no source: assign and clearSelected pass 0 to
    // patchOutput to clear a port.
    for (size_t p = 1; p < sources.size(); ++p)
    {
        const auto& s = sources[p];
        bool keep = false;

        if (mode == masterMode)
            keep = s.key == "masterL" || s.key == "masterR" || s.key == "mono";
        else if (s.key == kind)
            keep = true;
        else if (pairs && s.key == kind + "R")
        {
            const int strip = stripOfKind (kind, s.number);
            // A right-hand source gets a row only while its strip is stereo, so the number of rows
            // can change with the model.
            keep = strip >= 0 && strips[(size_t)strip].stereo;
        }

        // The position p is stored as the target's number, since outputAssignment holds positions
        // in the source list. The source's own number serves only for the sort below.
        if (keep)
            kept.push_back ({s.number, {s.key, s.label, (int)p, 0}});
    }

    // Each stereo strip's right-hand row right after its left-hand row.
    if (pairs)
        std::stable_sort (kept.begin(), kept.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (auto& k : kept)
        result.push_back (std::move (k.second));

    return result;
}

// A pure query on the model. Output modes translate the row into a list position first, because
// the filtered rows do not match the positions in the full source list.
bool Console::PatchPage::Grid::isAssigned (int row, int column) const
{
    if (!juce::isPositiveAndBelow (column, numColumns))
        return false;

    const auto& m = page.console.model();

    if (page.mode == inputMode)
        return m.strips[(size_t)column].input == row;

    // Row 0 is the left side and row 1 the right. With phonesOn false no cell is lit, although
    // both columns stay stored.
    if (page.mode == phonesMode)
        return m.phonesOn && column == (row == 0 ? m.phonesLeft : m.phonesRight);

    const auto list = rows();
    return juce::isPositiveAndBelow (row, (int)list.size()) && list[(size_t)row].number == m.outputAssignment[(size_t)column];
}

// Toggles one crosspoint: a lit cell is cleared, and a dark one replaces whatever the column had.
// The model is changed before the console is told to apply it.
void Console::PatchPage::Grid::assign (int row, int column)
{
    auto& console = page.console;
    auto& m = console.model();
    const auto list = rows();

    // A plug-in job owns the engine's racks and model until it completes.
    if (m.rackBusy || !juce::isPositiveAndBelow (column, numColumns) || !juce::isPositiveAndBelow (row, (int)list.size()))
        return;

    if (page.mode == inputMode)
    {
        auto& strip = m.strips[(size_t)column];
        // A strip holds one input, so choosing another row overwrites the old one, while several
        // strips may share the same input. -1 means none.
        strip.input = strip.input == row ? -1 : row;

        // Stereo needs a partner for the new input, and clearing the input must drop it too.
        if (!hasRightHandPartner (strip.input))
            strip.stereo = false;

        console.applyStrip (column);
        return;
    }

    if (page.mode == phonesMode)
    {
        if (isAssigned (row, column))
        {
            // Clearing either side switches off the whole pair, but the two columns are remembered
            // for the next time.
            m.phonesOn = false;
        }
        else
        {
            // One output cannot carry both sides, and a session holding that
            // is refused: the pair keeps what it had.
            if (column == (row == 0 ? m.phonesRight : m.phonesLeft))
            {
                Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "PHONES", "Output L dan R harus berbeda.", {}});
                return;
            }

            (row == 0 ? m.phonesLeft : m.phonesRight) = column;
            // Setting one side also brings back the other: with left 0 and right 1 stored and the
            // pair off, a click on column 4 in the left row gives 4 and 1.
            m.phonesOn = true;
        }

        console.applyPhones();
        return;
    }

    const int position = list[(size_t)row].number;
    console.patchOutput (column, m.outputAssignment[(size_t)column] == position ? 0 : position);
}

void Console::PatchPage::Grid::sweepCell (int row, int column)
{
    // The first cell of a gesture decides whether the sweep lights or clears.
    if (touched.empty())
        sweepTarget = !isAssigned (row, column);

    // Each cell acts once per gesture, so dragging back over it does not toggle it again. The key
    // is unique because column is below numColumns: row 2, column 5 gives 2 * 48 + 5 = 101.
    if (!touched.insert (row * numColumns + column).second)
        return;

    page.selectedColumn = column;

    // Cells already in the wanted state are skipped, since assign toggles and would reverse them.
    // Lighting down one column in input mode leaves the last row reached, as each assignment
    // replaces the one before.
    if (isAssigned (row, column) != sweepTarget)
        assign (row, column);

    repaint();
}

std::optional<std::pair<int, int>> Console::PatchPage::Grid::cellAt (juce::Point<int> position) const
{
    const auto visible = page.viewport.getViewPosition();
    const int column = (position.x - labelWidth) / cellPitch;
    const int row = (position.y - headerHeight) / cellPitch;

    // The labels are drawn over scrolled cells, so the test moves with the view: scrolled to x =
    // 260, a point at 400 would be column 8 but lies under the labels, which end at 450. It also
    // rejects points left of column 0, such as 180, where the integer division rounds towards zero
    // and gives column 0.
    if (position.x < visible.x + labelWidth || position.y < visible.y + headerHeight)
        return std::nullopt;

    if (!juce::isPositiveAndBelow (column, numColumns) || row < 0 || row >= (int)rows().size())
        return std::nullopt;

    return std::make_pair (row, column);
}

std::optional<std::pair<int, int>> Console::PatchPage::Grid::cellAt (const juce::MouseEvent& e) const
{
    return cellAt (getLocalPoint (e.eventComponent, e.getPosition()));
}

void Console::PatchPage::Grid::handle (const juce::MouseEvent& e)
{
    if (const auto cell = cellAt (e))
        sweepCell (cell->first, cell->second);
}

void Console::PatchPage::Grid::mouseDown (const juce::MouseEvent& e)
{
    // Emptying the set makes the next cell the first of a new gesture, which sets sweepTarget
    // again.
    touched.clear();
    dragging = e.mods.isLeftButtonDown();

    if (dragging)
        handle (e);
}

void Console::PatchPage::Grid::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        handle (e);
}

void Console::PatchPage::Grid::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    touched.clear();
}

void Console::PatchPage::Grid::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff020607));
    const int numRows = (int)rows().size();

    for (int j = 0; j < numRows; ++j)
    {
        for (int m = 0; m < numColumns; ++m)
        {
            const int x = labelWidth + cellPitch * m, y = headerHeight + cellPitch * j;
            const bool on = isAssigned (j, m);
            g.setColour (on ? palette::accentColour : juce::Colour (0xff29363b));
            g.drawRect (x, y, cellPitch, cellPitch, 1);

            if (on)
                g.fillRect (x + 4, y + 4, 18, 18);
        }
    }
}

// Runs after paint, so the fixed labels cover the cells. The order matters: label column first,
// then the header over labels scrolled up beneath it, and the corner text last.
void Console::PatchPage::Grid::paintOverChildren (juce::Graphics& g)
{
    const auto list = rows();
    const auto visible = page.viewport.getViewArea();
    const int vx = visible.getX(), vy = visible.getY();

    g.setFont (14.0f);
    g.setColour (palette::panelColour);
    g.fillRect (vx, 0, labelWidth, getHeight());
    g.setColour (juce::Colours::white);

    for (int j = 0; j < (int)list.size(); ++j)
        g.drawText (list[(size_t)j].label, vx + 6, headerHeight + cellPitch * j, 180, cellPitch, juce::Justification::centredLeft, true);

    g.setColour (palette::panelColour);
    g.fillRect (vx, vy, visible.getWidth(), headerHeight);
    g.setColour (palette::accentColour);

    for (int n = 1; n <= numColumns; ++n)
    {
        const int x = labelWidth + cellPitch * (n - 1);

        // Port numbers that would run into the corner are left out: at vx = 260 number 10 starts
        // at 424, short of 450, and 11 is the first drawn.
        if (x >= vx + labelWidth)
            g.drawText (juce::String (n), x, vy, cellPitch, headerHeight, juce::Justification::centred, false);
    }

    g.drawText ("SOURCE / PORT", vx + 6, vy, 180, headerHeight, juce::Justification::centredLeft, true);
}

//==============================================================================
Console::PatchPage::PatchPage (Console& owner) : console (owner)
{
    // false leaves ownership with this page, as the grid is a member and must not be deleted by
    // the viewport.
    viewport.setViewedComponent (&grid, false);
    addAndMakeVisible (viewport);

    for (int i = 0; i < numModes; ++i)
    {
        auto* button = modeButtons.add (new juce::TextButton (modeNames[i]));
        button->getProperties().set ("fontSize", 14);
        button->onClick = [this, i] { setMode (i); };
        addAndMakeVisible (button);
    }

    clearButton.onClick = [this] { clearSelected(); };
    addAndMakeVisible (clearButton);
    setSize (1200, 720);
}

Console::PatchPage::~PatchPage()
{
    viewport.setViewedComponent (nullptr, false);
}

void Console::PatchPage::setMode (int newMode)
{
    if (!juce::isPositiveAndBelow (newMode, (int)numModes))
        return;

    mode = newMode;
    // The row count differs between modes, so the grid needs its new size, and the mode buttons
    // their new toggle states.
    resized();
    grid.repaint();
}

// Works on the column last touched in the grid, whichever mode it was touched in. In phones mode
// the column is ignored and both sides go off.
void Console::PatchPage::clearSelected()
{
    auto& m = console.model();
    const int column = selectedColumn;

    if (mode == inputMode)
    {
        if (juce::isPositiveAndBelow (column, numInputs))
        {
            // As a click to none: a stereo input without a source cannot be stored.
            m.strips[(size_t)column].input = -1;
            m.strips[(size_t)column].stereo = false;
            console.applyStrip (column);
        }
    }
    else if (mode == phonesMode)
    {
        m.phonesOn = false;
        console.applyPhones();
    }
    else if (juce::isPositiveAndBelow (column, numColumns))
    {
        console.patchOutput (column, 0);
    }

    grid.repaint();
}

void Console::PatchPage::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (palette::backgroundColour);
    g.setColour (palette::accentColour);
    g.setFont (24.0f);
    g.drawText ("USB I/O & VST3 RACKS", 18, 8, w - 36, 36, juce::Justification::centredLeft, true);
    g.setColour (palette::mutedTextColour);
    g.setFont (12.0f);
    g.drawText ("PATCH / click or drag crosspoints to assign. One source per physical output; scroll for all 48 ports.", 18, 46, w - 36, 24,
                juce::Justification::centredLeft, true);
}

void Console::PatchPage::resized()
{
    const int w = getWidth(), h = getHeight();

    for (int i = 0; i < modeButtons.size(); ++i)
    {
        modeButtons[i]->setBounds (12, 84 + 48 * i, 130, 43);
        modeButtons[i]->setToggleState (i == mode, juce::dontSendNotification);
    }

    clearButton.setBounds (12, h - 48, 130, 32);
    viewport.setBounds (152, 84, w - 164, h - 96);
    // The grid takes its full size and the viewport scrolls it: 190 + 26 * 48 = 1438 wide, and in
    // phones mode 28 + 2 * 26 = 80 high.
    grid.setSize (labelWidth + cellPitch * numColumns, headerHeight + cellPitch * (int)grid.rows().size());
}

} // namespace nativeUI
