/*
 * Shows the console's message boxes and text-field boxes without blocking, and ends the program on
 * request. Each request goes to a replaceable handler if one is set, otherwise to a JUCE alert
 * window that is entered as modal and deletes itself once answered. A text-field box lets marked
 * keyboard controls through by itself, while a plain message box gets a child component that sits
 * above it on the modal stack and widens what may be touched. The handlers live in function
 * statics that the show and set functions share, and the shared default look is held through a
 * weak pointer. The work belongs on the message thread.
 */
#include "ui/text/Dialogs.h"

#include "ui/text/AlertButtons.h"
#include "ui/x11/BoxShowing.h"
#include "ui/x11/PlacedWindow.h"

namespace nativeUI
{

namespace
{
// The framework's own message box, as its asynchronous boxes make it (the
// default look's, OK by default, the same answers), brought up by the rule
// for every box.
juce::AlertWindow* showWithFramework (const DialogRequest& request, std::function<void (int)> onResult)
{
    // Reading past the end of a StringArray gives an empty string, so b[0] to b[2] need no size
    // check here.
    const auto& b = request.buttons;
    // Any size other than 2 or 3 becomes a one-button box. An empty list gives count 1 and "OK";
    // three blank texts give "Yes", "No" and "Cancel".
    const int count = b.size() == 2 || b.size() == 3 ? b.size() : 1;
    const juce::String first = b[0].isNotEmpty() ? b[0] : (count == 3 ? TRANS ("Yes") : TRANS ("OK"));
    const juce::String second = b[1].isNotEmpty() ? b[1] : (count == 3 ? TRANS ("No") : TRANS ("Cancel"));
    const juce::String third = b[2].isNotEmpty() ? b[2] : TRANS ("Cancel");

    auto* box = juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (request.title, request.message, first, second, third,
                                                                              request.icon, count, nullptr);
    BoxShowing::prepare (*box);
    // The last argument hands the box to the modal manager, which deletes it after it is
    // dismissed. The returned pointer is therefore good only for setting up the box right after
    // this call.
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create (
                              [onResult] (int result)
                              {
                                  if (onResult)
                                      onResult (result);
                              }),
                          true);
    return box;
}

// Only the presence of this property counts; its value is not read.
const juce::Identifier keyboardControlMark ("velkKeyboardControl");

// An alert window of named text fields. It is modal, yet lets the keyboard
// controls through; ENTER in a field answers as the first button.
class FieldsWindow final : public PlacedWindow<juce::AlertWindow>, private juce::Timer
{
public:
    FieldsWindow (const juce::String& title, const juce::String& message, const juce::StringArray& fieldNames,
                  const juce::StringArray& texts, const juce::StringArray& buttons, std::function<bool()> gone = {})
        : PlacedWindow (title, message, juce::MessageBoxIconType::NoIcon), names (fieldNames), subjectGone (std::move (gone))
    {
        for (int i = 0; i < names.size(); ++i)
        {
            // The field name is also the key by which the editor is found again here and in
            // launch, so names within one box must differ. A missing entry in texts leaves its
            // field empty.
            addTextEditor (names[i], texts[i], {}, false);

            if (auto* field = getTextEditor (names[i]))
            {
                // Every touch on the on-screen keyboard gives the focus back to
                // the field: selecting all on focus would make each key replace the text.
                field->setSelectAllWhenFocused (false);
                field->onReturnKey = [this] { exitModalState (1); };
            }
        }

        // The first button answers 1, the same code as ENTER in a field, and each later one
        // answers 0.
        for (int i = 0; i < buttons.size(); ++i)
            addButton (buttons[i], i == 0 ? 1 : 0);

        // Above the page window, which stays on top.
        setAlwaysOnTop (true);
    }

    // Answers for components outside the box that want input while it is modal. A null target is
    // refused.
    bool canModalEventBeSentToComponent (const juce::Component* target) override
    {
        return target != nullptr && Dialogs::isKeyboardControl (*target);
    }

