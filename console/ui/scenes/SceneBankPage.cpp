#include "ui/scenes/SceneBankPage.h"

#include "session/SceneBankActions.h"
#include "session/SessionFileActions.h"
#include "ui/console/Console.h"
#include "ui/scenes/RecallSafeControls.h"

namespace nativeUI
{

namespace
{
std::unique_ptr<juce::Label> makeLabel (const juce::String& text)
{
    auto label = std::make_unique<juce::Label>();
    label->setText (text, juce::dontSendNotification);
    return label;
}
} // namespace

SceneBankPage::SceneBankPage (Console& c)
    : ConsolePage ("SCENES & SNAPSHOTS", "SHOW CONTROL / Store, recall, delete and protect channel settings"), console (&c)
{
    addActionButtons();
    addRows();
}

SceneBankPage::~SceneBankPage() = default;

juce::String SceneBankPage::sceneCaption (int index, const juce::String& name, bool active)
{
    return juce::String (index + 1).paddedLeft ('0', 2) + " / " + name + (active ? "  [ACTIVE]" : "");
}

void SceneBankPage::addActionButtons()
{
    auto safe = console;

    // Runs an action on the console while it exists.
    auto on = [safe] (std::function<void (Console&)> action)
    {
        return [safe, action]
        {
            if (safe != nullptr)
                action (*safe);
        };
    };

    addButton ("STORE NEW SCENE", on ([] (Console& c) { SceneBankActions::storeNewScene (c); }));
    addButton ("STORE TO SELECTED SCENE", on ([] (Console& c) { SceneBankActions::storeToSelectedScene (c); }));
    addButton ("RECALL SELECTED SCENE", on ([] (Console& c) { SceneBankActions::recallBankScene (c, c.model().selectedScene); }));
    addButton ("RENAME SELECTED SCENE", on ([] (Console& c) { c.renameScene (c.model().selectedScene); }));
    addButton ("DELETE SELECTED SCENE", on ([] (Console& c) { SceneBankActions::deleteSelectedScene (c); }));
    addButton ("EDIT RECALL SAFES", on (
                                        [] (Console& c)
                                        {
                                            // Never inside the click: this page goes when the other is shown.
                                            juce::Component::SafePointer<Console> later (&c);
                                            juce::MessageManager::callAsync (
                                                [later]
                                                {
                                                    if (later != nullptr)
                                                        later->editSafes();
                                                });
                                        }));
    addButton ("SAVE FILE", on ([] (Console& c) { SessionFileActions::saveSession (c); }));
    addButton ("RECALL FILE", on ([] (Console& c) { SessionFileActions::loadSession (c); }));
}

void SceneBankPage::addRows()
{
    auto& c = *console;
    const auto& m = c.model();
    const int selected = m.selectedScene;
    const bool hasSelection = juce::isPositiveAndBelow (selected, m.sceneBank.size());

    left.addRow (
        makeLabel ("SELECTED SCENE / " + (hasSelection ? SceneBankActions::sceneName (c, selected) : juce::String ("SELECT A SCENE"))));
    left.addRow (makeLabel ("48 INPUTS / 20 BUSES / 12 MATRIX / 8 RACK SLOTS"));
    left.addRow (makeLabel ("RECALL SAFE / controls, sends and racks"));
    left.addRow (RecallSafeControls::makeOutputSafeToggle (c, "OUTPUT PATCH SAFE"));
    left.addRow (RecallSafeControls::makeStripBoxes (c));

    auto safe = console;

    for (int i = 0; i < m.sceneBank.size(); ++i)
    {
        auto button = std::make_unique<juce::TextButton> (sceneCaption (i, SceneBankActions::sceneName (c, i), i == m.activeScene));
        button->setToggleState (i == selected, juce::dontSendNotification);
        // Selecting posts the refresh that replaces this page.
        button->onClick = [safe, i]
        {
            if (safe != nullptr)
                SceneBankActions::selectScene (*safe, i);
        };
        left.addRow (std::move (button));
    }
}

} // namespace nativeUI
