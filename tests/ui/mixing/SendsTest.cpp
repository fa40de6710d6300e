// Send rows, their level control and SEND ON FADER, checked on the engine's
// send atomics and the console's send table.

#include "MixingTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/LayerBank.h"
#include "ui/mixing/SendLayers.h"
#include "ui/mixing/SendLevel.h"
#include "ui/mixing/SendRow.h"
#include "ui/console/Strip.h"

#include <gtest/gtest.h>

using namespace nativeUI;

namespace
{
// Reads the tab captions in display order, so one array comparison checks which families are
// offered and in what sequence.
juce::StringArray tabNames (SendLayers& layers)
{
    return layers.getTabs().getTabNames();
}

// A send layers component wired to a console strip, as the send window builds it.
std::unique_ptr<SendLayers> layersFor (Console& console, int stripId)
{
    // Both callbacks hold the console by reference and index its send table by strip and send, so
    // the console must outlive the component. The reader looks the send up again on every call
    // instead of keeping a copy from construction.
    return std::make_unique<SendLayers> (
        console.sendTargets (stripId), [&console, stripId] (int i) { return console.model().sends[(size_t)stripId][(size_t)i]; },
        [&console, stripId] (int i, SendState s) { console.setSend (stripId, i, s); });
}

// Collects the send rows tab by tab, left to right. Rows of another type, such as the output
// notice, are skipped. A position here is not a send index: an input has no rows for its eight
// group sends, so send 8 (BUS 1) is row 0 and send 28 (FX 1) is row 20.
std::vector<SendRow*> rowsOf (SendLayers& layers)
{
    std::vector<SendRow*> rows;

    for (int t = 0; t < layers.getTabs().getNumTabs(); ++t)
        if (auto* panel = dynamic_cast<RoutePanel*> (layers.getTabs().getTabContentComponent (t)))
            for (auto& row : panel->getRows())
                if (auto* r = dynamic_cast<SendRow*> (row.get()))
                    rows.push_back (r);

    return rows;
}

using Sends = velktest::ClockedConsoleTest;
} // namespace

TEST_F (Sends, tabsFollowTheStripKindAndAStripWithoutSendsShowsTheOutputNotice)
{
    // Strip ids by kind: 0 is an input, 51 a group, 79 an FX return, 59 a bus, 48 the master, 87 a
    // matrix and 50 the phones. Groups and FX strips get no FX tab, and strips without sends get
    // the single OUTPUT tab.
    const struct
    {
        int strip;
        juce::StringArray tabs;
    } cases[] = {
        {0, {"BUS 1-10", "BUS 11-20", "FX", "MATRIX", "MASTER"}},
        {51, {"BUS 1-10", "BUS 11-20", "MATRIX", "MASTER"}},
        {79, {"BUS 1-10", "BUS 11-20", "MATRIX", "MASTER"}},
        {59, {"MATRIX"}},
        {48, {"MATRIX"}},
        {87, {"OUTPUT"}},
        {50, {"OUTPUT"}},
    };

    for (const auto& c : cases)
    {
        auto layers = layersFor (console, c.strip);
        EXPECT_EQ (tabNames (*layers), c.tabs) << c.strip;
    }

    // With no destinations, the first tab still holds a panel, and its first row is a plain label
    // instead of a send row.
    auto matrix = layersFor (console, 87);
    auto* panel = dynamic_cast<RoutePanel*> (matrix->getTabs().getTabContentComponent (0));
    ASSERT_NE (panel, nullptr);
    auto* label = dynamic_cast<juce::Label*> (panel->getRows().front().get());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Tidak ada internal send. Gunakan PATCH untuk output fisik.");
}

TEST_F (Sends, preIsOfferedOnlyOnTheBusRowsOfChannelsAndFxSends)
{
    // The group strip, 51, shows the same bus tabs as an input but none of its rows enables PRE.
    // The bus strip, 59, has only matrix rows, so it expects 0 as well.
    for (auto [strip, preRows] : {std::pair{0, 20}, {79, 20}, {51, 0}, {59, 0}})
    {
        auto layers = layersFor (console, strip);
        int enabled = 0;

        for (auto* row : rowsOf (*layers))
        {
            enabled += row->pre.isEnabled() ? 1 : 0;

            if (row->pre.isEnabled())
            {
                EXPECT_TRUE (row->name.getText().startsWith ("BUS ")) << strip;
            }
        }

        EXPECT_EQ (enabled, preRows) << strip;
    }
}

