/*
 * Shows dialogs without blocking and reports the pressed button as a number to a callback.
 * Dialogs::show hands a request to the installed presenter, or else to showWithFramework, which
 * picks a JUCE alert by text field and number of buttons. Presenter and quit handler are held in
 * function-local statics, empty until set, and replacing one returns the former so that a caller
 * can put it back.
 */
#include "ui/Dialogs.h"

namespace nativeUI
{

namespace
{
// An alert window with one text field and the request's buttons (1, then 0);
// it deletes itself when dismissed.
void showTextBox (const DialogRequest& request, std::function<void (int)> onResult)
{
    auto* window = new juce::AlertWindow (request.title, request.message, request.icon);
    window->addTextEditor (request.textField, request.text != nullptr ? *request.text : juce::String());

    for (int i = 0; i < request.buttons.size(); ++i)
        window->addButton (request.buttons[i], i == 0 ? 1 : 0);

    // The callback runs after this function has returned, when the request reference may no longer
    // be valid, so it captures copies and a pointer that turns null if the window is deleted.
    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    auto text = request.text;
    const auto field = request.textField;
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, text, field, onResult] (int result)
                                 {
                                     // The text is written back whichever button was pressed, and
                                     // before onResult, so the callback can already read it. A
                                     // caller that must ignore a cancelled edit has to check for
                                     // result 0.
                                     if (safe != nullptr && text != nullptr)
                                         *text = safe->getTextEditorContents (field);
                                     if (onResult)
                                         onResult (result);
                                 }),
                             true);
}

void showWithFramework (const DialogRequest& request, std::function<void (int)> onResult)
{
    if (request.textField.isNotEmpty())
    {
        showTextBox (request, std::move (onResult));
        return;
    }

    // JUCE takes ownership of this object once it is passed to one of the boxes below, so exactly
    // one of the three paths may use it.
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
        // JUCE answers 1 for the first button, 2 for the second and 0 for the third.
        juce::AlertWindow::showYesNoCancelBox (request.icon, request.title, request.message, request.buttons[0], request.buttons[1],
                                               request.buttons[2], nullptr, callback);
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (request.icon, request.title, request.message, request.buttons[0], nullptr, callback);
}

// Returned by reference so that show can read the presenter and setPresenter can exchange it in
// place.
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
        showWithFramework (request, std::move (onResult));
}

Dialogs::Presenter Dialogs::setPresenter (Presenter newPresenter)
{
    return std::exchange (presenter(), std::move (newPresenter));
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
