// The surface feedback pass: motor faders, LEDs, rings, LCD, colours and
// meters. Message thread.

#include "ui/Console.h"

namespace nativeUI
{

int Console::buttonFeedback (const GenericMidiMapping&, int)
{
    // Button lamps come with the feedback pass.
    return -1;
}

void Console::refreshMidiFeedback()
{
    // Nothing is sent to the surface until the feedback pass is built.
}

} // namespace nativeUI
