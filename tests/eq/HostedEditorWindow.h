#pragma once

#include "DesktopTools.h"
#include "EditorTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <optional>

namespace edtest
{
// A hosted plug-in's editor from createEditorIfNeeded in its own window on
// the test display, driven with xdotool as a user would, and read back from
// the screen with ImageMagick. Message thread.
class HostedEditorWindow final : public juce::Component
{
public:
    explicit HostedEditorWindow (juce::AudioPluginInstance& instance) : editor (instance.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        setOpaque (true);
        addToDesktop (0);
        setTopLeftPosition (60, 60);
        setVisible (true);
        toFront (true);
    }

    ~HostedEditorWindow() override
    {
        editor.reset();
        removeFromDesktop();
    }

    // Waits for the window and lets the plug-in draw its first frames.
    bool waitUntilShown()
    {
        const auto shown = velktest::pumpUntil ([this] { return getPeer() != nullptr && isShowing(); }, 5000);
        velktest::pump (700);
        return shown;
    }

    // A point of the editor on the screen.
    juce::Point<int> onScreen (juce::Point<int> local) const { return editor->localPointToGlobal (local); }

    void xdotool (const juce::String& command, int settleMs = 80)
    {
        const auto full = "xdotool " + command;
        EXPECT_EQ (std::system (full.toRawUTF8()), 0) << full;
        velktest::pump (settleMs);
    }

    void moveTo (juce::Point<int> local)
    {
        const auto target = onScreen (local);

        // xdotool's --sync waits for the pointer to leave where it was: when it
        // is already on the target, that is 15 s of polling and then a give-up.
        // Asked only where it may be so: at first, and on the last target.
        const bool alreadyThere = (!lastTarget.has_value() || *lastTarget == target) && velktest::pointerPosition() == target;
        lastTarget = target;

        if (!alreadyThere)
            xdotool ("mousemove --sync " + juce::String (target.x) + " " + juce::String (target.y));
    }

    // The shared click, which also keeps a second click on the same place from
    // making one double click; the editor is given a moment more to answer.
    void click (juce::Point<int> local)
    {
        moveTo (local);
        velktest::clickAt (onScreen (local));
        velktest::pump (50);
    }

    void drag (juce::Point<int> from, juce::Point<int> to, int steps = 12)
    {
        moveTo (from);
        xdotool ("mousedown 1");
        for (int i = 1; i <= steps; ++i)
            moveTo (from + (to - from) * i / steps);
        xdotool ("mouseup 1", 150);
    }

    // The editor's pixels as the screen shows them (the plug-in's own window
    // included); also kept as an artefact when a name is given.
    juce::Image grab (const juce::String& artefactName = {})
    {
        const auto area = editor->getScreenBounds();
        const auto file = velktest::testHome().getChildFile ("grab.png");
        file.deleteFile();
        const auto command = "import -window root -crop " + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" +
                             juce::String (area.getX()) + "+" + juce::String (area.getY()) + " +repage " + file.getFullPathName().quoted();
        EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
        auto image = juce::ImageFileFormat::loadFrom (file).convertedToFormat (juce::Image::ARGB);
        if (artefactName.isNotEmpty() && image.isValid())
            keepArtefact (image, artefactName);
        return image;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;

private:
    std::optional<juce::Point<int>> lastTarget;
};
} // namespace edtest
