/*
 * Supplies the strip numbering, the send and output source lists, and the model's starting values.
 * A strip id splits into a kind and an index within that kind, and this pair is what links strips
 * to entries in the lists. Positions in the lists serve as send and source indexes, so inserting
 * or reordering entries changes what an existing index refers to.
 */
#include "ui/model/MixerModel.h"

namespace nativeUI
{

namespace StripIds
{
// Ids run in blocks: inputs 0-47, master, mono and phones 48-50, groups 51-58, buses 59-78, FX
// 79-86, matrices 87-98. The phones strip has the kind "monitor", which has no send table.
const char* kindOf (int id) noexcept
{
    if (id >= 0 && id < numInputs)
        return "channel";
    if (id == master)
        return "master";
    if (id == mono)
        return "mono";
    if (id == phones)
        return "monitor";
    if (id >= firstGroup && id < firstBus)
        return "group";
    if (id >= firstBus && id < firstFx)
        return "bus";
    if (id >= firstFx && id < firstMatrix)
        return "fx";
    if (id >= firstMatrix && id < numStrips)
        return "matrix";
    return "channel";
}

// Strip 65, for example, is 65 - 59 = 6, the seventh bus. Ids out of range give 0, matching the
// "channel" that kindOf() answers for them.
int indexWithinKind (int id) noexcept
{
    if (id >= 0 && id < numInputs)
        return id;
    if (id >= firstGroup && id < firstBus)
        return id - firstGroup;
    if (id >= firstBus && id < firstFx)
        return id - firstBus;
    if (id >= firstFx && id < firstMatrix)
        return id - firstFx;
    if (id >= firstMatrix && id < numStrips)
        return id - firstMatrix;
    return 0;
}
} // namespace StripIds

bool hasRightHandPartner (int source) noexcept
{
    // The PC's pair follows the USB inputs: 48 is PC L, 49 PC R.
    const int pcLeft = StripIds::numInputs;
    // Source 47 is excluded although 48 follows it, because 48 is the left side of the PC pair.
    return (source >= 0 && source < StripIds::numInputs - 1) || source == pcLeft;
}

juce::String boundedName (const juce::String& name)
{
    return name.length() <= maxNameLength ? name : name.substring (0, maxNameLength);
}

namespace
{
std::vector<SendTarget> buildSendTargets (const juce::String& kind)
{
    struct Family
    {
        const char* key;
        const char* word;
        int count;
        std::initializer_list<const char*> kinds;
    };

    // The last column lists the strip kinds that can send to the family, and the row order sets
    // the send index. An input strip reaches all six families: 8 + 20 + 8 + 12 + 1 + 1 = 50 sends,
    // which fills numSendsPerStrip exactly. Another family for inputs would need that constant
    // raised.
    static const Family families[] = {
        {"group", "GROUP", 8, {"channel"}}, {"bus", "BUS", 20, {"channel", "group", "fx"}},
        {"fx", "FX", 8, {"channel"}},       {"matrix", "MATRIX", 12, {"channel", "group", "fx", "bus", "master", "mono"}},
        {"mono", "MONO", 1, {"channel"}},   {"lr", "MASTER LR", 1, {"channel", "group", "fx"}},
    };

    std::vector<SendTarget> targets;

    for (const auto& family : families)
    {
        if (std::none_of (family.kinds.begin(), family.kinds.end(), [&] (const char* k) { return kind == k; }))
            continue;

        // Only the bus sends of inputs and FX sends can be taken pre-fader.
        const int flag = juce::String (family.key) == "bus" && (kind == "channel" || kind == "fx") ? 1 : 0;

        // Labels count from one and numbers from zero, and families with a single member are
        // numbered too, as in "MASTER LR 1".
        for (int n = 0; n < family.count; ++n)
            targets.push_back ({family.key, juce::String (family.word) + " " + juce::String (n + 1), n, flag});
    }

    return targets;
}
} // namespace

const std::vector<SendTarget>& sendTargetsForKind (const juce::String& kind)
{
    // Built once per kind and handed out by reference: a scene recall asks
    // for them thousands of times. Other kinds (monitor, matrix) send nowhere.
    static const auto tables = []
    {
        std::vector<std::pair<juce::String, std::vector<SendTarget>>> built;

        // A kind named in the families table must also be listed here, or its lookup returns the
        // empty list.
        for (const char* k : {"channel", "group", "fx", "bus", "master", "mono"})
            built.emplace_back (k, buildSendTargets (k));

        return built;
    }();
    // Static, so that a reference to it stays valid after the return.
    static const std::vector<SendTarget> none;

    for (const auto& [k, targets] : tables)
        if (k == kind)
            return targets;

    return none;
}

std::vector<SendTarget> buildOutputSources (const std::array<StripState, StripIds::numStrips>& strips)
{
    std::vector<SendTarget> list;
    // The count is NONE, 48 direct, 48 record, 96 for both sides of the 48 groups, buses, matrices
    // and FX, and 3 for master and mono.
    list.reserve (196);
    // NONE takes position 0 and moves the rest up by one: INPUT DIRECT 1 is patch source 0 at
    // position 1.
    list.push_back ({"", "NONE", 0, 0});

    auto addFamily = [&list] (const char* kind, const char* label, int count)
    {
        for (int n = 0; n < count; ++n)
            list.push_back ({kind, juce::String (label) + " " + juce::String (n + 1), n, 0});
    };

    addFamily ("direct", "INPUT DIRECT", 48);
    addFamily ("group", "GROUP", 8);
    addFamily ("bus", "BUS", 20);
    addFamily ("matrix", "MATRIX", 12);
    list.push_back ({"masterL", "MASTER L", 0, 0});
    list.push_back ({"masterR", "MASTER R", 0, 0});
    list.push_back ({"mono", "MONO", 0, 0});
    addFamily ("fx", "FX", 8);
    addFamily ("record", "RECORD PRE-INSERT", 48);
    addFamily ("groupR", "GROUP R", 8);
    addFamily ("busR", "BUS R", 20);
    addFamily ("matrixR", "MATRIX R", 12);
    addFamily ("fxR", "FX R", 8);

    for (auto& entry : list)
    {
        // Starting at the first group leaves the direct, record, master and mono entries with
        // their fixed labels. The matching needs the kind and index that nameDefaultStrips() sets.
        for (int id = StripIds::firstGroup; id < StripIds::numStrips; ++id)
        {
            const auto& strip = strips[(size_t)id];

            if (strip.index != entry.number)
                continue;

            // One strip names two entries: strip 62, bus index 3, matches "bus" 3 and "busR" 3.
            // Named "Drums", it gives "Drums L" and "Drums R" when stereo, otherwise "Drums MONO"
            // and "Drums MONO COPY".
            const bool rightSide = entry.key == strip.kind + "R";

            if (entry.key != strip.kind && !rightSide)
                continue;

            if (strip.stereo)
                entry.label = strip.name + (rightSide ? " R" : " L");
            else
                entry.label = strip.name + (rightSide ? " MONO COPY" : " MONO");
        }
    }

    return list;
}

// Numbers repeat across families, so the key must match as well: "bus" with 0 is position 57,
// after NONE, 48 direct inputs and 8 groups.
int findSource (const std::vector<SendTarget>& sources, const juce::String& key, int number) noexcept
{
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i].key == key && sources[i].number == number)
            return (int)i;

    return -1;
}

