#pragma once

#include "TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace edtest
{
// Every change gesture a processor reports to its host, in order, as
// "+id" (begin) and "-id" (end). Works for a plug-in instance in a host and
// for a processor used directly.
class GestureRecorder final : public juce::AudioProcessorListener
{
public:
    explicit GestureRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("+" + idOf (p, index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override { events.push_back ("-" + idOf (p, index)); }

    std::vector<juce::String> events;

private:
    static juce::String idOf (juce::AudioProcessor* p, int index)
    {
        auto* parameter = p->getParameters()[index];
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            return withId->paramID;
        return parameter->getName (100);
    }

    juce::AudioProcessor& processor;
};

// Real mouse events through a component's window peer, as the windowing
// system would deliver them: the editor's own handlers, its children and
// their listeners all see them. The component must be on the desktop.
class PeerMouse
{
public:
    explicit PeerMouse (juce::Component& c) : component (c) {}

    void down (juce::Point<float> p, juce::ModifierKeys extra = {}) { send (p, extra.withFlags (juce::ModifierKeys::leftButtonModifier)); }
    void drag (juce::Point<float> p) { send (p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }
    void up (juce::Point<float> p) { send (p, {}); }
    void click (juce::Point<float> p, juce::ModifierKeys extra = {})
    {
        down (p, extra);
        up (p);
    }
    void wheel (juce::Point<float> p, float deltaY)
    {
        juce::MouseWheelDetails details{0.0f, deltaY, false, false, false};
        peer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, toPeer (p), now(), details);
    }

private:
    juce::ComponentPeer* peer() const { return component.getPeer(); }
    juce::Point<float> toPeer (juce::Point<float> p) const { return peer()->getComponent().getLocalPoint (&component, p); }
    juce::int64 now()
    {
        time += 400; // far enough apart that two clicks never count as a double-click
        return time;
    }
    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, toPeer (p), mods, juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, now());
    }

    juce::Component& component;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Puts a component on the test display and waits for its window.
inline void showOnDesktop (juce::Component& c)
{
    c.setOpaque (true);
    c.addToDesktop (0);
    c.setTopLeftPosition (40, 40);
    c.setVisible (true);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return c.getPeer() != nullptr && c.isShowing(); }, 5000));
}

inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen()) &&
        near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not near " << expected.toDisplayString (true);
}

// The text box a slider shows its value in.
inline juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// The component as it would appear on screen, children included.
inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
}

// Keeps an image in the build's artefacts folder for people to look at.
inline void keepArtefact (const juce::Image& image, const juce::String& name)
{
    const auto folder = velktest::buildDir().getChildFile ("artefacts");
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace edtest
