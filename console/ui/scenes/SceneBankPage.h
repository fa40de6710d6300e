#pragma once

#include "ui/pages/ConsolePage.h"

namespace nativeUI
{
class Console;

// SHOW's page: the scene actions, the selected scene, the recall safes and
// one button per scene, built from the bank as it is now. The page never
// rebuilds itself inside a click: every change posts the console's
// showSceneBank, which replaces it (the old page goes on the next message).
// Every button holds a weak reference to the console. Message thread only.
class SceneBankPage final : public ConsolePage
{
public:
    explicit SceneBankPage (Console& console);
    ~SceneBankPage() override;

    // The caption of scene index's button: "01 / name", "100 / name", with
    // "  [ACTIVE]" after the active scene.
    static juce::String sceneCaption (int index, const juce::String& name, bool active);

    static constexpr const char* windowTitle = "SHOW / Scene bank (save session file to retain bank)";

private:
    void addActionButtons();
    void addRows();

    juce::Component::SafePointer<Console> console;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneBankPage)
};

} // namespace nativeUI
