// The X-Touch template: the console's own MCU table, and its installation
// into the user's generic table (replacing it or adding the free addresses),
// plus the three selected-channel encoders. Every installation backs the
// settings file up first and either changes table, flags and file together
// or nothing. Message thread.

#include "ui/console/Console.h"

#include "midi/MidiMappingFiles.h"
#include "midi/XTouchTemplate.h"

namespace nativeUI
{

namespace
{
bool sameAddress (const GenericMidiMapping& a, const GenericMidiMapping& b) noexcept
{
    return a.type == b.type && a.channel == b.channel && a.number == b.number;
}

} // namespace

bool Console::backUpMidiConfig (const juce::String& stem)
{
    // The MIDI files are the primary's alone.
    if (!isPrimary())
        return false;

    const auto config = midiConfigFile();

    if (!config.existsAsFile())
        return true;

    // A backup never replaces a file: two installations within a second keep
    // both earlier tables.
    return config.copyFileTo (MidiMappingFiles::uniqueFile (config.getParentDirectory(), stem));
}

bool Console::installMidiRows (std::vector<GenericMidiMapping> rows)
{
    releaseMidiHolds();
    const auto keptRows = midi.genericMappings.rows;
    const bool keptGeneric = midi.midiGeneric, keptLcd = midi.xTouchDisplay;
    midi.midiGeneric = true;
    midi.xTouchDisplay = true;
    midi.genericMappings.rows = std::move (rows);

    if (!saveMidiConfig())
    {
        midi.genericMappings.rows = keptRows;
        midi.midiGeneric = keptGeneric;
        midi.xTouchDisplay = keptLcd;
        return false;
    }

    // The next feedback pass re-sends every motor, LED, ring, LCD cell and colour.
    resetMidiRuntime();
    midiSurface.resetFeedbackCache();
    return true;
}

bool Console::installXTouchTemplate (bool replace)
{
    auto next = replace ? std::vector<GenericMidiMapping>() : midi.genericMappings.rows;

    for (const auto& t : xTouchTemplate())
        if (std::none_of (next.begin(), next.end(), [&t] (const GenericMidiMapping& r) { return sameAddress (r, t); }))
            next.push_back (t);

    // Checked before any backup: a refused table writes nothing at all.
    auto valid = GenericMidiMappingTable::validated (next);

    if (!valid)
        return false;

    if (!backUpMidiConfig ("midi-before-xtouch-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S")))
        return false;

    return installMidiRows (std::move (*valid));
}

bool Console::installSelectedEncoders (juce::String* failure)
{
    auto next = midi.genericMappings.rows;

    for (const auto& e : xTouchSelectedEncoders())
    {
        auto existing = std::find_if (next.begin(), next.end(), [&e] (const GenericMidiMapping& r) { return sameAddress (r, e); });

        if (existing != next.end())
            *existing = e;
        else
            next.push_back (e);
    }

    // A table grown past its limit would be refused as a whole at the next
    // start and then saved empty: refuse before any backup instead.
    auto valid = GenericMidiMappingTable::validated (next);

    if (!valid)
    {
        if (failure != nullptr)
            *failure = (int)next.size() > GenericMidiMappingTable::maxRows ? "Mapping table full (256 rows); mapping unchanged"
                                                                           : "Backup/save failed; mapping unchanged";
        return false;
    }

    const bool ok = backUpMidiConfig ("midi-before-selected-encoders-" + juce::String (juce::Time::currentTimeMillis())) &&
                    installMidiRows (std::move (*valid));

    if (!ok && failure != nullptr)
        *failure = "Backup/save failed; mapping unchanged";

    return ok;
}

} // namespace nativeUI
