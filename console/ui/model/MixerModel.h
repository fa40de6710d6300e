#pragma once

#include "ui/model/CpuLoadMeter.h"
#include "ui/model/RackClipboards.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

class NativeHeadAmp;

namespace nativeUI
{
class Console;

// Strip numbering shared by the whole console program.
namespace StripIds
{
inline constexpr int numInputs = 48;
inline constexpr int master = 48;
inline constexpr int mono = 49;
inline constexpr int phones = 50;
inline constexpr int firstGroup = 51;
inline constexpr int firstBus = 59;
inline constexpr int firstFx = 79;
inline constexpr int firstMatrix = 87;
inline constexpr int numStrips = 99;

inline constexpr int numGroups = 8;
inline constexpr int numBuses = 20;
inline constexpr int numFx = 8;
inline constexpr int numMatrices = 12;
inline constexpr int numDcas = 8;
inline constexpr int numOutputs = 48;
inline constexpr int numSendsPerStrip = 50;
inline constexpr int numSlots = 8;
inline constexpr int numPairs = numInputs / 2;
inline constexpr int numCustomPages = 8;
inline constexpr int numCustomPlaces = 16;
inline constexpr int numUserKeys = 16;
inline constexpr int numDcaMembers = 64;

// Strip kind of a strip id ("channel" for anything out of range, as the model's default).
const char* kindOf (int stripId) noexcept;

// Index of a strip within its kind (0 for master, mono and phones).
int indexWithinKind (int stripId) noexcept;
} // namespace StripIds

// Whether an input strip fed from this source (-1 none, 0-47 the USB inputs,
// 48 PC L, 49 PC R) can be stereo: its right-hand side is the next source.
// None, the 48th USB input and PC R have no right-hand partner. Every path
// that sets a source and the session check ask this alone. Any thread.
bool hasRightHandPartner (int source) noexcept;

// The longest strip or DCA name the console keeps, in characters. A session
// holding a longer strip name is refused when it is read back (the bank set
// aside, the resume failed), so every way a name comes in is cut to this.
inline constexpr int maxNameLength = 256;

// name, cut to maxNameLength characters. Any thread.
juce::String boundedName (const juce::String& name);

// One strip's mixer settings; 99 of them, indexed by strip id.
struct StripState
{
    juce::String name;
    juce::String kind{"channel"};
    juce::String nameColour{"ff146475"};
    float fader = 0.0f;
    float pan = 0.0f;
    float trim = 0.0f;
    float delay = 0.0f;
    bool mute = false;
    bool assignLr = false;
    bool polarity = false;
    bool stereo = false;
    int input = 0;
    int index = 0;
    std::array<bool, StripIds::numSlots> bypass{};
};

// One DCA: member index 0-47 inputs, 48-55 FX sends, 56-63 groups.
struct DcaState
{
    juce::String name;
    juce::String colour{"ff146475"};
    float fader = 75.0f;
    bool mute = false;
    std::array<bool, StripIds::numDcaMembers> members{};
};

// One send destination of a strip, or one entry of the output source list.
struct SendTarget
{
    juce::String key;
    juce::String label;
    int number = 0;
    int flag = 0;
};

// One send: level in dB (-90 is off), on, pre-fader.
struct SendState
{
    float db = -90.0f;
    bool on = false;
    bool pre = false;
};

// The send destinations of a strip kind, in send-index order. The tables are
// built once and live for the program; any thread after the first call.
const std::vector<SendTarget>& sendTargetsForKind (const juce::String& kind);

// The output source list (196 entries, position p is patch source p - 1),
// labelled after the current names of strips 51-98.
std::vector<SendTarget> buildOutputSources (const std::array<StripState, StripIds::numStrips>& strips);

// Position in a source list of the first entry with this key and number, or -1.
int findSource (const std::vector<SendTarget>& sources, const juce::String& key, int number) noexcept;

// Every member of the mixer model that a secondary console shares with its
// host. A console without a host uses its own; a hosted console reaches its
// host's through a pointer. Message thread only, except the atomics.
struct MixerModel
{
    std::array<StripState, StripIds::numStrips> strips;
    std::array<DcaState, StripIds::numDcas> dcas;
    std::array<std::array<SendState, StripIds::numSendsPerStrip>, StripIds::numStrips> sends;
    std::array<std::array<int, StripIds::numCustomPlaces>, StripIds::numCustomPages> customPages;
    std::array<int, StripIds::numOutputs> outputAssignment{};
    int phonesLeft = 46;
    int phonesRight = 47;
    bool phonesOn = false;
    bool muteAll = false;
    double tempo = 120.0;
    double lastTapMs = 0.0;
    std::vector<double> tapIntervals;
    std::array<bool, StripIds::numPairs> stereoLinks{};
    int selectedStrip = 0;
    int selectedSlot = 0;
    bool rackBusy = false;
    bool scanBusy = false;
    std::atomic<bool> scanCancel{false};
    bool audioRunning = false;
    bool mirrorOn = false;
    Console* editorSurfaceOwner = nullptr;
    RackClipboards clipboards;
    juce::String pendingDeviceState;
    juce::String mixTitle{"UNSTORED MIX"};
    std::array<int, StripIds::numUserKeys> userKeys{};
    juce::Array<juce::var> sceneBank;
    std::array<bool, StripIds::numStrips> recallSafe{};
    bool outputSafe = false;
    int selectedScene = -1;
    int activeScene = -1;
    bool sceneStorage = false;
    // The plug-ins a start-up resume held back (the start before died while
    // it restored them, or the known list lacks them): each slot's record
    // from the saved state, with that slot's change count when it was held
    // back. Every document captured with plug-ins writes a record back while
    // its own slot's count holds: a load, REMOVE or paste there drops it,
    // work on the strip's other slots does not.
    struct HeldBackSlot
    {
        juce::String kind;
        int index = 0;
        int slot = 0;
        juce::var record;
        juce::uint32 changes = 0;
    };
    std::vector<HeldBackSlot> heldBackSlots;
    // Counts the recalls and loads that wrote the names: a rename begun on the
    // keyboard before one of them is never stored over what it restored.
    juce::uint32 nameRecalls = 0;
    // Per input: resolved head-amp input (-1 none), gain, phantom state (-1
    // unknown) and target label, kept by the head-amp link. A gain is known
    // only once it was sent, read back or reported.
    std::array<int, StripIds::numInputs> headAmpInput;
    std::array<float, StripIds::numInputs> headAmpGain{};
    std::array<bool, StripIds::numInputs> headAmpGainKnown{};
    std::array<int, StripIds::numInputs> headAmpPhantom;
    std::array<juce::String, StripIds::numInputs> headAmpTarget;
    // The primary console's head amp, the only one ever used.
    NativeHeadAmp* headAmp = nullptr;
    // Set and cleared by the MIDI talk-hold action of the primary's surface.
    bool talkHold = false;
    CpuLoadMeter cpuLoad;
    bool pcCaptureOn = false;
    std::atomic<bool> remoteAudioAllowed{false};
    juce::String lanRecordAddress;
    juce::String lanBindAddress;
    int lanRecordPort = 40448;

    MixerModel();

    // Strips named, numbered and typed as a fresh console has them; DCAs
    // named; custom pages empty. Sends and engine pushes are the console's job.
    void nameDefaultStrips();

    JUCE_DECLARE_NON_COPYABLE (MixerModel)
};

} // namespace nativeUI
