// The output patch and the patch page. Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/mixing/PatchPage.h"

namespace nativeUI
{

void Console::patchOutput (int output, int position)
{
    const auto sources = outputSources();

    if (!juce::isPositiveAndBelow (output, StripIds::numOutputs) || !juce::isPositiveAndBelow (position, (int)sources.size()))
        return;

    // One source per output: clear the column before lighting the new source.
    engine->clearOutputPatch (output);
    model().outputAssignment[(size_t)output] = position;

    if (position > 0)
        engine->setOutputPatch (sources[(size_t)position].key, sources[(size_t)position].number, output, true);
}

void Console::showPatch()
{
    presentRouting (new PatchPage (*this), "PATCH / USB I/O");
}

} // namespace nativeUI
