#pragma once

#include "ui/pages/ConsolePage.h"

namespace nativeUI
{
class Console;

// SHOW's page: the scene actions, the selected scene, the recall safes and
// one button per scene, built from the bank as it is now. The page never
// rebuilds itself inside a click: every change posts the console's
// showSceneBank, which replaces it (the old page goes on the next message).
// A change made elsewhere (the phone, a second console, a rename) reaches
// the page shown through the console's tick (follow). Every button holds a
// weak reference to the console. Message thread only.
class SceneBankPage final : public ConsolePage
{
public:
    explicit SceneBankPage (Console& console);
    ~SceneBankPage() override;

    // The caption of scene index's button: "01 / name", "100 / name", with
    // "  [ACTIVE]" after the active scene.
    static juce::String sceneCaption (int index, const juce::String& name, bool active);

    // The console's tick: the page its page window shows follows the bank,
    // the selection and the strips' names. Scenes that changed rebuild it in
    // place, where the user has it and scrolled to, neither raised nor
    // focused; a closed window stays closed.
    static void follow (Console& console);

    static constexpr const char* windowTitle = "SHOW / Scene bank (save session file to retain bank)";

private:
    void addActionButtons();
    void addRows();

    // What the scene rows show: the selected and active scene and every name.
    struct Scenes
    {
        int selected = -1, active = -1;
        juce::StringArray names;

        bool operator== (const Scenes& other) const { return selected == other.selected && active == other.active && names == other.names; }
    };

    static Scenes scenesOf (const Console& console);

    juce::Component::SafePointer<Console> console;
    Scenes shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneBankPage)
};

} // namespace nativeUI
