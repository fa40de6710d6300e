#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

class PluginScanController;
class StereoParameterLinks;

namespace nativeUI
{

class JogControls;
class NativePluginMirror;
class NativePluginWindow;
class PluginEditorSurface;
class RackControls;

// A console's plug-in views and controls: the scan (primary only), the
// plug-in window, the in-console editor surface and its mirrors, the picker,
// the rack controls, the stereo links (primary only) and the jog. Message
// thread.
struct PluginViews
{
    // The strip and slot the editor surface was last opened on.
    int rememberedStrip = -1;
    int rememberedSlot = -1;
    bool mirrorGuard = false;
    juce::TextButton* clipboardButton = nullptr;
    double lastRackRefreshMs = -1000.0;
    // The primary's scan; its flags are the shared model's.
    std::unique_ptr<PluginScanController> ownScan;
    std::unique_ptr<NativePluginWindow> pluginWindow;
    std::unique_ptr<PluginEditorSurface> editorSurface;
    std::unique_ptr<NativePluginMirror> screenMirror, remoteMirror;
    juce::TextButton* mirrorButton = nullptr;
    int lastSeenRepaintCount = 0;
    int lastSyncedStrip = -1, lastSyncedSlot = -1;
    bool syncDeferred = false;
    juce::Component::SafePointer<juce::Component> openPicker;
    std::unique_ptr<RackControls> rackControls;
    std::unique_ptr<StereoParameterLinks> ownLinks;
    std::unique_ptr<JogControls> jogControls;
    // A status line that says something of the racks (a slot or rack empty,
    // plug-ins held back) answers here what holds now; it is asked again
    // after slots changed, so the line never contradicts the rack shown.
    std::function<juce::String()> rackStatus;
    uint32_t rackStatusChanges = 0;
    // The held-back plug-ins' records as a rack change began.
    juce::Array<juce::var> heldBeforeChange;
};

} // namespace nativeUI
