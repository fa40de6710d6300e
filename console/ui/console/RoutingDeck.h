#pragma once

#include "ui/console/Console.h"
#include "ui/text/NativeBlockInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace nativeUI
{

// The routing column of one strip in the ROUTING deck view: its input, the
// group, matrix, LR and MONO sends flipped on and off, SEND LEVELS, and a
// direct out patched to a physical output. Every action ends in the console.
// Message thread only.
class Console::RoutingDeck final : public juce::Component
{
public:
    RoutingDeck (Console& console, int stripId);
    ~RoutingDeck() override;

    // Flips the on flag of the strip's send with this key and number (level
    // and pre flag kept); a strip without that send changes nothing.
    void toggleRoute (const juce::String& key, int number);
    // Enables and lights the buttons from the strip's sends.
    void refresh();

    int getStripId() const noexcept { return stripId; }
    NativeBlockInput& getInputSelector() noexcept { return input; }
    juce::ComboBox& getDirectOut() noexcept { return directOut; }
    juce::TextButton& getGroupButton (int i) noexcept { return groups[(size_t)i]; }
    juce::TextButton& getMatrixButton (int i) noexcept { return matrices[(size_t)i]; }
    juce::TextButton& getLrButton() noexcept { return lr; }
    juce::TextButton& getMonoButton() noexcept { return mono; }
    juce::TextButton& getSendLevelsButton() noexcept { return sendLevels; }

    // SEND LEVELS: the send window, filled by whoever builds the deck.
    std::function<void (int stripId)> onShowSends;

    void resized() override;

private:
    void inputChanged();
    void directOutChanged();

    Console& console;
    const int stripId;
    NativeBlockInput input;
    nativeUI::ConsoleComboBox directOut;
    juce::TextButton lr{"LR"}, mono{"MONO"}, sendLevels{"SEND LEVELS"};
    std::array<juce::TextButton, StripIds::numMatrices> matrices;
    std::array<juce::TextButton, StripIds::numGroups> groups;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingDeck)
};

} // namespace nativeUI
