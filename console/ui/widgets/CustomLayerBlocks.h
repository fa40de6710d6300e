#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace nativeUI
{

// The custom page editor: touch one of the 16 places, then a strip of a
// family to put there, or EMPTY SLOT to clear it. Place values are strip
// ids 0-98, DCAs 99-106 or -1 (empty), read through stripAt on every refresh
// and stored through assign. Message thread only.
class CustomLayerBlocks final : public juce::Component
{
public:
    static constexpr int numPlaces = 16;
    static constexpr int numFamilies = 10;
    static constexpr int numStripButtons = 20;

    struct Family
    {
        const char* caption;
        int first, count;
    };

    static constexpr std::array<Family, numFamilies> families{{{"IN 1-16", 0, 16},
                                                               {"IN 17-32", 16, 16},
                                                               {"IN 33-48", 32, 16},
                                                               {"GROUP", 51, 8},
                                                               {"BUS 1-10", 59, 10},
                                                               {"BUS 11-20", 69, 10},
                                                               {"FX", 79, 8},
                                                               {"MATRIX", 87, 12},
                                                               {"MASTER", 48, 3},
                                                               {"DCA", 99, 8}}};

    // names: 107 names by place value (99 strips, then 8 DCAs), a snapshot.
    CustomLayerBlocks (juce::StringArray names, std::function<int (int place)> stripAt, std::function<void (int place, int value)> assign);
    ~CustomLayerBlocks() override;

    // Captions, visibility and toggle states from the current place values.
    void refresh();
    void resized() override;

    juce::TextButton& placeButton (int i) noexcept { return places[(size_t)i]; }
    juce::TextButton& familyButton (int j) noexcept { return familyButtons[(size_t)j]; }
    juce::TextButton& stripButton (int k) noexcept { return strips[(size_t)k]; }
    juce::TextButton& emptySlotButton() noexcept { return emptySlot; }
    int getSelectedPlace() const noexcept { return selectedPlace; }
    int getSelectedFamily() const noexcept { return selectedFamily; }

private:
    juce::StringArray names;
    std::function<int (int)> stripAt;
    std::function<void (int, int)> assign;

    std::array<juce::TextButton, numPlaces> places;
    std::array<juce::TextButton, numFamilies> familyButtons;
    std::array<juce::TextButton, numStripButtons> strips;
    juce::TextButton emptySlot{"EMPTY SLOT"};
    int selectedPlace = 0, selectedFamily = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLayerBlocks)
};

} // namespace nativeUI
