/*
 * Maps each console layer to its strips and keeps track of the strip list offered to the surface.
 * stripIdsForLayer is the base table; bankList derives the offered list from it, or from the
 * custom page or the DCA targets. LayerBankOffer remembers the last offer, and its queue method
 * writes to the pending bank only when something changed.
 */
#include "ui/widgets/LayerBank.h"

#include "ui/model/MixerModel.h"

namespace nativeUI
{

bool Layers::isOrdinary (int layer) noexcept
{
    return layer != custom && layer != master && layer != linkDca;
}

juce::String Layers::buttonText (int layer)
{
    // Layer 0 reads CH 1 - 16 and layer 2 reads CH 33 - 48.
    if (layer >= 0 && layer < 3)
        return "CH " + juce::String (16 * layer + 1) + " - " + juce::String (16 * layer + 16);

    static const char* const names[] = {"CUSTOM", "GRP", "BUS 1-10", "BUS 11-20", "FX SEND 1-8", "MATRIX", "MASTER", "LINK / DCA"};
    // The names start at layer 3, so layer 10 reads entry 7. Their order must follow the layer
    // numbers; a layer outside the table gives an empty text.
    return layer >= custom && layer < numLayers ? names[layer - custom] : "";
}

std::vector<int> Layers::stripIdsForLayer (int layer)
{
    using namespace StripIds;
    std::vector<int> ids;

    auto range = [&ids] (int first, int count)
    {
        for (int i = 0; i < count; ++i)
            ids.push_back (first + i);
    };

    switch (layer)
    {
    case 0:
    case 1:
    case 2:
        range (16 * layer, 16);
        break;
    case groups:
        range (firstGroup, numGroups);
        break;
    case 5:
        range (firstBus, 10);
        break;
    case 6:
        range (firstBus + 10, 10);
        break;
    case 7:
        range (firstFx, numFx);
        break;
    case 8:
        range (firstMatrix, numMatrices);
        break;
    case master:
        // Unqualified master means the layer number here, as the Layers scope hides the strip id
        // of the same name. The strip id therefore needs its qualifier. Returning at once avoids
        // appending it twice.
        return {StripIds::master, mono, phones};
    default:
        // CUSTOM and LINK / DCA land here too: they have no fixed strips, and bankList handles
        // them itself.
        return {};
    }

    ids.push_back (StripIds::master);
    return ids;
}

std::vector<int> Layers::bankList (int layer, const std::array<int, 16>& customPage)
{
    if (layer == custom)
        return {customPage.begin(), customPage.end()};

    if (layer == linkDca)
    {
        std::vector<int> dcas;

        for (int d = 0; d < StripIds::numDcas; ++d)
            dcas.push_back (firstDcaTarget + d);

        return dcas;
    }

    auto ids = stripIdsForLayer (layer);

    // Drops the master strip that stripIdsForLayer appended: layer 5 yields 11 ids, of which the
    // 10 buses are offered. The MASTER layer keeps its list whole.
    if (layer != master && !ids.empty() && ids.back() == StripIds::master)
        ids.pop_back();

    return ids;
}

int Layers::stripPlace (int layer, int index, int stripId, int customPlace) noexcept
{
    if (layer == custom)
        return customPlace;

    if (stripId == StripIds::master && layer != master)
        return 16;

    return index;
}

bool LayerBankOffer::offer (int layer, int customPage, const std::vector<int>& list)
{
    if (layer == lastLayer && customPage == lastPage && list == lastList)
        return false;

    lastLayer = layer;
    lastPage = customPage;
    lastList = list;
    return true;
}

void LayerBankOffer::queue (int layer, int customPage, const std::vector<int>& list, int selectedStrip, PendingSurfaceBank& primaryBank)
{
    // A repeated offer leaves the pending bank untouched, even if selectedStrip differs. A new one
    // restarts at offset 0.
    if (!offer (layer, customPage, list))
        return;

    primaryBank.strips = list;
    primaryBank.offset = 0;
    primaryBank.pending = true;
    primaryBank.selectedStrip = selectedStrip;
}

} // namespace nativeUI