    // Shows the box with its first field focused; onResult gets the pressed
    // button's code and the fields' texts. The box is deleted after that.
    void launch (std::function<void (int, const juce::StringArray&)> onResult)
    {
        // The callback can run after the box was deleted some other way. The safe pointer is then
        // null and the caller gets the result with an empty text list.
        juce::Component::SafePointer<FieldsWindow> safe (this);
        BoxShowing::prepare (*this);

        enterModalState (true,
                         juce::ModalCallbackFunction::create (
                             [safe, onResult] (int result)
                             {
                                 juce::StringArray texts;

                                 if (safe != nullptr)
                                     for (const auto& name : safe->names)
                                         texts.add (safe->getTextEditorContents (name));

                                 if (onResult)
                                     onResult (result, texts);
                             }),
                         true);

        // Done after the box turned modal, because that step takes the focus for the box itself.
        if (auto* field = getTextEditor (names[0]))
            field->grabKeyboardFocus();

        if (subjectGone)
            startTimer (subjectPollMs);
    }

private:
    // How often the box asks whether its subject is still there.
    static constexpr int subjectPollMs = 100;

    void timerCallback() override
    {
        // Once answered, the box stays alive until the modal manager deletes it, and a tick in
        // that gap must not answer again. The false argument accepts a box that has another modal
        // component above it, so it closes even then.
        if (!isCurrentlyModal (false) || !subjectGone || !subjectGone())
            return;

        // Deletion comes later than exitModalState, so the timer is stopped first.
        stopTimer();
        exitModalState (Dialogs::subjectGoneResult);
    }

    const juce::StringArray names;
    std::function<bool()> subjectGone;
};

// The hidden child that lets the keyboard controls through a box.
class KeyboardPass final : public juce::Component
{
public:
    // Must be created with new: the callback attached below deletes it when the modal state of the
    // box ends, whatever the result.
    explicit KeyboardPass (juce::Component& b) : box (&b)
    {
        setInterceptsMouseClicks (false, false);
        // Not a managed child of a window: ResizableWindow's own overload would object.
        b.juce::Component::addChildComponent (this);
        // Entering after the box puts this on top of the modal stack, so its answers decide what
        // is blocked. The false leaves the keyboard focus where it is.
        enterModalState (false);
        juce::Component::SafePointer<KeyboardPass> safe (this);
        juce::ModalComponentManager::getInstance()->attachCallback (&b, juce::ModalCallbackFunction::create (
                                                                            [safe] (int)
                                                                            {
                                                                                if (auto* pass = safe.getComponent())
                                                                                    delete pass;
                                                                            }));
    }

    ~KeyboardPass() override
    {
        // Covers deletion while still modal, so that no modal entry outlives the object.
        if (isCurrentlyModal (false))
            exitModalState (0);
    }

    bool canModalEventBeSentToComponent (const juce::Component* target) override
    {
        auto* b = box.getComponent();

        // The box has gone and this leaves shortly: it holds nothing off meanwhile.
        if (b == nullptr || !b->isCurrentlyModal (false))
            return true;

        // With this component on top, the box itself would count as blocked, so the box and its
        // children have to be named here. The last test keeps whatever else the box lets through.
        return target != nullptr && (Dialogs::isKeyboardControl (*target) || target == b || b->isParentOf (target) ||
                                     b->canModalEventBeSentToComponent (target));
    }

    void inputAttemptWhenModal() override
    {
        // A touch on something blocked gets the reaction of the box, as if this component were not
        // there.
        if (auto* b = box.getComponent())
            b->inputAttemptWhenModal();
        else
            juce::Component::inputAttemptWhenModal();
    }

    // Keys the box would have had (its Escape, its Return).
    bool keyPressed (const juce::KeyPress& key) override
    {
        auto* b = box.getComponent();
        return b != nullptr && b->isCurrentlyModal (false) && b->keyPressed (key);
    }

private:
    juce::Component::SafePointer<juce::Component> box;
};

// The window is owned by its modal state, which launch starts, so nothing here deletes it.
void askWithFramework (const TextRequest& request, std::function<void (int, const juce::String&)> onResult)
{
    auto* window =
        new FieldsWindow (request.title, request.message, {request.fieldName}, {request.text}, request.buttons, request.subjectGone);
    window->launch (
        [onResult] (int result, const juce::StringArray& texts)
        {
            // An empty list, from a box deleted early, makes texts[0] an empty string.
            if (onResult)
                onResult (result, texts[0]);
        });
}

void askFieldsWithFramework (const FieldsRequest& request, std::function<void (int, const juce::StringArray&)> onResult)
{
    // No subject check is passed, so the timer never starts and this box does not answer
    // subjectGoneResult.
    auto* window = new FieldsWindow (request.title, request.message, request.fieldNames, request.texts, request.buttons);
    window->launch (std::move (onResult));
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

// Returned by reference so that setPresenter replaces the very object that show tests. An empty
// function means the framework's box.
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
        // The box must already be modal when letKeyboardThrough runs, because that call does
        // nothing for a box that is not. Showing it therefore comes first.
        auto* box = showWithFramework (request, std::move (onResult));
        AlertButtons::keepInside (*box);
        letKeyboardThrough (*box);
    }
}

