// A second console's peer actions (everything but scenes) and the peer part
// of the published state. Message thread: run by the tick's command loop.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "session/SessionCapture.h"
#include "session/SessionValidator.h"

namespace nativeUI
{
namespace
{
using namespace StripIds;

constexpr int maxRequestLength = 80;
constexpr int maxDcaNameLength = 80;
// Breaks the build if peers could ever send a DCA name longer than the general name limit.
static_assert (maxDcaNameLength <= maxNameLength);

// What an operation returns: runPeerAction() records it under the request's id.
struct Answer
{
    bool ok;
    juce::String message;
};

Answer refuse (const char* message)
{
    return {false, message};
}

// Exactly eight hex digits without a prefix: "ff3366cc" passes, "#ff33660" has the length but
// fails on the '#'.
bool isColourText (const juce::var& v)
{
    const auto text = v.toString();
    return text.length() == 8 && text.containsOnly ("0123456789abcdefABCDEF");
}

// Accepts any range whose elements convert to bool and keeps its order, so a list position is the
// flag's index.
juce::var boolList (const auto& flags)
{
    juce::Array<juce::var> list;

    for (bool flag : flags)
        list.add (flag);

    return list;
}

// An operation missing from this list goes to the chain in runPeerAction() and is refused there as
// unsupported.
bool isSceneOp (const juce::String& op)
{
    return op == "sceneNew" || op == "sceneStore" || op == "sceneDelete" || op == "sceneRename" || op == "sceneRecall";
}
} // namespace

// Keeps one result per request, newest last. The list is both what addPeerState() publishes and
// what runPeerAction() searches to recognise a repeated request.
void Console::recordActionResult (const juce::String& request, bool ok, const juce::String& message)
{
    // Backwards, so a removal does not shift the entries still to be visited.
    for (int i = remoteSide.actionResults.size(); --i >= 0;)
        if (remoteSide.actionResults.getReference (i)["request"].toString() == request)
            remoteSide.actionResults.remove (i);

    remoteSide.actionResults.add (SessionCapture::makeObject ({{"request", request}, {"ok", ok}, {"message", message}}));

    // The oldest go first. A request counts as answered only while its result is still in the
    // list.
    while (remoteSide.actionResults.size() > maxActionResults)
        remoteSide.actionResults.remove (0);
}

void Console::runPeerAction (const juce::var& command)
{
    const auto request = command["request"].toString();
    const auto op = command["op"].toString();

    // Dropped without a result: there is no usable id to file one under.
    if (request.isEmpty() || request.length() > maxRequestLength)
        return;

    // A repeated delivery of an answered request has no second effect.
    for (const auto& result : remoteSide.actionResults)
        if (result["request"].toString() == request)
            return;

    auto& m = model();

    // This refusal is recorded like any other answer, so sending the same id again does nothing; a
    // retry needs a new one. It stands before the scene branch and so holds for scenes too.
    if (m.rackBusy || m.scanBusy)
    {
        recordActionResult (request, false, "PC 1 sedang load/scan. Coba lagi setelah selesai.");
        return;
    }

    if (isSceneOp (op))
    {
        runSceneAction (request, op, command);
        return;
    }

    // Every check comes before the first change.
    auto run = [&]() -> Answer
    {
        if (op == "patch")
        {
            // Counted at each request, so the source index is checked against the list as it is
            // now.
            const int numSources = (int)outputSources().size();

            if (!isWholeNumberInRange (command["output"], 0, numOutputs - 1) ||
                !isWholeNumberInRange (command["source"], 0, numSources - 1))
                return refuse ("Patch tidak valid");

            patchOutput ((int)command["output"], (int)command["source"]);
            return {true, "Output patch PC 1 diperbarui"};
        }

        if (op == "phones")
        {
            // Equal outputs are refused whatever "on" says: the engine's
            // phones pair must stay two outputs.
            if (!isWholeNumberInRange (command["left"], 0, numOutputs - 1) || !isWholeNumberInRange (command["right"], 0, numOutputs - 1) ||
                !command["on"].isBool() || (int)command["left"] == (int)command["right"])
                return refuse ("Patch phones tidak valid");

            // All three values are in the model before the single applyPhones() call, so no
            // half-changed pair is applied.
            m.phonesLeft = (int)command["left"];
            m.phonesRight = (int)command["right"];
            m.phonesOn = (bool)command["on"];
            applyPhones();
            return {true, "Phones PC 1 diperbarui"};
        }

        if (op == "dca")
        {
            // Every field but "dca" is optional, and an absent one leaves its value alone.
            // Presence is asked of the object because a missing key reads as a void value, which
            // would fail the type checks below; with no object, has() is false.
            const auto* object = command.getDynamicObject();
            auto has = [object] (const char* key) { return object != nullptr && object->hasProperty (key); };

            if (!isWholeNumberInRange (command["dca"], 0, numDcas - 1))
                return refuse ("DCA tidak valid");
            if (has ("fader") && !isNumberInRange (command["fader"], 0.0, 100.0))
                return refuse ("Fader tidak valid");
            if (has ("mute") && !command["mute"].isBool())
                return refuse ("Mute tidak valid");
            // "member" needs a boolean "on" beside it; "on" without "member" is ignored.
            if (has ("member") && (!isWholeNumberInRange (command["member"], 0, numDcaMembers - 1) || !command["on"].isBool()))
                return refuse ("Assign tidak valid");
            if (has ("name") && (!command["name"].isString() || command["name"].toString().length() > maxDcaNameLength))
                return refuse ("Nama tidak valid");
            if (has ("colour") && !isColourText (command["colour"]))
                return refuse ("Warna tidak valid");

            // Changes start here, after all the checks: a command with mute true and fader 150 is
            // refused and leaves the mute as it was.
            const int d = (int)command["dca"];
            auto& dca = m.dcas[(size_t)d];

            if (has ("fader"))
                dca.fader = (float)(double)command["fader"];
            if (has ("mute"))
                dca.mute = (bool)command["mute"];
            if (has ("name"))
                dca.name = command["name"].toString();
            if (has ("colour"))
                dca.colour = command["colour"].toString();
            if (has ("member"))
                dca.members[(size_t)(int)command["member"]] = (bool)command["on"];

            // Once, after all the fields, however many the command carried.
            applyDca (d);
            refreshDcaStrips();
            return {true, "DCA PC 1 diperbarui"};
        }

        if (op == "safe")
        {
            if (!command["on"].isBool())
                return refuse ("Safe tidak valid");

            const bool on = (bool)command["on"];
            // Only a boolean true picks the output flag; a missing or non-boolean "output" means a
            // channel is addressed.
            const bool output = command["output"].isBool() && (bool)command["output"];

            // The channel is checked only when it will be used as an index, so an output request
            // may omit it.
            if (!output && !isWholeNumberInRange (command["channel"], 0, numStrips - 1))
                return refuse ("Safe target tidak valid");

            // The scene file is written with the next scene change.
            if (output)
                m.outputSafe = on;
            else
                m.recallSafe[(size_t)(int)command["channel"]] = on;

            return {true, "Recall safe diperbarui"};
        }

        if (op == "tempo")
        {
            if (!isNumberInRange (command["bpm"], 30.0, 300.0))
                return refuse ("BPM tidak valid");

            setTempo ((double)command["bpm"]);
            return {true, "BPM diperbarui"};
        }

        if (op == "panic")
        {
            if (!command["on"].isBool())
                return refuse ("Mute all tidak valid");

            m.muteAll = (bool)command["on"];
            // The hold has two causes, so unmuting does not lift it alone: with audio stopped and
            // "on" false it stays true, and with audio running it becomes false.
            engine->engineHold.exchange (!m.audioRunning || m.muteAll);
            // The button only follows the model; without a notification its listeners do not take
            // this for a click.
            consoleButtons[muteAllButton]->setToggleState (m.muteAll, juce::dontSendNotification);
            return {true, "Mute all diperbarui"};
        }

        return refuse ("Operasi tidak didukung PC 1");
    };

    // The one place where these operations are recorded, so each return in the chain above yields
    // exactly one result.
    const auto answer = run();
    recordActionResult (request, answer.ok, answer.message);
}

// Adds to the caller's object; the model is only read.
void Console::addPeerState (juce::DynamicObject& state)
{
    const auto& m = model();

    juce::Array<juce::var> outputs;

    for (int position : m.outputAssignment)
        outputs.add (position);

    juce::Array<juce::var> dcas;

    for (const auto& dca : m.dcas)
        dcas.add (SessionCapture::makeObject ({{"name", dca.name},
                                               {"colour", dca.colour},
                                               {"fader", (double)dca.fader},
                                               {"mute", dca.mute},
                                               {"members", boolList (dca.members)}}));

    juce::Array<juce::var> scenes;

    // Only name, token and active mark are listed, not the scene's contents.
    for (int i = 0; i < m.sceneBank.size(); ++i)
        scenes.add (SessionCapture::makeObject (
            {{"name", m.sceneBank.getReference (i)["name"].toString()}, {"token", sceneToken (i)}, {"active", i == m.activeScene}}));

    // A copy, so results recorded later do not alter a state already built.
    state.setProperty ("actionResults", juce::Array<juce::var> (remoteSide.actionResults));
    // The same test by which runPeerAction() refuses, so a peer can see beforehand that its
    // request would be turned down.
    state.setProperty ("busy", m.rackBusy || m.scanBusy);
    state.setProperty ("bpm", m.tempo);
    state.setProperty ("panic", m.muteAll);
    state.setProperty ("outputs", outputs);
    state.setProperty ("phonesL", m.phonesLeft);
    state.setProperty ("phonesR", m.phonesRight);
    state.setProperty ("phonesOn", m.phonesOn);
    state.setProperty ("dcas", dcas);
    state.setProperty ("recallSafe", boolList (m.recallSafe));
    state.setProperty ("outputSafe", m.outputSafe);
    state.setProperty ("scenes", scenes);
}

} // namespace nativeUI
