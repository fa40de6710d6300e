// The console's tempo reaching hosted plug-ins, and the tempo box behind the
// tempo button. Message thread.

#include "ui/console/Console.h"

#include "engine/DelayPluginTempo.h"
#include "ui/text/Dialogs.h"

namespace nativeUI
{

void Console::tapDelayPlugins()
{
    DelayPluginTempo::tapDelayPlugins (*engine, model().tempo);
}

void Console::editTempo()
{
    TextRequest request;
    request.title = "BPM";
    request.message = "Tempo 30 - 300 BPM";
    request.fieldName = "bpm";
    request.text = juce::String (model().tempo, 1);
    request.buttons = {"SET", "CANCEL"};

    juce::Component::SafePointer<Console> safe (this);
    Dialogs::askText (request,
                      [safe] (int result, const juce::String& text)
                      {
                          if (result != 1 || safe == nullptr)
                              return;

                          // Anything but digits and dots is ignored without a word.
                          if (const auto bpm = DelayPluginTempo::parseTempoText (text))
                              safe->setTempo (*bpm);
                      });
}

} // namespace nativeUI