TEST_F (Sends, onPreAndADraggedLevelReachTheEnginesSendAtomics)
{
    auto& engine = console.getEngine();
    auto layers = layersFor (console, 2);
    layers->setBounds (0, 0, 860, 600);
    auto rows = rowsOf (*layers);
    auto& bus3 = *rows[2];
    ASSERT_EQ (bus3.name.getText(), "BUS 3");
    // The row is sized directly because the drag below works in the level control's own pixels and
    // needs it to have a real width.
    bus3.setBounds (0, 0, 800, 40);

    // Drag the thumb from the far left to where 0 dB sits.
    auto& level = bus3.level;
    const float w = (float)level.getWidth();
    level.press ({level.thumbCentre(), 10.0f}, 0);
    // The thumb travels between insets of 12 pixels, so w - 24 pixels cover positions 0 to 100,
    // and 0 dB is position 75. For a width of 424 that gives 12 + 75 * 400 / 100 = 312.
    level.drag ({12.0f + 75.0f * (w - 24.0f) / 100.0f, 10.0f}, 0);
    level.release (0);
    // Send 10 of an input is BUS 3, as the eight groups take sends 0 to 7. The engine counts buses
    // on their own, which is why the same send is [2][2] there.
    EXPECT_NEAR (m.sends[2][10].db, 0.0f, 0.05f);
    // The drag stores the level in the model, but a send that is off keeps a gain of 0 in the
    // engine.
    EXPECT_EQ (engine.busSendGain[2][2].load(), 0.0f) << "still off";

    bus3.on.triggerClick();
    // triggerClick only posts the click, so messages have to be pumped before its effect can be
    // checked.
    velktest::pump (50);
    EXPECT_TRUE (m.sends[2][10].on);
    EXPECT_NEAR (engine.busSendGain[2][2].load(), 1.0f, 0.01f);
    EXPECT_EQ (bus3.on.getButtonText(), "ON");
    EXPECT_EQ (bus3.readout.getText(), "0.0 dB");

    bus3.pre.triggerClick();
    velktest::pump (50);
    EXPECT_TRUE (engine.busSendPre[2][2].load());
    EXPECT_EQ (bus3.pre.getButtonText(), "PRE");

    // An FX send: the input-to-FX gain.
    auto& fx1 = *rows[20];
    ASSERT_EQ (fx1.name.getText(), "FX 1");
    // The level is changed in the model behind the row's back. Switching the row on must then push
    // -6 dB, not the level the row held when it was built. Send 28 is the first FX, after 8 groups
    // and 20 buses.
    m.sends[2][28].db = -6.0f;
    fx1.on.triggerClick();
    velktest::pump (50);
    EXPECT_NEAR (engine.mixState.inputToFx[2][0].load(), faderDbToGain (-6.0f), 1.0e-4f) << "the row re-read the level set elsewhere";
}

TEST_F (Sends, onlyADragOfTheThumbByOneSourceMovesTheLevel)
{
    SendLevel level;
    level.setBounds (0, 0, 424, 32);
    float reported = 1.0f;
    int changes = 0;
    level.onChange = [&] (float db)
    {
        reported = db;
        ++changes;
    };

    // At this width the thumb's centre runs from 12 to 412, which is 4 pixels per position step.
    const float centre = level.thumbCentre();
    EXPECT_FLOAT_EQ (centre, 12.0f) << "-90 dB sits at the far left";

    // The press lands 188 pixels from the thumb's centre, so no drag starts and the move that
    // follows has nothing to act on.
    level.press ({200.0f, 16.0f}, 0);
    level.drag ({300.0f, 16.0f}, 0);
    EXPECT_EQ (changes, 0) << "a press beside the thumb never jumps";
    EXPECT_FALSE (level.isDragging());

    // Grabbing 5 pixels off centre must not shift the thumb. The offset is kept through the drag,
    // so moving the pointer by 300 pixels moves the thumb by exactly 300 / 4 = 75 positions.
    level.press ({centre + 5.0f, 16.0f}, 1);
    ASSERT_TRUE (level.isDragging());
    level.press ({300.0f, 16.0f}, 2);
    level.drag ({300.0f, 16.0f}, 2);
    EXPECT_EQ (changes, 0) << "a second finger does not take the drag over";
    EXPECT_EQ (level.getDragSource(), 1);

    level.drag ({centre + 5.0f + 300.0f, 16.0f}, 1);
    EXPECT_EQ (changes, 1);
    EXPECT_NEAR (reported, faderPositionToDb (75.0f), 0.01f);

    // A pointer far beyond the left end is clamped to position 0, which reports the floor of -90
    // dB.
    level.drag ({-500.0f, 16.0f}, 1);
    EXPECT_FLOAT_EQ (reported, -90.0f);
    level.release (2);
    EXPECT_TRUE (level.isDragging()) << "only the dragging source ends the drag";
    level.release (1);
    EXPECT_FALSE (level.isDragging());

    // The row is built without callbacks, as only its text is read. The -90 dB floor is displayed
    // as minus infinity even though the send is on.
    SendRow row ({"bus", "BUS 1", 0, 1}, {-90.0f, true, false}, {}, {});
    EXPECT_EQ (row.readout.getText(), "-inf dB");
}

