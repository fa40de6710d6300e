#include "ui/text/Dialogs.h"

#include "ui/text/AlertButtons.h"
#include "ui/x11/PlacedWindow.h"

namespace nativeUI
{

namespace
{
void showWithFramework (const DialogRequest& request, std::function<void (int)> onResult)
{
    auto* callback = juce::ModalCallbackFunction::create (
        [onResult] (int result)
        {
            if (onResult)
                onResult (result);
        });

    // Two buttons: a confirmation, 1 for the first and 0 for the second.
    if (request.buttons.size() == 2)
    {
        juce::AlertWindow::showOkCancelBox (request.icon, request.title, request.message, request.buttons[0], request.buttons[1], nullptr,
                                            callback);
        return;
    }

    if (request.buttons.size() == 3)
    {
        juce::AlertWindow::showYesNoCancelBox (request.icon, request.title, request.message, request.buttons[0], request.buttons[1],
                                               request.buttons[2], nullptr, callback);
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (request.icon, request.title, request.message, request.buttons[0], nullptr, callback);
}

// An alert window with a text field whose modal state lets the components
// of the request's filter through.
class TextRequestWindow final : public PlacedWindow<juce::AlertWindow>
{
public:
    TextRequestWindow (const TextRequest& request)
        : PlacedWindow (request.title, request.message, juce::MessageBoxIconType::NoIcon), allow (request.allowWhileOpen)
    {
        addTextEditor (request.fieldName, request.text, {}, false);

        // Every touch on the on-screen keyboard gives the focus back to the
        // field: selecting all on focus would make each key replace the text.
        if (auto* field = getTextEditor (request.fieldName))
        {
            field->setSelectAllWhenFocused (false);
            // ENTER (the on-screen keyboard's too) answers as the first button.
            field->onReturnKey = [this] { exitModalState (1); };
        }

        for (int i = 0; i < request.buttons.size(); ++i)
            addButton (request.buttons[i], i == 0 ? 1 : 0);
    }

    bool canModalEventBeSentToComponent (const juce::Component* target) override
    {
        return target != nullptr && allow && allow (*const_cast<juce::Component*> (target));
    }

private:
    std::function<bool (juce::Component&)> allow;
};

void askWithFramework (const TextRequest& request, std::function<void (int, const juce::String&)> onResult)
{
    auto* window = new TextRequestWindow (request);
    // Above the page window, which stays on top.
    window->setAlwaysOnTop (true);
    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    const auto field = request.fieldName;

    // The window is deleted after this callback has read its field.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, field, onResult] (int result)
                                 {
                                     const auto text = safe != nullptr ? safe->getTextEditorContents (field) : juce::String();

                                     if (onResult)
                                         onResult (result, text);
                                 }),
                             true);

    if (auto* editor = window->getTextEditor (request.fieldName))
        editor->grabKeyboardFocus();
}

void askFieldsWithFramework (const FieldsRequest& request, std::function<void (int, const juce::StringArray&)> onResult)
{
    auto* window = new PlacedWindow<juce::AlertWindow> (request.title, request.message, juce::MessageBoxIconType::NoIcon);

    for (int i = 0; i < request.fieldNames.size(); ++i)
        window->addTextEditor (request.fieldNames[i], request.texts[i], {}, false);

    for (int i = 0; i < request.buttons.size(); ++i)
        window->addButton (request.buttons[i], i == 0 ? 1 : 0);

    window->setAlwaysOnTop (true);
    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    const auto names = request.fieldNames;

    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, names, onResult] (int result)
                                 {
                                     juce::StringArray texts;

                                     for (const auto& name : names)
                                         texts.add (safe != nullptr ? safe->getTextEditorContents (name) : juce::String());

                                     if (onResult)
                                         onResult (result, texts);
                                 }),
                             true);
}

Dialogs::FieldsPresenter& fieldsPresenter()
{
    static Dialogs::FieldsPresenter current;
    return current;
}

Dialogs::TextPresenter& textPresenter()
{
    static Dialogs::TextPresenter current;
    return current;
}

Dialogs::Presenter& presenter()
{
    static Dialogs::Presenter current;
    return current;
}

std::function<void()>& quitHandler()
{
    static std::function<void()> current;
    return current;
}
} // namespace

void Dialogs::show (const DialogRequest& request, std::function<void (int)> onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto& p = presenter())
        p (request, std::move (onResult));
    else
    {
        showWithFramework (request, std::move (onResult));

        // The framework shows its box at once, as the modal component in front.
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
            AlertButtons::keepInside (*box);
    }
}

Dialogs::Presenter Dialogs::setPresenter (Presenter newPresenter)
{
    return std::exchange (presenter(), std::move (newPresenter));
}

void Dialogs::askText (const TextRequest& request, std::function<void (int, const juce::String&)> onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto& p = textPresenter())
        p (request, std::move (onResult));
    else
        askWithFramework (request, std::move (onResult));
}

Dialogs::TextPresenter Dialogs::setTextPresenter (TextPresenter newPresenter)
{
    return std::exchange (textPresenter(), std::move (newPresenter));
}

void Dialogs::askFields (const FieldsRequest& request, std::function<void (int, const juce::StringArray&)> onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto& p = fieldsPresenter())
        p (request, std::move (onResult));
    else
        askFieldsWithFramework (request, std::move (onResult));
}

Dialogs::FieldsPresenter Dialogs::setFieldsPresenter (FieldsPresenter newPresenter)
{
    return std::exchange (fieldsPresenter(), std::move (newPresenter));
}

void Dialogs::quitApplication()
{
    if (auto& handler = quitHandler())
        handler();
    else
        juce::JUCEApplicationBase::quit();
}

std::function<void()> Dialogs::setQuitHandler (std::function<void()> handler)
{
    return std::exchange (quitHandler(), std::move (handler));
}

void showSessionAlert (const juce::String& message)
{
    Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Native session", message, {}});
}

} // namespace nativeUI
