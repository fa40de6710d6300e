#pragma once

#include "ui/x11/NativeScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// A live picture of the plug-in editor that the other console holds, taken
// from the screen's pixels, with touches passed back to that editor as
// pointer events. The on-screen mirror is a hidden child of a console; the
// remote mirror (remoteMode) is never on screen and feeds the phones' frames.
// While any other window covers the source the picture pauses.
//
// Message thread only.
class NativePluginMirror final : public juce::Component
{
public:
    NativePluginMirror();
    ~NativePluginMirror() override;

    void setSource (juce::Component* source);
    juce::Component* getSource() const noexcept { return source.getComponent(); }

    // One capture step; does nothing before its interval has passed.
    void updateCapture();
    void releasePointer();
    // action: 0 press, 1 move with the button down, 2 release. Normalised
    // positions run 0 to 1 across the image.
    void forwardPointer (juce::Point<float> position, int action, bool normalised);
    juce::Rectangle<float> imageBounds() const;
    // One wheel notch (up for a direction above 0, else down) to our own
    // window under the centre of the captured editor.
    void forwardWheel (int direction);

    // Milliseconds of a monotonic clock; tests replace it.
    void setClock (std::function<double()> newClock) { clock = std::move (newClock); }
    void setRemoteMode (bool remote) noexcept { remoteMode = remote; }
    bool isRemoteMode() const noexcept { return remoteMode; }
    // Captures run at the fast rate until this time.
    void keepLiveUntil (double ms) noexcept { liveUntilMs = ms; }

    const juce::Image& getImage() const noexcept { return image; }
    const juce::String& getStatus() const noexcept { return status; }
    juce::Rectangle<int> getCaptureRect() const noexcept { return captureRect; }
    bool isPressed() const noexcept { return pressedWindow != 0; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr const char* pausedText = "MIRROR PAUSED / keep source editor visible";
    static constexpr const char* liveText = "MIRROR / live parameter display";

    // The size of a capture of a source this wide and high.
    static juce::Point<int> captureSize (int width, int height, bool remote) noexcept;

private:
    void dropImage();
    bool sourceIsCovered (NativeScreen::WindowId sourceTop) const;

    juce::Component::SafePointer<juce::Component> source;
    juce::Image image;
    juce::String status{"MIRROR / open a plugin in the other console"};
    juce::Rectangle<int> captureRect;
    double lastCaptureMs = 0.0;
    double liveUntilMs = 0.0;
    bool remoteMode = false;
    NativeScreen::WindowId pressedWindow = 0;
    juce::Point<int> pressedPoint;
    std::function<double()> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativePluginMirror)
};

} // namespace nativeUI
