#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace nativeUI
{
class Console;
}

// Console work that sessions must trigger but that other subsystems own (the
// head-amp scene recall, the stereo parameter links, the user-key buttons,
// the page window). Each does nothing until its owner installs it.
// Message thread only.
struct SessionHooks
{
    std::function<void()> cancelHeadAmpRecall;
    std::function<void (const juce::var& document)> recallHeadAmpPreset;
    std::function<void (int pair, bool linked)> resetStereoParameterPair;
    // These act on the console the action came from (and, where the Console
    // says so, on the one it shares its mix with): a complete view has a page
    // window, an editor surface and a jog of its own.
    std::function<void (nativeUI::Console&)> refreshUserKeys;
    std::function<void (nativeUI::Console&)> refreshRack;
    std::function<void (nativeUI::Console&)> closePageWindow;
    // Before a recall replaces the racks' instances.
    std::function<void (nativeUI::Console&)> clearEditorSurface;
    std::function<void (nativeUI::Console&)> showSceneBankPage;

    static SessionHooks& get();
};