MixerModel::MixerModel()
{
    // The arrays filled here have no initialiser in the struct and would otherwise hold
    // indeterminate values. Zero would not do as a marker, since it is a valid index.
    for (auto& page : customPages)
        page.fill (-1);

    headAmpInput.fill (-1);
    headAmpPhantom.fill (-1);
}

void MixerModel::nameDefaultStrips()
{
    using namespace StripIds;

    for (int d = 0; d < numDcas; ++d)
        dcas[(size_t)d].name = "DCA " + juce::String (d + 1);

    for (int k = 0; k < numInputs; ++k)
    {
        auto& strip = strips[(size_t)k];
        strip.name = "CH " + juce::String (k + 1).paddedLeft ('0', 2);
        strip.kind = "channel";
        strip.input = k;
        strip.index = k;
    }

    strips[master].name = "MASTER LR";
    strips[mono].name = "MONO";
    strips[phones].name = "PHONES";

    // Master, mono and phones get their kind and index here but keep the names given above.
    for (int id = master; id < numStrips; ++id)
    {
        auto& strip = strips[(size_t)id];
        strip.kind = kindOf (id);
        strip.index = indexWithinKind (id);

        // The name is built from the kind and index, so both must be set first: strip 79 becomes
        // "FX 01".
        if (id >= firstGroup)
            strip.name = strip.kind.toUpperCase() + " " + juce::String (strip.index + 1).paddedLeft ('0', 2);
    }

    for (auto& page : customPages)
        page.fill (-1);
}

} // namespace nativeUI