TEST_F (Sends, sendOnFaderFollowsABusFxSendOrMatrixButNotAnInput)
{
    auto& sof = console.sendOnFader();
    auto& box = console.getSendOnFaderBox();
    // The box lists 20 buses, 8 FX and 12 matrices. Its ids are one-based and equal the strip id
    // minus 58, so strip 59 (BUS 1) is id 1 and strip 98 (MATRIX 12) is id 40.
    EXPECT_EQ (box.getNumItems(), 40);
    EXPECT_EQ (box.getItemText (20), "FX 1");
    EXPECT_EQ (box.getSelectedId(), 1);

    EXPECT_EQ (console.faderSendIndex (0), -1) << "off";
    sof.linkedBuses[3] = true;
    sof.busMode = true;
    EXPECT_EQ (console.faderSendIndex (0), -1) << "off even with buses linked";
    // The links are cleared again so that the cases below start without linked buses.
    sof.clearLinked();

    console.getSendOnFaderButton()->triggerClick();
    velktest::pump (50);
    ASSERT_TRUE (sof.active);

    // The order of the cases matters: the last two select an input and the master, and both must
    // leave the matrix chosen by the case before them.
    const struct
    {
        int selected;
        const char* kind;
        int index, boxId;
    } cases[] = {{61, "bus", 2, 3}, {80, "fx", 1, 22}, {98, "matrix", 11, 40}, {5, "matrix", 11, 40}, {48, "matrix", 11, 40}};

    for (const auto& c : cases)
    {
        console.selectChannel (c.selected);
        tickAt (now + 40);
        EXPECT_EQ (sof.kind, c.kind) << c.selected;
        EXPECT_EQ (sof.index, c.index) << c.selected;
        EXPECT_EQ (box.getSelectedId(), c.boxId) << c.selected;
    }

    EXPECT_EQ (box.getItemText (0), m.strips[59].name) << "the destination box reads the strip names";

    // The box chooses the destination too.
    box.setSelectedId (25, juce::sendNotificationSync);
    // Id 25 is strip 83, the fifth FX, so its index within the kind is 4. In an input's send table
    // the FX start at 28, which makes it send 32.
    EXPECT_EQ (sof.kind, "fx");
    EXPECT_EQ (sof.index, 4);
    EXPECT_EQ (console.sendOnFaderTarget (0), 28 + 4);
    EXPECT_EQ (console.faderSendIndex (0), 28 + 4);
}

TEST_F (Sends, aTouchedBusFxOrMatrixFaderBecomesTheDestinationTheBoxShows)
{
    auto& sof = console.sendOnFader();
    auto& box = console.getSendOnFaderBox();
    console.getSendOnFaderButton()->triggerClick();
    velktest::pump (50);
    ASSERT_TRUE (sof.active);

    // Touches the cap of the strip's fader on the layer shown, as a finger does.
    const auto touch = [this] (int stripId)
    {
        // Only strips on the layer shown can be touched, so callers switch layers first. A strip
        // that is not found returns false, which fails the caller's assertion.
        for (auto& strip : console.getSurface().getStrips())
        {
            if (strip->getStripId() != stripId)
                continue;

            auto& fader = strip->fader;
            const juce::Point<int> cap (fader.getWidth() / 2, juce::roundToInt (fader.capCentreY (fader.position)));
            fader.mouseDown (velktest::mouseAt (fader, cap));
            fader.mouseUp (velktest::mouseAt (fader, cap));
            return true;
        }

        return false;
    };

    const struct
    {
        int layer, stripId;
        const char* kind;
        int index;
    } cases[] = {{5, 61, "bus", 2}, {7, 80, "fx", 1}, {8, 91, "matrix", 4}};

    for (const auto& c : cases)
    {
        console.consoleButton (Console::firstLayerButton + c.layer).triggerClick();
        velktest::pump (50);

        // Already selected, then the box points elsewhere: only the touch can move it back.
        console.selectChannel (c.stripId);
        tickAt (now + 40);
        // Each case parks the box on a destination of another kind: MATRIX 12 for the bus strip,
        // BUS 1 for the FX and matrix strips. Both the kind and the index must therefore change on
        // touch.
        box.setSelectedId (c.stripId == 61 ? 40 : 1, juce::sendNotificationSync);
        ASSERT_NE (box.getSelectedId(), c.stripId - 58);

        ASSERT_TRUE (touch (c.stripId)) << c.stripId;
        EXPECT_EQ (sof.kind, c.kind) << c.stripId;
        EXPECT_EQ (sof.index, c.index) << c.stripId;
        EXPECT_EQ (box.getSelectedId(), c.stripId - 58) << "the box shows the touched strip, " << c.stripId;
        // The next tick must not undo the touch by going back to the earlier destination.
        tickAt (now + 40);
        EXPECT_EQ (box.getSelectedId(), c.stripId - 58) << c.stripId;
    }

    // An input's fader leaves the destination where it is.
    console.consoleButton (Console::firstLayerButton + 0).triggerClick();
    velktest::pump (50);
    // Strip 3 is an input, so the destination stays at the last case's matrix strip, 91, which is
    // id 33 in the box.
    ASSERT_TRUE (touch (3));
    EXPECT_EQ (sof.kind, "matrix");
    EXPECT_EQ (box.getSelectedId(), 91 - 58);
}
