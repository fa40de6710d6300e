/*
 * Lets one parameter of the selected slot's plug-in be driven from a console slider. A parameter
 * is picked by moving it in the plug-in's own editor or from the chooser menu, and sync then
 * carries its name, value and index to the label and slider. Movement goes the other way through
 * sliderMoved, which turns the slider's dB back into a normalised value. The index is -1 while
 * nothing is picked, and forgetPlugin returns to that state before an editor is given up.
 */
#include "ui/plugins/JogControls.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "ui/console/Console.h"
#include "ui/console/ConsoleLayout.h"
#include "ui/text/PopupMenus.h"

namespace nativeUI
{

namespace
{
constexpr const char* idleText = "Gerakkan parameter pada GUI plugin untuk memilihnya";
}

JogControls::JogControls (Console& owner) : console (owner)
{
    console.addChildComponent (chooseButton);
    console.addChildComponent (label);
    console.addChildComponent (slider);
    label.setText (idleText, juce::dontSendNotification);
    // The slider stays disabled until sync finds a parameter that can be automated.
    slider.setEnabled (false);

    chooseButton.onClick = [&c = console] { c.chooseJogParameter(); };
    slider.onChange = [this] (float db) { sliderMoved (db); };
}

void JogControls::layout (juce::Rectangle<int> editorArea, bool shown)
{
    chooseButton.setBounds (ConsoleLayout::jogButton (editorArea));
    label.setBounds (ConsoleLayout::jogLabel (editorArea));
    slider.setBounds (ConsoleLayout::jogSlider (editorArea));

    for (auto* c : std::initializer_list<juce::Component*>{&chooseButton, &label, &slider})
    {
        c->setVisible (shown);
        c->toFront (false);
    }
}

void JogControls::sync (std::shared_ptr<juce::AudioPluginInstance> instance)
{
    selected.watch (std::move (instance));

    const auto info = selected.selectedParameterInfo();
    jogIndex = info.isObject() ? (int)info["index"] : -1;
    slider.setEnabled (jogIndex >= 0 && (bool)info["automatable"]);

    const auto text =
        jogIndex < 0 ? juce::String (idleText) : info["name"].toString() + " / " + info["text"].toString() + " " + info["label"].toString();

    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);

    // While a finger drags the slider, its value is left alone, so the plug-in's report cannot
    // pull it back.
    if (jogIndex >= 0 && !slider.isDragging())
    {
        // The slider works in dB and the parameter from 0 to 1, with the fader law between them on
        // a 0 to 100 scale: a value of 0.5 becomes position 50, then its dB. sliderMoved takes the
        // same steps backwards.
        slider.value = faderPositionToDb ((float)info["value"] * 100.0f);
        slider.repaint();
    }
}

// The label keeps its text here; the next sync sets it.
void JogControls::forgetPlugin()
{
    selected.watch (nullptr);
    jogIndex = -1;
    slider.setEnabled (false);
}

void JogControls::sliderMoved (float db)
{
    selected.setNormalisedValue (jogIndex, dbToFaderPosition (db) / 100.0f);
}

void JogControls::choose (std::shared_ptr<juce::AudioPluginInstance> instance)
{
    if (instance == nullptr)
        return;

    const int current = selected.watched() == instance ? jogIndex : -1;
    juce::PopupMenu menu;
    const auto& parameters = instance->getParameters();

    // Ids are the parameter index plus 1, because a menu reports 0 when it is dismissed. The
    // callback subtracts the 1 again.
    for (int i = 0; i < parameters.size(); ++i)
        menu.addItem (i + 1, parameters.getUnchecked (i)->getName (100), parameters.getUnchecked (i)->isAutomatable(), i == current);

    juce::Component::SafePointer<Console> safe (&console);
    // A weak pointer keeps an open menu from holding a removed plug-in alive. If the plug-in is
    // gone, lock gives null and the answer is dropped.
    std::weak_ptr<juce::AudioPluginInstance> chosen (instance);

    PopupMenus::show (menu, juce::PopupMenu::Options().withTargetComponent (&chooseButton),
                      [safe, chosen] (int r)
                      {
                          if (r <= 0 || safe == nullptr)
                              return;

                          auto shown = chosen.lock();
                          auto& m = safe->model();
                          const auto& record = m.strips[(size_t)m.selectedStrip];

                          // An answer for a plug-in that left the slot meanwhile is stale.
                          if (shown == nullptr || safe->getEngine().slotInstance (record.kind, record.index, m.selectedSlot) != shown)
                              return;

                          auto& jog = safe->getJogControls();
                          jog.selected.watch (shown);

                          // The parameter count is read again, since a plug-in may change its list
                          // while the menu is open.
                          if (r - 1 < shown->getParameters().size())
                              jog.selected.select (r - 1);

                          // The chooser's console takes the editor role as it stands.
                          m.editorSurfaceOwner = safe.getComponent();
                      });
}

} // namespace nativeUI
