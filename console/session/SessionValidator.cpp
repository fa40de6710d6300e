/*
 * Decides whether a parsed session document may be applied, answering with the first problem's
 * message or with empty text. validateSession checks the format, then the sections in turn, with
 * the plug-in slots last; scenes inside a bank go through the same function again. The small
 * predicates test a value's type before its content, so a missing or wrongly typed required
 * property fails instead of being converted. Later steps lean on earlier ones: sizes are proved
 * before arrays are indexed, and ranges before numbers are cast to int.
 */
#include "SessionValidator.h"

#include "io/BoundedReader.h"

#include "ui/model/MixerModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool isNumberInRange (const juce::var& v, double min, double max)
{
    // Booleans and numbers written as text are refused, although a var would convert them
    // silently.
    if (!(v.isInt() || v.isInt64() || v.isDouble()))
        return false;

    const double x = (double)v;
    return std::isfinite (x) && x >= min && x <= max;
}

bool isWholeNumberInRange (const juce::var& v, int min, int max)
{
    // 3.0 passes, 3.5 does not; the range keeps the value inside an int.
    return isNumberInRange (v, (double)min, (double)max) && (double)v == (double)(int)(double)v;
}

namespace SessionValidator
{

namespace
{
using namespace nativeUI::StripIds;

// Property names read per channel, send and slot, pooled once: a document
// holds thousands of them and a name made from text takes the pool's lock.
namespace names
{
const juce::Identifier name ("name"), fader ("fader"), pan ("pan"), mute ("mute"), input ("input"), trim ("trim"), delay ("delay"),
    polarity ("polarity"), stereo ("stereo"), nameColour ("nameColour"), sends ("sends"), bypass ("bypass"), db ("db"), on ("on"),
    pre ("pre"), slot ("slot"), index ("index"), kind ("kind"), id ("id"), state ("state"), parameters ("parameters"),
    channels ("channels"), plugins ("plugins"), target ("target"), gainKnown ("gainKnown"), gain ("gain"), phantom ("phantom"),
    recallSafe ("recallSafe");
} // namespace names

bool isIntegralInRange (const juce::var& v, double min, double max)
{
    return isNumberInRange (v, min, max) && std::floor ((double)v) == (double)v;
}

bool isArrayOfSize (const juce::var& v, int size)
{
    const auto* array = v.getArray();
    return array != nullptr && array->size() == size;
}

bool isText (const juce::var& v, int maxLength)
{
    return v.isString() && v.toString().length() <= maxLength;
}

// Tells an absent key from one that is present but null: an optional section may be left out, but
// a null one is still checked and fails.
bool hasKey (const juce::var& object, const juce::Identifier& key)
{
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (key);
}

bool isHexColour (const juce::var& v)
{
    if (!v.isString())
        return false;

    const auto text = v.toString();
    return text.length() == 8 && text.containsOnly ("0123456789abcdefABCDEF");
}

// Checks one channel, whose place in the array is its strip id. Name, fader, pan, mute, input,
// bypass and sends are required; the remaining properties are checked only when present.
juce::String checkChannel (int i, const juce::var& c)
{
    if (!(isText (c[names::name], nativeUI::maxNameLength) && isNumberInRange (c[names::fader], 0, 100) &&
          isNumberInRange (c[names::pan], -1, 1) && c[names::mute].isBool() && isIntegralInRange (c[names::input], -1, 49)))
        return "Data channel tidak valid.";

    if ((hasKey (c, names::trim) && !isNumberInRange (c[names::trim], -24, 24)) ||
        (hasKey (c, names::delay) && !isNumberInRange (c[names::delay], 0, 500)) ||
        (hasKey (c, names::polarity) && !c[names::polarity].isBool()) || (hasKey (c, names::stereo) && !c[names::stereo].isBool()))
        return "Input processing tidak valid.";

    if (hasKey (c, names::nameColour) && !isHexColour (c[names::nameColour]))
        return "Warna channel tidak valid.";

    // Applies only to strips below numInputs with stereo switched on. The first check has already
    // proved the input a whole number, so the cast loses nothing.
    if (i < numInputs && c[names::stereo].isBool() && (bool)c[names::stereo])
    {
        if (!nativeUI::hasRightHandPartner ((int)c[names::input]))
            return "Stereo memerlukan dua input USB berurutan.";
    }

    const auto* sends = c[names::sends].getArray();

    // The null test stands before the size is read. The number of sends must match the strip's
    // kind, except that the mono strip may also have an empty list.
    if (!isArrayOfSize (c[names::bypass], numSlots) || sends == nullptr ||
        !(sends->size() == numSendsOf (i) || (i == mono && sends->isEmpty())))
        return "Data rack/send tidak lengkap.";

    for (const auto& flag : *c[names::bypass].getArray())
        if (!flag.isBool())
            return "Bypass tidak valid.";

    for (const auto& send : *sends)
        if (!(isNumberInRange (send[names::db], -90, 10) && send[names::on].isBool() && send[names::pre].isBool()))
            return "Send tidak valid.";

    return {};
}

bool isValidUserKey (const juce::var& v)
{
    // The gaps are refused: 11 to 99 and 199 fall between the accepted ranges.
    return isIntegralInRange (v, 0, 10) || isIntegralInRange (v, 100, 198) || isIntegralInRange (v, 200, 207);
}

juce::String checkPlugins (const juce::Array<juce::var>& plugins, bool checkKnown, const PluginLookup& isKnown)
{
    // One flag per slot. validateSession demands exactly as many records as there are flags, so
    // with duplicates refused each slot appears exactly once.
    std::array<bool, (size_t)numStrips * numSlots> seen{};

    for (const auto& entry : plugins)
    {
        // Must come before the casts below, whose results index the flag array.
        if (!(isIntegralInRange (entry[names::slot], 0, 7) && isIntegralInRange (entry[names::index], 0, 47)))
            return "Alamat slot tidak valid.";

        // The range up to 47 is only an outer limit; findStrip also refuses an index the given
        // kind does not have.
        const int strip = findStrip (entry[names::kind].toString(), (int)entry[names::index]);

        if (strip < 0)
            return "Jenis rack tidak valid.";

        // Strips lie one after another: with eight slots to a strip, strip 3 slot 2 gives 3 * 8 +
        // 2 = 26.
        auto& flag = seen[(size_t)(strip * numSlots + (int)entry[names::slot])];

        if (flag)
            return "Slot plugin duplikat.";

        flag = true;

        const auto id = entry[names::id].toString();

        // An empty slot needs only a valid, unique address, so a record without state or
        // parameters passes.
        if (id.isEmpty())
            continue;

        juce::MemoryBlock state;

        // The state must be text, decode as Base64 and then draw no complaint from the state
        // check. The decoded bytes serve only this test and are dropped.
        if (!entry[names::state].isString() || !BoundedReader::decodeBase64 (entry[names::state].toString(), state) ||
            BoundedReader::checkPluginState (state).isNotEmpty())
            return "State plugin rusak.";

        const auto* parameters = entry[names::parameters].getArray();

        if (parameters == nullptr)
            return "Parameter plugin tidak valid.";

        for (const auto& value : *parameters)
            if (!isNumberInRange (value, 0, 1))
                return "Nilai parameter plugin tidak valid.";

        // When known plug-ins are demanded, an empty look-up function counts as not found rather
        // than being called.
        if (checkKnown && !(isKnown && isKnown (id)))
            return "Plugin tidak ditemukan: " + id + ". Gunakan IMPORT WEB LIST dahulu.";
    }

    return {};
}
} // namespace

// Answers -1 for an unknown kind and for an index that is negative, too large or unassigned, so
// callers must test the result before using it as an array index.
int findStrip (const juce::String& kind, int index)
{
    // The lowest strip id of each kind and index, made once from the strip
    // table: a document's 792 slots each ask.
    static const auto lowest = []
    {
        std::vector<std::pair<juce::String, std::vector<int>>> table;

        // Runs from the highest id down, so a lower id with the same kind and index overwrites the
        // higher one and the lowest remains.
        for (int id = numStrips - 1; id >= 0; --id)
        {
            const juce::String k (kindOf (id));
            auto entry = std::find_if (table.begin(), table.end(), [&k] (const auto& e) { return e.first == k; });

            if (entry == table.end())
                entry = table.insert (table.end(), {k, {}});

            const auto i = (size_t)indexWithinKind (id);
            // Grows only, and fills gaps with -1: if index 4 comes first the list has five places,
            // the first four at -1 until their ids turn up.
            entry->second.resize (std::max (entry->second.size(), i + 1), -1);
            entry->second[i] = id;
        }

        return table;
    }();

    for (const auto& [k, ids] : lowest)
        if (k == kind)
            return juce::isPositiveAndBelow (index, (int)ids.size()) ? ids[(size_t)index] : -1;

    return -1;
}

int numSendsOf (int stripId)
{
    return (int)nativeUI::sendTargetsForKind (kindOf (stripId)).size();
}

// Returns at the first fault. Sections guarded by hasKey may be absent; the others are required.
// checkKnownPlugins affects only the document's own racks, not those of the scenes in its bank.
juce::String validateSession (const juce::var& d, bool checkKnownPlugins, const PluginLookup& isKnown)
{
    // The range 1 to 1 accepts exactly version 1 and, unlike a plain comparison, refuses the text
    // "1".
    if (d["format"].toString() != "VELK-KORVAN-NATIVE" || !isIntegralInRange (d["version"], 1, 1))
        return "Bukan session native versi 1. Scene Web tidak dapat dibuka di preview ini.";

    if (hasKey (d, "audioDeviceXml"))
    {
        const auto xml = BoundedReader::parseXml (d["audioDeviceXml"].toString(), BoundedReader::dataFile).element;

        if (xml == nullptr || !xml->hasTagName ("DEVICESETUP"))
            return "Audio device scene tidak valid.";
    }

    if (hasKey (d, "haPreset"))
    {
        if (!isArrayOfSize (d["haPreset"], numInputs))
            return "HA preset tidak lengkap.";

        for (const auto& p : *d["haPreset"].getArray())
            if (!(isText (p[names::target], 16) && p[names::gainKnown].isBool() && isNumberInRange (p[names::gain], -12, 60) &&
                  isIntegralInRange (p[names::phantom], -1, 1)))
                return "HA preset tidak valid.";
    }

    if (hasKey (d, "haGainRequests"))
    {
        if (!isArrayOfSize (d["haGainRequests"], numInputs))
            return "HA gain scene tidak valid.";

        for (const auto& gain : *d["haGainRequests"].getArray())
            if (!isNumberInRange (gain, -12, 60))
                return "HA gain scene di luar batas.";
    }

    if (hasKey (d, "stereoControlLinks"))
    {
        if (!isArrayOfSize (d["stereoControlLinks"], numPairs))
            return "Stereo control links tidak valid.";

        for (const auto& link : *d["stereoControlLinks"].getArray())
            if (!link.isBool())
                return "Stereo control link tidak valid.";
    }

    // Proves the three arrays present and of full size, so the code below can dereference them and
    // index channels by strip id.
    if (!(isArrayOfSize (d["channels"], numStrips) && isArrayOfSize (d["outputs"], numOutputs) &&
          isArrayOfSize (d["plugins"], numStrips * numSlots)))
        return "Struktur session tidak lengkap.";

    const auto& channels = *d[names::channels].getArray();

    for (int i = 0; i < numStrips; ++i)
        if (auto message = checkChannel (i, channels.getReference (i)); message.isNotEmpty())
            return message;

    // Gives 196 choices, so valid patch numbers run from 0 to 195.
    const int numChoices = 1 + 195;

    for (const auto& output : *d["outputs"].getArray())
        if (!isIntegralInRange (output, 0, numChoices - 1))
            return "Patch tidak valid.";

    if (hasKey (d, "bpm") && !isNumberInRange (d["bpm"], 30, 300))
        return "Tempo tidak valid.";

    if (hasKey (d, "userKeys"))
    {
        if (!isArrayOfSize (d["userKeys"], numUserKeys))
            return "User keys tidak lengkap.";

        for (const auto& key : *d["userKeys"].getArray())
            if (!isValidUserKey (key))
                return "User key action tidak valid.";
    }

    if (hasKey (d, "sceneBank"))
    {
        const auto* bank = d["sceneBank"].getArray();

        if (bank == nullptr || bank->size() > 100)
            return "Scene bank tidak valid.";

        for (const auto& scene : *bank)
        {
            // A scene may not carry a bank of its own, which limits the recursion below to one
            // level.
            if (!scene["name"].isString() || hasKey (scene["data"], "sceneBank"))
                return "Scene bank bersarang tidak didukung.";

            // Passes false, so a stored scene that uses an unknown plug-in does not block the
            // whole session.
            if (auto message = validateSession (scene["data"], false, isKnown); message.isNotEmpty())
                return message;
        }
    }

    if (hasKey (d, names::recallSafe))
    {
        const auto& safes = d[names::recallSafe];
        bool ok = isArrayOfSize (safes, numStrips);

        // The size result guards the loop, which also stops at the first value that is not a
        // boolean.
        for (int i = 0; ok && i < numStrips; ++i)
            ok = safes[i].isBool();

        if (!ok)
            return "Recall safe tidak valid.";
    }

    if (hasKey (d, "outputSafe") && !d["outputSafe"].isBool())
        return "Output safe tidak valid.";

    if (hasKey (d, "customPages"))
    {
        if (!isArrayOfSize (d["customPages"], numCustomPages))
            return "Custom pages tidak valid.";

        for (const auto& page : *d["customPages"].getArray())
        {
            if (!isArrayOfSize (page, numCustomPlaces))
                return "Custom page tidak lengkap.";

            for (const auto& place : *page.getArray())
                if (!isIntegralInRange (place, -1, 106))
                    return "Custom assignment tidak valid.";
        }
    }

    if (hasKey (d, "dcas"))
    {
        if (!isArrayOfSize (d["dcas"], numDcas))
            return "DCA tidak lengkap.";

        for (const auto& dca : *d["dcas"].getArray())
        {
            const auto* members = dca["members"].getArray();

            // Three member counts are accepted; a list of any other length is refused.
            if (!(dca["name"].isString() && isNumberInRange (dca["fader"], 0, 100) && dca["mute"].isBool() && members != nullptr &&
                  (members->size() == 48 || members->size() == 56 || members->size() == 64)))
                return "DCA tidak valid.";

            for (const auto& member : *members)
                if (!member.isBool())
                    return "Anggota DCA tidak valid.";
        }
    }

    // Required, as no hasKey guards it: two different whole numbers from 0 to 47 and a boolean.
    if (!(isIntegralInRange (d["phonesL"], 0, 47) && isIntegralInRange (d["phonesR"], 0, 47) && (int)d["phonesL"] != (int)d["phonesR"] &&
          d["phonesOn"].isBool()))
        return "Patch headphone tidak valid.";

    // Left to the end because it decodes the state of each filled slot; cheaper faults are
    // reported before that work starts.
    return checkPlugins (*d[names::plugins].getArray(), checkKnownPlugins, isKnown);
}

// A shallower test than validateSession: it proves the bank's outline, with at most 100 scenes
// that each have a text name and an object as data, but does not look inside that data.
bool validateSceneBankFile (const juce::var& file)
{
    const auto* bank = file["sceneBank"].getArray();

    if (bank == nullptr || bank->size() > 100)
        return false;

    for (const auto& scene : *bank)
        if (!scene["name"].isString() || !scene["data"].isObject())
            return false;

    if (hasKey (file, "recallSafe"))
    {
        if (!isArrayOfSize (file["recallSafe"], numStrips))
            return false;

        for (const auto& flag : *file["recallSafe"].getArray())
            if (!flag.isBool())
                return false;
    }

    // An absent outputSafe is accepted; one that is present must be a boolean.
    return !hasKey (file, "outputSafe") || file["outputSafe"].isBool();
}

} // namespace SessionValidator
