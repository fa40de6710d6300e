#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace nativeUI
{

// Layers 0-10 of the console, the strips each holds, and the bank offer that
// tells the MIDI surface which strips the current layer shows. Message thread.
namespace Layers
{
inline constexpr int numLayers = 11;
inline constexpr int custom = 3;
inline constexpr int groups = 4;
inline constexpr int master = 9;
inline constexpr int linkDca = 10;
inline constexpr int firstDcaTarget = 99; // custom page entries 99-106 are DCAs 1-8

// All but CUSTOM, MASTER and LINK / DCA carry the deck.
bool isOrdinary (int layer) noexcept;

// Text of layer button j (0-10).
juce::String buttonText (int layer);

// Strip ids in place order, master LR appended where the layer shows it.
std::vector<int> stripIdsForLayer (int layer);

// The strip list a layer offers the surface: the custom page as it stands,
// the eight DCA targets, or the layer's strips without a trailing master LR.
std::vector<int> bankList (int layer, const std::array<int, 16>& customPage);

// Place (0-16) of the index-th strip of a layer; custom layers give their own place.
int stripPlace (int layer, int index, int stripId, int customPlace) noexcept;
} // namespace Layers

// What the primary console holds for the MIDI surface to commit.
struct PendingSurfaceBank
{
    std::vector<int> strips;
    int offset = 0;
    bool pending = false;
    int selectedStrip = -1;
};

// The bank a console last offered; a repeat of the same layer, page and list
// offers nothing new.
class LayerBankOffer final
{
public:
    // Answers whether this differs from the last offer (and remembers it).
    bool offer (int layer, int customPage, const std::vector<int>& list);

    // Offers and, when new, makes it pending on the primary's bank.
    void queue (int layer, int customPage, const std::vector<int>& list, int selectedStrip, PendingSurfaceBank& primaryBank);

private:
    int lastLayer = -1; // so the first rebuild always offers
    int lastPage = 0;
    std::vector<int> lastList;
};

} // namespace nativeUI
