#include "ui/scenes/SceneRenameDialog.h"

#include "session/SceneBankActions.h"
#include "ui/console/Console.h"
#include "ui/text/Dialogs.h"

namespace nativeUI
{

namespace
{
// Why the box went, with the name typed in it, which is not kept.
juce::String goneText (const Console& console, int index, const juce::String& name, const juce::var& data, const juce::String& typed)
{
    // Stored over, renamed or moved by another scene's deletion, it is still there.
    const auto& bank = console.model().sceneBank;
    bool stillThere = juce::isPositiveAndBelow (index, bank.size()) && bank.getReference (index)["name"].toString() == name;

    for (auto& scene : bank)
        stillThere = stillThere || scene["data"].getDynamicObject() == data.getDynamicObject();

    return "Scene \"" + name + (stillThere ? "\" diubah di perangkat lain" : "\" dihapus di perangkat lain") + ". Nama \"" + typed.trim() +
           "\" tidak disimpan.";
}
} // namespace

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

    // The scene deleted or changed elsewhere meanwhile (the phone, a second
    // console): SAVE could rename nothing, so the box goes at once.
    request.subjectGone = [safe, index, name, data]
    { return safe == nullptr || !SceneBankActions::sceneMatches (*safe, index, name, data); };

    Dialogs::askText (request,
                      [safe, index, name, data] (int result, const juce::String& text)
                      {
                          if (safe == nullptr)
                              return;

                          // The rename re-checks the busy flags and the entry.
                          if (result == 1)
                              SceneBankActions::renameScene (*safe, index, name, data, text);
                          else if (result == Dialogs::subjectGoneResult && text.trim() != name)
                              Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Rename scene", goneText (*safe, index, name, data, text), {}});
                      });
}

} // namespace nativeUI
