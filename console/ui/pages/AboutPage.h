#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// The about page: card, logo, product name, version and credit. Holds
// nothing; paints for any size. Message thread.
class AboutPage final : public juce::Component
{
public:
    AboutPage();

    // "Native Orvalis  /  Version " and the application's version, or
    // "Unavailable" without an application object.
    static juce::String versionLine();

    void paint (juce::Graphics&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPage)
};

} // namespace nativeUI
