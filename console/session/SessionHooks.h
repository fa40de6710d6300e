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
    std::function<void()> refreshUserKeys;
    std::function<void()> refreshRack;
    // The page hooks act on the console the action came from: a complete
    // view has a page window of its own.
    std::function<void (nativeUI::Console&)> closePageWindow;
    std::function<void()> clearEditorSurface;
    std::function<void (nativeUI::Console&)> showSceneBankPage;

    static SessionHooks& get();
};
