/*
 * Gives each test its own processor and a visible editor, with parameters reached by id and click
 * positions in editor coordinates. The editor refers to the processor and is destroyed first; a
 * test may already have reset it, since resetting twice does no harm.
 */
#pragma once

#include "DirectVantor.h"
#include "EditorTestSupport.h"
#include "VantorEditor.h"

namespace eqtest
{
// A processor used directly with its editor on the test display.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<VantorEditor> (direct.processor);
        edtest::showOnDesktop (*editor);
    }

    void TearDown() override { editor.reset(); }

    // Answers the value in the parameter's own units, not normalised. The id must exist, because
    // the looked-up pointer is used unchecked.
    float plain (const juce::String& id) const { return direct.processor.parameters.getRawParameterValue (id)->load(); }
    void set (const juce::String& id, float value) { direct.set (id, value); }
    juce::Point<float> centreOf (const juce::Component& c) const
    {
        return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    DirectVantor direct;
    std::unique_ptr<VantorEditor> editor;
};
} // namespace eqtest
