// The console's way into sessions and scenes: the title button's menu, SHOW's
// scene bank page, the recall-safe page and the rename box. Message thread.

#include "ui/console/Console.h"

#include "session/SceneBankActions.h"
#include "session/SessionHooks.h"
#include "ui/plugins/JogControls.h"
#include "ui/scenes/RecallSafeControls.h"
#include "ui/widgets/RoutePanel.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/scenes/SceneBankPage.h"
#include "ui/scenes/SceneRenameDialog.h"
#include "ui/scenes/SessionMenu.h"

namespace nativeUI
{

void Console::installSceneControls()
{
    consoleButtons[titleButton]->onClick = [this] { showSessionMenu(); };
    consoleButtons[showButton]->onClick = [this] { showSceneBank(); };

    // One hook object serves every console: the hooks get the console the
    // action came from and capture none, so none outlives its console.
    auto& hooks = SessionHooks::get();
    hooks.showSceneBankPage = [] (Console& c) { c.showSceneBank(); };
    hooks.closePageWindow = [] (Console& c)
    {
        if (auto* window = c.getPageWindow())
            window->setVisible (false);
    };
    hooks.clearEditorSurface = [] (Console& c) { c.releasePluginViews(); };
    hooks.refreshRack = [] (Console& c) { c.refreshRack(); };
    hooks.refreshUserKeys = [] (Console& c) { c.refreshUserKeys(); };
}

void Console::releasePluginViews()
{
    for (auto* console : {this, host != nullptr ? host : secondConsole})
    {
        if (console == nullptr)
            continue;

        console->pluginViews.jogControls->forgetPlugin();
        console->clearEditorSurface();
    }
}

void Console::showMixTitle (const juce::String& text)
{
    for (auto* console : {this, host != nullptr ? host : secondConsole})
        if (console != nullptr)
            console->consoleButtons[titleButton]->setButtonText (text);
}

void Console::showSessionMenu()
{
    SessionMenu::show (*this);
}

void Console::showSceneBank()
{
    // Every opening and refresh writes "scenes.json" (safes included).
    SceneBankActions::saveSceneBank (*this);
    presentRouting (new SceneBankPage (*this), SceneBankPage::windowTitle);
}

void Console::editSafes()
{
    presentRouting (RecallSafeControls::makePanel (*this).release(), RecallSafeControls::pageTitle);
}

void Console::renameScene (int index)
{
    SceneRenameDialog::open (*this, index);
}

} // namespace nativeUI
