/*
 * Builds the scene page once from the model and replaces it whole when the scenes change. The
 * constructor records what the scene rows show, and follow() compares that record with the bank on
 * the console's tick. If they differ, a new page takes the old one's place in the same window;
 * otherwise only the strip names are refreshed. Button actions reach the console through a weak
 * pointer and leave the rows alone.
 */
#include "ui/scenes/SceneBankPage.h"

#include "session/SceneBankActions.h"
#include "session/SessionFileActions.h"
#include "ui/console/Console.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/scenes/RecallSafeControls.h"

#include <memory>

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
    : ConsolePage ("SCENES & SNAPSHOTS", "SHOW CONTROL / Store, recall, delete and protect channel settings"), console (&c),
      shown (scenesOf (c))
{
    // The record in "shown" is taken before any row is built, so it describes the same bank the
    // rows are made from.
    addActionButtons();
    addRows();
}

SceneBankPage::~SceneBankPage() = default;

juce::String SceneBankPage::sceneCaption (int index, const juce::String& name, bool active)
{
    return juce::String (index + 1).paddedLeft ('0', 2) + " / " + name + (active ? "  [ACTIVE]" : "");
}

SceneBankPage::Scenes SceneBankPage::scenesOf (const Console& c)
{
    const auto& m = c.model();
    Scenes scenes{m.selectedScene, m.activeScene, {}};

    for (int i = 0; i < m.sceneBank.size(); ++i)
        scenes.names.add (SceneBankActions::sceneName (c, i));

    return scenes;
}

void SceneBankPage::follow (Console& c)
{
    auto* window = c.getPageWindow();
    // A hidden window counts as having no content, so nothing is rebuilt until the page is opened
    // again.
    auto* content = window != nullptr && window->isVisible() ? window->getContentComponent() : nullptr;

    if (content == nullptr)
        return;

    auto* page = dynamic_cast<SceneBankPage*> (content);

    // The null test must come first: the window may be showing another page, which has no scene
    // record but may hold strip boxes.
    if (page == nullptr || page->shown == scenesOf (c))
    {
        // The recall-safe page's boxes too.
        RecallSafeControls::followNames (c, *content);
        return;
    }

    // Read before the swap, because the new page starts with a viewport of its own.
    const auto scrolled = page->left.getViewport().getViewPosition();
    auto fresh = std::make_unique<SceneBankPage> (c);

    // Detached now and deleted on the next message, as a page the console
    // replaces: the window keeps its place, size and stacking.
    window->setContentNonOwned (page, false);
    window->clearContentComponent();
    page->setVisible (false);
    // The empty callback exists only to hold the page. Its shared pointer is the last owner, so
    // the page is deleted when the callback is destroyed after running.
    juce::MessageManager::callAsync ([retired = std::shared_ptr<juce::Component> (page)] {});

    // The reference is taken before release() empties the unique_ptr; the window owns the page
    // from the next line on.
    auto& shownPage = *fresh;
    window->setContentOwned (fresh.release(), false);
    // The scroll position is set after the window has taken the page, as a viewport limits it to
    // the size its content has at that moment.
    shownPage.left.getViewport().setViewPosition (scrolled);
}

void SceneBankPage::addActionButtons()
{
    // A local copy lets the callbacks capture the weak pointer itself and not this page, which may
    // be replaced as a result of the click.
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
    // The selection is read when the button is clicked, not when the page was built, so it is the
    // model's current one.
    addButton ("RECALL SELECTED SCENE", on ([] (Console& c) { SceneBankActions::recallBankScene (c, c.model().selectedScene); }));
    addButton ("RENAME SELECTED SCENE", on ([] (Console& c) { c.renameScene (c.model().selectedScene); }));
    addButton ("DELETE SELECTED SCENE", on ([] (Console& c) { SceneBankActions::deleteSelectedScene (c); }));
    addButton ("EDIT RECALL SAFES", on (
                                        [] (Console& c)
                                        {
                                            // Never inside the click: this page goes when the other is shown.
                                            juce::Component::SafePointer<Console> later (&c);
                                            // The safe page is shown on a later message, by which
                                            // time the console may have gone, hence the second
                                            // check.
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
    // The selection can be -1 or lie past the end of the bank; either shows "SELECT A SCENE" in
    // place of a name.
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
        // The highlighted button is the selected scene, while the caption's mark is the active
        // one. The two are separate indices and may fall on different rows.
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
