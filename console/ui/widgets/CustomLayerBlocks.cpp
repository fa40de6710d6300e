/*
 * Lets the user fill the 16 places of a custom page from ten families of strips. A click on a
 * place or family only moves the selection; a click on a strip button or EMPTY SLOT sends a value
 * for the selected place through assign. Each click ends in refresh, which reads the places back
 * through stripAt, so the component holds no copy of the assignments and shows whatever the owner
 * has stored.
 */
#include "ui/widgets/CustomLayerBlocks.h"

namespace nativeUI
{

CustomLayerBlocks::CustomLayerBlocks (juce::StringArray placeNames, std::function<int (int)> readPlace,
                                      std::function<void (int, int)> storePlace)
    : names (std::move (placeNames)), stripAt (std::move (readPlace)), assign (std::move (storePlace))
{
    for (int i = 0; i < numPlaces; ++i)
    {
        places[(size_t)i].onClick = [this, i]
        {
            selectedPlace = i;
            refresh();
        };
        addAndMakeVisible (places[(size_t)i]);
    }

    for (int j = 0; j < numFamilies; ++j)
    {
        familyButtons[(size_t)j].setButtonText (families[(size_t)j].caption);
        familyButtons[(size_t)j].onClick = [this, j]
        {
            selectedFamily = j;
            refresh();
        };
        addAndMakeVisible (familyButtons[(size_t)j]);
    }

    for (int k = 0; k < numStripButtons; ++k)
    {
        strips[(size_t)k].onClick = [this, k]
        {
            // The 20 strip buttons are shared by the families, so the value is worked out at click
            // time: with GROUP selected (first = 51), button 2 stores 53. The refresh that follows
            // shows the new value only if assign has stored it before returning.
            if (assign)
                assign (selectedPlace, families[(size_t)selectedFamily].first + k);
            refresh();
        };
        addAndMakeVisible (strips[(size_t)k]);
    }

    emptySlot.onClick = [this]
    {
        if (assign)
            assign (selectedPlace, -1);
        refresh();
    };
    addAndMakeVisible (emptySlot);

    // Setting the size runs resized, so it comes after the children are added; refresh then gives
    // them their first captions and hides the strip buttons that the first family does not use.
    setSize (900, 560);
    refresh();
}

CustomLayerBlocks::~CustomLayerBlocks() = default;

void CustomLayerBlocks::refresh()
{
    // Without a reader each place counts as empty.
    auto valueAt = [this] (int place) { return stripAt ? stripAt (place) : -1; };

    for (int i = 0; i < numPlaces; ++i)
    {
        const int value = valueAt (i);
        // Valid values are 0 to 106, the indices of names. Anything else, including -1, shows as
        // EMPTY instead of indexing the list.
        const auto name = juce::isPositiveAndBelow (value, 107) ? names[value] : juce::String ("EMPTY");
        places[(size_t)i].setButtonText (juce::String (i + 1) + " / " + name);
        places[(size_t)i].setToggleState (i == selectedPlace, juce::dontSendNotification);
    }

    for (int j = 0; j < numFamilies; ++j)
        familyButtons[(size_t)j].setToggleState (j == selectedFamily, juce::dontSendNotification);

    const auto& family = families[(size_t)selectedFamily];
    // For an empty place this is -1, which no family value equals, so no strip button lights up.
    const int current = valueAt (selectedPlace);

    for (int k = 0; k < numStripButtons; ++k)
    {
        auto& button = strips[(size_t)k];
        const bool offered = k < family.count;
        button.setVisible (offered);

        // Hidden buttons keep their last caption.
        if (offered)
        {
            button.setButtonText (names[family.first + k]);
            button.setToggleState (family.first + k == current, juce::dontSendNotification);
        }
    }
}

void CustomLayerBlocks::resized()
{
    const int w = getWidth(), h = getHeight();
    // Columns are whole-pixel shares of the width: at 900 x 560, a is 109, b is 176 and c is 72.
    // Strip rows never get less than 36 px of pitch, however low the window.
    const int a = (w - 24) / 8, b = (w - 20) / 5, c = juce::jmax ((h - 270) / 4, 36);

    for (int i = 0; i < numPlaces; ++i)
        places[(size_t)i].setBounds (8 + a * (i % 8), 8 + 58 * (i / 8), a - 4, 54);

    for (int j = 0; j < numFamilies; ++j)
        familyButtons[(size_t)j].setBounds (8 + b * (j % 5), 136 + 38 * (j / 5), b - 4, 34);

    // Four rows of five: at the default height the last row ends at 222 + 4 * 72 - 4 = 506, above
    // EMPTY SLOT at 520.
    for (int k = 0; k < numStripButtons; ++k)
        strips[(size_t)k].setBounds (8 + b * (k % 5), 222 + c * (k / 5), b - 4, c - 4);

    emptySlot.setBounds (8, h - 40, 150, 32);
}

} // namespace nativeUI
