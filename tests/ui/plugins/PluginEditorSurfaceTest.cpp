// The editor surface's fit rules with in-process editors of known sizes and
// scale responses: never enlarged, 0 and 1 pixel editors, a surface of zero
// size, editors that do not follow the scale, the fixed-scale name.

#include "SizedEditorPlugin.h"
#include "TestSupport.h"

#include "ui/plugins/NativePluginWindow.h"
#include "ui/plugins/PluginEditorSurface.h"
#include "ui/plugins/RetiredEditors.h"

#include <gtest/gtest.h>

using nativeUI::PluginEditorSurface;
using velktest::ScaleResponse;
using velktest::SizedEditorPlugin;

namespace
{
std::shared_ptr<juce::AudioPluginInstance> plugin (int w, int h, ScaleResponse r = ScaleResponse::follows, juce::String name = "Sized")
{
    return std::make_shared<SizedEditorPlugin> (name, w, h, r);
}

juce::Rectangle<int> editorBounds (PluginEditorSurface& s)
{
    return s.getEditor()->getBoundsInParent();
}
} // namespace

TEST (PluginEditorSurface, fitsEditorsIntoTheSurfaceWithoutEverEnlargingThem)
{
    struct Case
    {
        int surfaceW, surfaceH, editorW, editorH;
        float scale;
        juce::Rectangle<int> viewport;
    };

    const Case cases[] = {
        {800, 600, 400, 300, 1.0f, {200, 150, 400, 300}}, // smaller: natural size, centred
        {400, 300, 800, 400, 0.5f, {0, 50, 400, 200}},    // wider: width decides
        {400, 300, 300, 600, 0.5f, {125, 0, 150, 300}},   // taller: height decides
        {500, 400, 1, 1, 1.0f, {249, 199, 1, 1}},         // a 1 pixel editor
        {500, 400, 0, 0, 1.0f, {250, 200, 0, 0}},         // a 0 pixel editor is fitted as 1 pixel
    };

    for (const auto& c : cases)
    {
        PluginEditorSurface surface;
        surface.setSize (c.surfaceW, c.surfaceH);
        ASSERT_EQ (surface.presentSlotEditor (plugin (c.editorW, c.editorH)), "");
        surface.fitEditor();

        EXPECT_FLOAT_EQ (surface.getAppliedScale(), c.scale) << c.editorW;
        EXPECT_EQ (surface.getViewport().getBounds(), c.viewport) << c.editorW;
        EXPECT_FALSE (surface.getViewport().isVerticalScrollBarShown()) << c.editorW;
        EXPECT_FALSE (surface.isFixedScaleMode());
    }
}

TEST (PluginEditorSurface, aSurfaceOfZeroSizeWaitsForItsFirstRealSize)
{
    PluginEditorSurface surface;
    ASSERT_EQ (surface.presentSlotEditor (plugin (800, 400)), "");
    surface.fitEditor();
    EXPECT_FLOAT_EQ (surface.getAppliedScale(), -1.0f) << "nothing fitted yet";

    surface.setSize (400, 0);
    EXPECT_FLOAT_EQ (surface.getAppliedScale(), -1.0f);

    surface.setSize (400, 300);
    EXPECT_FLOAT_EQ (surface.getAppliedScale(), 0.5f) << "resized fits";
    EXPECT_EQ (editorBounds (surface).getWidth(), 400);
}

