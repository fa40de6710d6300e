#include "ui/scenes/SceneRenameDialog.h"

#include "session/SceneBankActions.h"
#include "ui/console/Console.h"
#include "ui/text/Dialogs.h"

namespace nativeUI
{

void SceneRenameDialog::open (Console& console, int index)
{
    const auto& m = console.model();

    if (m.rackBusy || m.scanBusy || !juce::isPositiveAndBelow (index, m.sceneBank.size()))
        return;

    const auto name = SceneBankActions::sceneName (console, index);
    const auto data = SceneBankActions::sceneData (console, index);
    juce::Component::SafePointer<Console> safe (&console);

    TextRequest request;
    request.title = "Rename scene";
    request.message = "Nama scene";
    request.fieldName = "name";
    request.text = name;
    request.buttons = {"SAVE", "CANCEL"};

    Dialogs::askText (request,
                      [safe, index, name, data] (int result, const juce::String& text)
                      {
                          // The rename re-checks the busy flags and the entry.
                          if (safe != nullptr && result == 1)
                              SceneBankActions::renameScene (*safe, index, name, data, text);
                      });
}

} // namespace nativeUI