Dialogs::Presenter Dialogs::setPresenter (Presenter newPresenter)
{
    // The old presenter is moved out to the caller, who can pass it back later to restore it.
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
    // An installed handler takes the place of the quit call, so the program runs on unless the
    // handler ends it.
    if (auto& handler = quitHandler())
        handler();
    else
        juce::JUCEApplicationBase::quit();
}

std::function<void()> Dialogs::setQuitHandler (std::function<void()> handler)
{
    return std::exchange (quitHandler(), std::move (handler));
}

void Dialogs::markKeyboardControl (juce::Component& control)
{
    control.getProperties().set (keyboardControlMark, true);
}

bool Dialogs::isKeyboardControl (const juce::Component& c)
{
    // The walk starts at c itself and climbs through its parents, so marking a window covers each
    // key inside it.
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (p->getProperties().contains (keyboardControlMark))
            return true;

    return false;
}

void Dialogs::letKeyboardThrough (juce::Component& box)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!box.isOnDesktop() || !box.isCurrentlyModal (false))
        return;

    // One pass per box is enough, so a repeated call for the same box changes nothing.
    for (auto* child : box.getChildren())
        if (dynamic_cast<KeyboardPass*> (child) != nullptr)
            return;

    // Any keyboard control asks the same: a marked stand-in.
    juce::Component control;
    markKeyboardControl (control);

    // The box is asked directly rather than by type. A FieldsWindow accepts the marked control and
    // gets no pass; a box that refuses it does. The pass frees itself, so its pointer is not kept.
    if (!box.canModalEventBeSentToComponent (&control))
        new KeyboardPass (box);
}

juce::AlertWindow* Dialogs::BoxRuleLook::createAlertWindow (const juce::String& title, const juce::String& message,
                                                            const juce::String& button1, const juce::String& button2,
                                                            const juce::String& button3, juce::MessageBoxIconType icon, int numButtons,
                                                            juce::Component* associated)
{
    // The box is not modal yet at this point, so letKeyboardThrough could not act on it here.
    // Boxes from showWithFramework also come through here while this look is the default, and are
    // then prepared a second time, so both calls below have to bear repeating.
    auto* box = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, icon, numButtons, associated);
    BoxShowing::prepare (*box);
    AlertButtons::keepInside (*box);
    return box;
}

std::shared_ptr<void> Dialogs::frameworkBoxesByTheRule()
{
    JUCE_ASSERT_MESSAGE_THREAD
    static std::weak_ptr<BoxRuleLook> current;

    // Overlapping holders share one look, and the default is not set again, which would remake the
    // windows. After the last holder has gone, lock gives null and the next call builds a new
    // look.
    if (auto look = current.lock())
        return look;

    // The default look goes back to the framework's own once the last holder
    // has gone, before the look itself.
    std::shared_ptr<BoxRuleLook> look (new BoxRuleLook(),
                                       [] (BoxRuleLook* l)
                                       {
                                           // If another look was made the default in the meantime,
                                           // it is left in place.
                                           if (&juce::LookAndFeel::getDefaultLookAndFeel() == l)
                                               juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

                                           delete l;
                                       });
    juce::LookAndFeel::setDefaultLookAndFeel (look.get());
    // Kept weakly, so this static does not itself hold the look alive.
    current = look;
    return look;
}

void showSessionAlert (const juce::String& message)
{
    // The empty button list gives the single default "OK", and no callback is passed, so the
    // answer is dropped.
    Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Native session", message, {}});
}

} // namespace nativeUI