TEST (PluginEditorSurface, editorsThatDoNotFollowTheScaleGetCorrectionsThenFixedScaleOne)
{
    // Overshooting by 10 %: one correction of g x 0.99 makes it fit.
    {
        PluginEditorSurface surface;
        surface.setSize (400, 300);
        surface.presentSlotEditor (plugin (800, 400, ScaleResponse::overshoots));
        surface.fitEditor();
        const float g = 400.0f / (float)juce::roundToInt (800 * 0.55f);
        EXPECT_NEAR (surface.getAppliedScale(), g * 0.99f * 0.5f, 5.0e-3f);
        EXPECT_FALSE (surface.isFixedScaleMode());
        EXPECT_LE (editorBounds (surface).getWidth(), 401);
        EXPECT_FALSE (surface.getViewport().isHorizontalScrollBarShown());
    }

    // Ignoring it: three corrections change nothing, so it is shown at 1.0
    // with scroll bars over the whole surface.
    {
        PluginEditorSurface surface;
        surface.setSize (400, 300);
        surface.presentSlotEditor (plugin (800, 400, ScaleResponse::ignores));
        surface.fitEditor();
        auto* editor = dynamic_cast<SizedEditorPlugin::Editor*> (surface.getEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (surface.isFixedScaleMode());
        EXPECT_FLOAT_EQ (surface.getAppliedScale(), 1.0f);
        EXPECT_FLOAT_EQ (surface.getFitScale(), 1.0f);
        EXPECT_FLOAT_EQ (editor->lastAskedScale, 1.0f);
        EXPECT_EQ (surface.getViewport().getBounds(), surface.getLocalBounds());
        EXPECT_TRUE (surface.getViewport().isHorizontalScrollBarShown());

        // It stays so until the next presentation, even on a larger surface.
        surface.setSize (2000, 1000);
        EXPECT_TRUE (surface.isFixedScaleMode());
    }
}

TEST (PluginEditorSurface, theFixedScaleNameInAnyCaseIsShownAtTheLayoutsScaleInScrollBars)
{
    PluginEditorSurface surface;
    surface.setSize (600, 500);
    surface.presentSlotEditor (plugin (400, 300, ScaleResponse::follows, "VELK EZMIX Strip"));
    surface.fitEditor();

    EXPECT_TRUE (surface.isFixedScaleMode());
    EXPECT_FLOAT_EQ (surface.getAppliedScale(), 0.8f);
    const auto scaled = editorBounds (surface);
    EXPECT_NEAR (scaled.getWidth(), 320, 1);
    EXPECT_NEAR (scaled.getHeight(), 240, 1);
    const int w = scaled.getWidth() + 14, h = scaled.getHeight() + 14;
    EXPECT_EQ (surface.getViewport().getBounds(), juce::Rectangle<int> ((600 - w) / 2, (500 - h) / 2, w, h)) << "14 px larger, centred";
    EXPECT_TRUE (surface.getViewport().isVerticalScrollBarShown());

    // The CHANNEL deck's 0.5.
    surface.setFixedScale (0.5f);
    EXPECT_FLOAT_EQ (surface.getAppliedScale(), 0.5f);
    EXPECT_EQ (surface.getViewport().getBounds(), juce::Rectangle<int> (193, 168, 214, 164));

    // Capped at the surface.
    surface.setFixedScale (0.8f);
    surface.setSize (200, 100);
    EXPECT_EQ (surface.getViewport().getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
}

TEST (PluginEditorSurface, anEmptySlotClearsTheSurfaceAndTheSameInstanceKeepsItsEditor)
{
    PluginEditorSurface surface;
    surface.setSize (400, 300);
    auto instance = plugin (800, 400);
    ASSERT_EQ (surface.presentSlotEditor (instance), "");
    surface.fitEditor();
    auto* editor = surface.getEditor();

    EXPECT_EQ (surface.presentSlotEditor (instance), "");
    EXPECT_EQ (surface.getEditor(), editor) << "the same editor object";
    EXPECT_FLOAT_EQ (surface.getAppliedScale(), 0.5f) << "and its scale";

    EXPECT_EQ (surface.presentSlotEditor (nullptr), "Slot ini belum memiliki plugin.");
    EXPECT_FALSE (surface.hasEditor());
    EXPECT_EQ (surface.getInstance(), nullptr);

    // The editor is deleted after the messages already posted, then its instance is let go.
    EXPECT_TRUE (velktest::pumpUntil ([&] { return instance.use_count() == 1; }, 2000)) << "the instance is released";
    EXPECT_EQ (instance->getActiveEditor(), nullptr) << "the editor is gone";
}

TEST (PluginEditorSurface, closedEditorsWaitForTheMessageLoopOrAFlushAndAreNeverHandedOutTwice)
{
    using nativeUI::RetiredEditors;
    auto instance = plugin (800, 400);

    {
        PluginEditorSurface surface;
        surface.setSize (400, 300);
        ASSERT_EQ (surface.presentSlotEditor (instance), "");
        surface.fitEditor();
        juce::Component::SafePointer<juce::Component> first (surface.getEditor());
        EXPECT_FLOAT_EQ (surface.getAppliedScale(), 0.5f);
        surface.clearEditor();
        EXPECT_NE (first, nullptr) << "kept until the queued messages have run";
        EXPECT_EQ (RetiredEditors::waiting(), 1);

        // Presented again meanwhile: the waiting editor comes back, not a second one.
        ASSERT_EQ (surface.presentSlotEditor (instance), "");
        EXPECT_EQ (surface.getEditor(), first.getComponent());
        EXPECT_EQ (RetiredEditors::waiting(), 0);
        velktest::pump (50);
        EXPECT_EQ (surface.getEditor(), first.getComponent()) << "its cancelled deletion never runs";

        // GUI ASLI takes it back at its own size, not the surface's scale.
        surface.clearEditor();
        {
            nativeUI::NativePluginWindow window (instance);
            auto* editor = dynamic_cast<SizedEditorPlugin::Editor*> (first.getComponent());
            ASSERT_NE (editor, nullptr);
            EXPECT_TRUE (window.hasPluginEditor());
            EXPECT_TRUE (editor->isShowing());
            EXPECT_FLOAT_EQ (editor->lastAskedScale, 1.0f);
            EXPECT_TRUE (editor->getTransform().isIdentity());
        }
    }

    // The window closed it as it went; on shutdown the flush deletes it at once, before its instance.
    EXPECT_EQ (RetiredEditors::waiting(), 1);
    EXPECT_GT (instance.use_count(), 1);
    RetiredEditors::flush();
    EXPECT_EQ (RetiredEditors::waiting(), 0);
    EXPECT_EQ (instance.use_count(), 1);
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
}

TEST (PluginEditorSurface, anEditorThatResizesItselfIsFittedAgain)
{
    PluginEditorSurface surface;
    surface.setSize (400, 300);
    surface.presentSlotEditor (plugin (200, 150));
    surface.fitEditor();
    EXPECT_FLOAT_EQ (surface.getAppliedScale(), 1.0f);

    surface.getEditor()->setSize (800, 600);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return editorBounds (surface).getWidth() <= 401; }, 2000)) << editorBounds (surface).toString();
    EXPECT_FALSE (surface.isFixedScaleMode());
    EXPECT_EQ (surface.getViewport().getBounds().getWidth(), editorBounds (surface).getWidth());

    // A refit posted for a surface that is gone does nothing.
    {
        PluginEditorSurface gone;
        gone.setSize (100, 100);
        gone.presentSlotEditor (plugin (50, 50));
        gone.getEditor()->setSize (90, 90);
    }
    velktest::pump (50);
}
