#pragma once

#include "ui/console/Console.h"
#include "ui/x11/PlacedWindow.h"

#include <array>

namespace nativeUI
{

// The NAME COLOR window: one colour button per named colour, each storing
// its colour as the selected strip's name colour. The root console creates it
// once and reuses it; its close button hides it. Message thread only.
class Console::ChannelColourDialog final : public PlacedWindow<juce::DocumentWindow>
{
public:
    struct NamedColour
    {
        const char* text;
        const char* colour; // AARRGGBB, as stored in the strip
    };

    static constexpr std::array<NamedColour, 9> colours{{{"DEFAULT", "ff146475"},
                                                         {"RED", "ff922d35"},
                                                         {"ORANGE", "ff9b4f16"},
                                                         {"GOLD", "ff847014"},
                                                         {"GREEN", "ff216839"},
                                                         {"BLUE", "ff215b99"},
                                                         {"PURPLE", "ff643c8d"},
                                                         {"PINK", "ff983c72"},
                                                         {"GREY", "ff444c50"}}};

    // Each button calls choose with its colour text.
    explicit ChannelColourDialog (std::function<void (const juce::String&)> choose);
    ~ChannelColourDialog() override;

    // Runs after a close button press, before the window hides.
    std::function<void()> onClose;
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelColourDialog)
};

} // namespace nativeUI
