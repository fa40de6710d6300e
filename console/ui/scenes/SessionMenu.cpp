/*
 * Builds a popup menu of session actions and hands the pick on: file items to SessionFileActions,
 * the bank item to the console itself.
 */
#include "ui/scenes/SessionMenu.h"

#include "session/SessionFileActions.h"
#include "ui/console/Console.h"
#include "ui/text/PopupMenus.h"

namespace nativeUI
{

void SessionMenu::show (Console& console)
{
    if (console.model().rackBusy)
        return;

    SessionFileActions::discardChooser();

    juce::PopupMenu menu;
    menu.addItem (sceneBankItem, "SCENE BANK / STORE / RECALL / SAFE");
    menu.addItem (saveSessionItem, "SAVE SESSION AS...");
    menu.addItem (loadSessionItem, "RECALL SESSION FROM FILE...");

    // The answer may come after show() has returned, with the console gone by then: this pointer
    // turns null with it, where a captured reference would dangle.
    juce::Component::SafePointer<Console> safe (&console);
    PopupMenus::show (menu, juce::PopupMenu::Options().withTargetComponent (&console.consoleButton (Console::showButton)),
                      [safe] (int result)
                      {
                          if (safe == nullptr)
                              return;

                          // A menu dismissed without a choice gives 0; the ids start at 1, so no
                          // branch runs.
                          if (result == saveSessionItem)
                              SessionFileActions::saveSession (*safe);
                          else if (result == loadSessionItem)
                              SessionFileActions::loadSession (*safe);
                          else if (result == sceneBankItem)
                              safe->showSceneBank();
                      });
}

} // namespace nativeUI
