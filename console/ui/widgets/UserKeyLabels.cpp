/*
 * Turns the action code of a user key into the text on its button and the state of its lamp, read
 * afresh from the mixer model at each call. Codes 0 to 10 are fixed actions, a run from 100 stands
 * for the strips and one from 200 for the DCAs. The label and the lamp go by the same ranges, so a
 * code added to one needs its case in the other.
 */
#include "ui/widgets/UserKeyLabels.h"

#include "ui/model/MixerModel.h"

namespace nativeUI
{

namespace
{
bool isStripAction (int action) noexcept
{
    // The upper bound keeps action - 100 a valid index into strips: 105 gives strips[5].
    return action >= 100 && action < 100 + StripIds::numStrips;
}

bool isDcaAction (int action) noexcept
{
    return action >= 200 && action < 200 + StripIds::numDcas;
}
} // namespace

juce::String userKeyLabel (int action, const MixerModel& model)
{
    static const char* const fixed[] = {"",      "TAP",   "CLR SOLO",  "MUTE ALL",    "CHANNEL",    "SHOW",
                                        "PATCH", "SETUP", "MONO MUTE", "PHONES MUTE", "SELECT MUTE"};

    // The bound must follow the table: eleven entries, indices 0 to 10.
    if (action >= 0 && action <= 10)
        return fixed[action];

    if (isStripAction (action))
        return "M " + model.strips[(size_t)(action - 100)].name;

    if (isDcaAction (action))
        return "M " + model.dcas[(size_t)(action - 200)].name;

    return {};
}

UserKeyFace userKeyFace (int key, int action, const MixerModel& model)
{
    UserKeyFace face;
    face.text = juce::String (key).paddedLeft ('0', 2) + " " + userKeyLabel (action, model);

    const auto& strips = model.strips;

    switch (action)
    {
    case 3:
        face.lit = model.muteAll;
        break;
    case 8:
        face.lit = strips[(size_t)StripIds::mono].mute;
        break;
    case 9:
        face.lit = strips[(size_t)StripIds::phones].mute;
        break;
    case 10:
        // The range is tested first, so a selection outside the strips leaves the lamp off instead
        // of indexing past them.
        face.lit = juce::isPositiveAndBelow (model.selectedStrip, StripIds::numStrips) && strips[(size_t)model.selectedStrip].mute;
        break;
    default:
        if (isStripAction (action))
            face.lit = strips[(size_t)(action - 100)].mute;
        else if (isDcaAction (action))
            face.lit = model.dcas[(size_t)(action - 200)].mute;
        break;
    }

    return face;
}

} // namespace nativeUI
