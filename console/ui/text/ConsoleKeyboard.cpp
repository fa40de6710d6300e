// The on-screen keyboard window of a console: typing into the field that last
// had the focus, or renaming strip after strip (or DCA after DCA) as the
// selection moves. Message thread.

#include "ui/console/Console.h"

#include "ui/console/ConsoleSurface.h"
#include "ui/text/AlertButtons.h"
#include "ui/text/Dialogs.h"
#include "ui/text/KeyboardPlacement.h"
#include "ui/text/KeyboardWindow.h"
#include "ui/text/NativeKeyboard.h"
#include "ui/x11/NativeScreen.h"
#include "ui/x11/WindowStacking.h"

#include "ui/widgets/ConsolePalette.h"
#include <optional>

namespace nativeUI
{

namespace
{
bool isInside (const juce::Component* c, const juce::Component* window)
{
    return window != nullptr && c != nullptr && (c == window || window->isParentOf (c));
}

// Whether the user can see the field: it shows, and no other window of ours
// but the keyboard stands over its window on the display (the sends, a
// plug-in's or the colour window over its page). Asked only while the
// keyboard's window (which holds the stacking rule) exists.
bool inSight (const juce::TextEditor& field, const KeyboardState& state)
{
    return field.isShowing() && (state.window == nullptr || !WindowStacking::shared()->covered (field));
}

// Whenever another window comes to the front, JUCE brings the modal box to
// the front after it, on the display and in its own order of windows (every
// touch on the keyboard brings the keyboard to the front). While a modal box
// that lets the keyboard window through is open, this hidden child of the
// keyboard window takes the modal place above the box: JUCE then leaves the
// box where it is at a touch on a key. It holds off only what the box holds
// off, and leaves once the box has gone. The stacking on the display is the
// window stacking rule's.
class AboveModalBox final : public juce::Component
{
public:
    explicit AboveModalBox (juce::Component& keyboardWindow) : window (&keyboardWindow)
    {
        setInterceptsMouseClicks (false, false);
        // Not a managed child of the window: ResizableWindow's own overload
        // would object.
        keyboardWindow.juce::Component::addChildComponent (this);
    }

    ~AboveModalBox() override
    {
        if (auto* w = window.getComponent())
            w->removeChildComponent (this);
    }

    // True when it has just taken the place above the box in front. A box
    // that came up over the one it stood above (the file dialog's New Folder
    // box) gets it above itself: left below, the framework would restack
    // every box over the keyboard at each touch on a key.
    bool liftAboveBox()
    {
        auto* w = window.getComponent();
        auto* box = juce::Component::getCurrentlyModalComponent();

        // A menu over the box holds the keyboard off, and goes at its touch.
        if (w == nullptr || !w->isShowing() || box == nullptr || box == this || !box->canModalEventBeSentToComponent (w))
            return false;

        if (isCurrentlyModal (false))
            exitModalState (0);

        below = box;
        enterModalState (false);
        juce::Component::SafePointer<AboveModalBox> safe (this);
        juce::ModalComponentManager::getInstance()->attachCallback (box, juce::ModalCallbackFunction::create (
                                                                             [safe, gone = juce::Component::SafePointer<juce::Component> (box)] (int)
                                                                             {
                                                                                 // Only while it still stands above that box.
                                                                                 if (safe != nullptr && safe->isCurrentlyModal (false) &&
                                                                                     (safe->below == gone || safe->below == nullptr))
                                                                                     safe->exitModalState (0);
                                                                             }));
        return true;
    }

    bool canModalEventBeSentToComponent (const juce::Component* target) override
    {
        if (target == nullptr)
            return false;

        if (auto* w = window.getComponent(); w != nullptr && (target == w || w->isParentOf (target)))
            return true;

        // The box has gone and this leaves shortly: it holds nothing off meanwhile.
        auto* box = below.getComponent();

        if (box == nullptr || !box->isCurrentlyModal (false))
            return true;

        return target == box || box->isParentOf (target) || box->canModalEventBeSentToComponent (target);
    }

    void inputAttemptWhenModal() override
    {
        if (auto* box = below.getComponent())
            box->inputAttemptWhenModal();
        else
            juce::Component::inputAttemptWhenModal();
    }

    // Keys meant for a window the box holds off come here: the box has them,
    // as it had before (its Escape, its Return).
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (auto* box = below.getComponent(); box != nullptr && box->isCurrentlyModal (false))
            box->keyPressed (key);

        return true;
    }

private:
    juce::Component::SafePointer<juce::Component> window;
    juce::Component::SafePointer<juce::Component> below;
};

// The window manager's frame around a window with a title bar, once it has
// told its size (some time after the window is first shown).
std::optional<juce::BorderSize<int>> knownFrame (juce::Component& window)
{
    auto* peer = window.getPeer();

    if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) == 0)
        return juce::BorderSize<int>();

    if (const auto known = peer->getFrameSizeIfPresent(); known && (*known).getTopAndBottom() + (*known).getLeftAndRight() > 0)
        return *known;

    return std::nullopt;
}

// A window's frame on the screen; until the window manager tells its size,
// one as large as openbox's and most desktops' title bar and borders.
juce::Rectangle<int> frameOf (juce::Component& window)
{
    return knownFrame (window).value_or (juce::BorderSize<int> (32, 4, 4, 4)).addedTo (window.getScreenBounds());
}

// What the keyboard must leave free in a box: its title and every text
// field, label, button and combo box (a file dialog's folder box, its
// parent-folder button and the words beside its file name too), each on
// its own.
std::vector<juce::Rectangle<int>> fieldsAndButtons (juce::Component& box, const juce::TextEditor* field, juce::Rectangle<int> boxFrame,
                                                    juce::Point<int> offset)
{
    std::vector<juce::Rectangle<int>> keep;

    if (field != nullptr)
        keep.push_back (field->getScreenBounds() + offset);

    std::function<void (juce::Component&)> visit = [&keep, &visit, offset] (juce::Component& parent)
    {
        for (auto* c : parent.getChildren())
        {
            if (!c->isVisible())
                continue;

            auto* editor = dynamic_cast<juce::TextEditor*> (c);

            auto* label = dynamic_cast<juce::Label*> (c);

            if ((editor != nullptr && !editor->isReadOnly()) || dynamic_cast<juce::Button*> (c) != nullptr ||
                dynamic_cast<juce::ComboBox*> (c) != nullptr || (label != nullptr && label->getText().isNotEmpty()))
                keep.push_back (c->getScreenBounds() + offset);

            visit (*c);
        }
    };

    visit (box);

    // The title: the frame's top down to the first of the parts.
    int firstPartTop = boxFrame.getBottom();

    for (auto& part : keep)
        firstPartTop = juce::jmin (firstPartTop, part.getY());

    keep.push_back (boxFrame.withBottom (juce::jmax (boxFrame.getY(), firstPartTop)));
    return keep;
}

// The first text field a box shows that takes typing, depth first.
juce::TextEditor* firstFieldOf (juce::Component& box)
{
    for (auto* c : box.getChildren())
    {
        if (!c->isVisible())
            continue;

        if (auto* editor = dynamic_cast<juce::TextEditor*> (c); editor != nullptr && !editor->isReadOnly())
            return editor;

        if (auto* found = firstFieldOf (*c))
            return found;
    }

    return nullptr;
}

// The box in front: a window of its own that is modal (a rename or tempo box,
// a file dialog, a warning, the plug-in picker), the topmost of ours but the
// keyboard, with its topmost modal component (the box, or what lets the
// keyboard through it), or none. A component modal inside a window that is
// not (a name label's editor in the console or a page) is no box: the window
// was up already. A menu or popup over a box leaves it the box in front. A
// temporary window with a field to type into (the plug-in picker's call-out
// box) is a box, or a touch on a key would close it.
struct FrontBox
{
    juce::Component* modal = nullptr;
    juce::Component* window = nullptr;
};

FrontBox frontBox (const juce::Component* keyboardWindow)
{
    auto& modals = *juce::ModalComponentManager::getInstance();

    for (int i = 0; i < modals.getNumModalComponents(); ++i)
    {
        auto* c = modals.getModalComponent (i);

        if (c == nullptr || isInside (c, keyboardWindow))
            continue;

        auto* top = c->getTopLevelComponent();

        if (top != c && !top->isCurrentlyModal (false))
            continue;

        auto* peer = top->getPeer();

        if (peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0 && firstFieldOf (*top) == nullptr)
            continue;

        if (!top->isOnDesktop() || !top->isShowing())
            return {};

        return {c, top};
    }

    return {};
}

// Whether the keys type into the box: it holds a text field and lets the
// keyboard through. keyboardControl: one of the console's keyboard controls.
bool typesInto (const FrontBox& box, const juce::Component& keyboardControl)
{
    return box.window != nullptr && box.modal->canModalEventBeSentToComponent (&keyboardControl) && firstFieldOf (*box.window) != nullptr;
}

// The field of the box that takes the keys: the one with the focus, or the
// one the keys went to so far, else the box's first.
juce::TextEditor* fieldIn (juce::Component& box, juce::TextEditor* focused, juce::TextEditor* current)
{
    auto* field = firstFieldOf (box);

    for (auto* candidate : {current, focused})
        if (candidate != nullptr && box.isParentOf (candidate) && candidate->isShowing() && !candidate->isReadOnly())
            field = candidate;

    // Every key touched gives the field its focus back: selecting all on
    // focus (the framework's own boxes do) would make each key replace the text.
    if (field != nullptr)
        field->setSelectAllWhenFocused (false);

    return field;
}

// Moves a window so that its frame's corner stands at a point of the screen.
void moveFrameTo (juce::Component& window, juce::Point<int> frameTopLeft)
{
    // A window not framed yet has its frame put where its own corner is asked
    // to go (the window manager's default gravity): the frame's corner is asked.
    auto at = frameTopLeft;

    if (knownFrame (window).has_value())
        at += window.getScreenPosition() - frameOf (window).getPosition();

    window.setTopLeftPosition (at);
}

// Where the display has the window's frame: JUCE's own idea may lag behind.
// A window not shown yet stands nowhere on the display: where JUCE puts it.
juce::Point<int> frameOnDisplay (juce::Component& window)
{
    juce::Rectangle<int> area;
    juce::Point<int> frame;
    return window.isShowing() && NativeScreen::placeOnDisplay (NativeScreen::windowOf (window), area, frame)
               ? juce::Desktop::getInstance().getDisplays().physicalToLogical (frame)
               : frameOf (window).getPosition();
}

// Where the display has a window's own area. JUCE's idea of a box's place
// can be wrong for a moment (read as the screen's corner while the box
// stands where it was), and the keyboard must not jump there and back.
juce::Rectangle<int> areaOnDisplay (juce::Component& window)
{
    juce::Rectangle<int> area;
    juce::Point<int> frame;
    return NativeScreen::placeOnDisplay (NativeScreen::windowOf (window), area, frame)
               ? juce::Desktop::getInstance().getDisplays().physicalToLogical (area)
               : window.getScreenBounds();
}

// A keyboard the user moved while it stood beside a box: the display has it
// elsewhere than where it was put, after it had stood there. Where the user
// put it is its home from now on.
bool noteUsersMove (KeyboardState& state)
{
    if (state.window == nullptr || !state.besidePosition.has_value())
        return false;

    const auto at = frameOnDisplay (*state.window);

    if (!state.besideReached)
    {
        state.besideReached = at == *state.besidePosition;
        return false;
    }

    if (at == *state.besidePosition)
        return false;

    state.homePosition = at;
    state.besidePosition = at;
    return true;
}

// Moves the keyboard window off the title, fields and buttons of the box in
// front (field: the one it types into, if any) where the display has the
// box. Remembers what it stood clear of, and where the keyboard stood before
// the first box.
void placeBeside (KeyboardState& state, juce::Component& box, juce::TextEditor* field, juce::Rectangle<int> boxArea)
{
    if (state.window == nullptr)
        return;

    auto& keyboardWindow = *state.window;

    if (!state.homePosition.has_value())
        state.homePosition = frameOnDisplay (keyboardWindow);
    else
        noteUsersMove (state);

    state.besideBox = &box;
    state.besideField = field;
    // Moved later (by the user, a late window manager): cleared again.
    state.besideBoxBounds = boxArea;
    state.boxMovedTo.reset();

    const auto boxFrame = knownFrame (box).value_or (juce::BorderSize<int> (32, 4, 4, 4)).addedTo (boxArea);
    const auto keyFrame = frameOf (keyboardWindow);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (boxFrame);

    if (display == nullptr)
        return;

    // Found from where the user left it, not from where an earlier box put
    // it: the same box gets the same place each time.
    const auto standing = frameOnDisplay (keyboardWindow);
    const auto placed = KeyboardPlacement::place (boxFrame, fieldsAndButtons (box, field, boxFrame, boxArea.getPosition() - box.getScreenPosition()),
                                                  keyFrame.withPosition (*state.homePosition), display->userArea);

    if (placed.getPosition() != standing)
        moveFrameTo (keyboardWindow, placed.getPosition());

    state.besidePosition = placed.getPosition();
    state.besideReached = placed.getPosition() == standing;
}

// How long a box must stand at a new place before the keyboard moves clear
// of it there: a box the user drags, or the window manager places late,
// stands still after; a place read wrong for a moment does not.
constexpr double boxSettleMs = 250.0;

// How long the keyboard stays where it is after a finger was last seen on
// it: a busy machine may read the touch later, where the keyboard then stands.
constexpr double fingerSettleMs = 500.0;

// A finger down on the keyboard (as the framework has it or, not read yet,
// as the display does), or lifted from it a moment ago. A key takes its touch
// as the finger lifts over it: the keyboard moved meanwhile, the touch is
// lost (a SELECT ALL lost so left the next keys typing after the text).
bool fingerOnKeys (KeyboardState& state)
{
    auto* window = state.window.get();
    const auto now = juce::Time::getMillisecondCounterHiRes();
    bool down = juce::ComponentPeer::getCurrentModifiersRealtime().isAnyMouseButtonDown() &&
                frameOf (*window).contains (juce::Desktop::getMousePosition());

    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        down = down || (source.isDragging() && isInside (source.getComponentUnderMouse(), window));

    if (down)
        state.fingerSeenMs = now;

    return state.fingerSeenMs.has_value() && now - *state.fingerSeenMs < fingerSettleMs;
}

// Keeps the keyboard clear of the box in front, moved with the box once it
// stands at its new place; once no box is in front, back where it stood
// before the first one. Never while a finger is on it: it moves a moment
// after the finger lifts.
void followBox (KeyboardState& state, juce::Component* box, juce::TextEditor* field)
{
    if (state.window == nullptr || !state.window->isVisible())
        return;

    const bool fingerOn = fingerOnKeys (state);

    if (box != nullptr)
    {
        if (!fingerOn)
            noteUsersMove (state);

        // A box dragged by its title: JUCE may not have read its new place.
        NativeScreen::refreshPosition (*box);
        const auto area = areaOnDisplay (*box);

        if (state.besideBox != box || state.besideField != field)
        {
            if (fingerOn)
                return;

            placeBeside (state, *box, field, area);
        }
        else if (state.besideBoxBounds != area)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (!state.boxMovedTo.has_value() || state.boxMovedTo->first != area)
                state.boxMovedTo = std::make_pair (area, now);

            if (now - state.boxMovedTo->second < boxSettleMs || fingerOn)
                return;

            placeBeside (state, *box, field, area);
        }
        else
        {
            state.boxMovedTo.reset();
            return;
        }

        // The touch that opened or dragged the box may have raised another
        // window of ours over the keyboard.
        WindowStacking::shared()->applyAfresh();
        return;
    }

    if (state.homePosition.has_value() && fingerOn)
        return;

    // Back where the user left it, also while a move of ours beside the box
    // is still on its way; a keyboard the user has moved beside the box
    // stays where the user put it.
    noteUsersMove (state);

    if (auto home = std::exchange (state.homePosition, std::nullopt))
        moveFrameTo (*state.window, *home);

    state.besidePosition.reset();
    state.besideReached = false;
    state.besideBox = nullptr;
    state.besideField = nullptr;
    state.besideBoxBounds.reset();
    state.boxMovedTo.reset();
}

NativeKeyboard* keyboardIn (const KeyboardState& state)
{
    return state.window != nullptr ? dynamic_cast<NativeKeyboard*> (state.window->getContentComponent()) : nullptr;
}

// In typing mode the window manager gives the keyboard window no focus, but
// JUCE focuses any window a touch lands in: the field takes the focus
// straight back, so its caret stays where the keys type. It also notes the
// field the user touches last: after the field the keys went to has gone,
// only a touched one takes them again (JUCE hands a window's focus back to
// the field that had it, untouched).
class KeyboardFocusReturn final : public juce::FocusChangeListener, private juce::MouseListener
{
public:
    explicit KeyboardFocusReturn (KeyboardState& s) : state (s) { juce::Desktop::getInstance().addFocusChangeListener (this); }

    ~KeyboardFocusReturn() override
    {
        watchTouches (false);
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }

    // Touches are watched only while no field takes the keys: JUCE polls
    // the pointer for a global listener.
    void watchTouches (bool watch)
    {
        if (watch == watching)
            return;

        watching = watch;

        if (watch)
            juce::Desktop::getInstance().addGlobalMouseListener (this);
        else
            juce::Desktop::getInstance().removeGlobalMouseListener (this);
    }

    void globalFocusChanged (juce::Component* focused) override
    {
        if (isInside (focused, state.window.get()))
            giveTargetFocus (keyboardIn (state));
    }

    static void giveTargetFocus (NativeKeyboard* keyboard)
    {
        if (keyboard == nullptr || keyboard->isRenaming())
            return;

        if (auto* field = keyboard->getTarget(); field != nullptr && field->isShowing() && !field->hasKeyboardFocus (false))
            field->grabKeyboardFocus();
    }

private:
    void mouseDown (const juce::MouseEvent& e) override
    {
        auto* c = e.originalComponent;
        auto* field = dynamic_cast<juce::TextEditor*> (c);

        if (field == nullptr && c != nullptr)
            field = c->findParentComponentOfClass<juce::TextEditor>();

        if (field != nullptr && !field->isReadOnly() && !isInside (field, state.window.get()))
            state.touched = field;
    }

    KeyboardState& state;
    bool watching = false;
};
} // namespace

ConsoleKeyboard::ConsoleKeyboard (Console& owner) : console (owner) {}

ConsoleKeyboard::~ConsoleKeyboard()
{
    close();
}

NativeKeyboard* ConsoleKeyboard::getKeyboard() const
{
    return keyboardIn (keyboardState);
}

void ConsoleKeyboard::hide()
{
    if (keyboardState.window != nullptr)
        keyboardState.window->setVisible (false);
}

void ConsoleKeyboard::close()
{
    keyboardState.aboveModal.reset();
    keyboardState.window.reset();
}

void ConsoleKeyboard::show()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* focused = focusedField();

    // A field left behind on a page no longer shown, or covered, is no target.
    if (auto* last = keyboardState.target.getComponent(); last != nullptr && !inSight (*last, keyboardState))
        keyboardState.target = nullptr;

    const auto box = frontBox (keyboardState.window.get());
    const bool typed = typesInto (box, console.consoleButton (Console::keyboardButton));

    if (typed)
    {
        // The box in front takes the keys, touched or not (the touch on
        // KEYBOARD may have taken its field's focus), whatever was renamed last.
        keyboardState.target = fieldIn (*box.window, focused, keyboardState.target.getComponent());
        keyboardState.renameLabel = nullptr;
    }
    else if (focused != nullptr)
    {
        keyboardState.target = focused;

        if (dynamic_cast<juce::Label*> (focused->getParentComponent()) == nullptr)
            keyboardState.renameLabel = nullptr;
    }

    if (auto* keyboard = getKeyboard())
    {
        keyboard->completeRename();
        keyboardState.aboveModal.reset();
        keyboardState.window.reset();
    }

    keyboardState.renameMode = keyboardState.renameLabel != nullptr;
    keyboardState.renameShownId = -1;

    std::unique_ptr<NativeKeyboard> keyboard;

    if (auto* label = keyboardState.renameLabel.getComponent())
    {
        // The label takes what was typed in its own editor so far.
        if (label->isBeingEdited())
            label->hideEditor (false);

        juce::Component::SafePointer<juce::Label> safeLabel (label);
        keyboard = std::make_unique<NativeKeyboard> (label->getText(),
                                                     [safeLabel] (juce::String text)
                                                     {
                                                         if (auto* l = safeLabel.getComponent())
                                                             l->setText (text, juce::sendNotificationSync);
                                                     });
    }
    else
    {
        keyboard = std::make_unique<NativeKeyboard> (keyboardState.target.getComponent());
    }

    if (keyboardState.focusReturn == nullptr)
        keyboardState.focusReturn = std::make_unique<KeyboardFocusReturn> (keyboardState);

    // Every key goes where the rule points it at that moment, not where the
    // last tick did: a box may have come up since.
    juce::Component::SafePointer<Console> safe (&console);
    keyboard->beforeKey = [safe]
    {
        if (safe != nullptr)
            safe->keyboard.pointKeys();
    };

    keyboardState.window = std::make_unique<KeyboardWindow> (keyboard.release(), palette::backgroundColour);
    keyboardState.window->setLookAndFeel (&console.getSurface().getLook());
    keyboardState.window->setAlwaysOnTop (true);

    // Placed anew at each opening; beside the box in front, if any, and back
    // there once no box is.
    keyboardState.homePosition.reset();
    keyboardState.besidePosition.reset();
    keyboardState.besideBox = nullptr;

    if (box.window != nullptr)
        placeBeside (keyboardState, *box.window, typed ? keyboardState.target.getComponent() : nullptr, areaOnDisplay (*box.window));

    // Before it is shown: JUCE brings it to the front when the display maps it.
    keyboardState.aboveModal = std::make_unique<AboveModalBox> (*keyboardState.window);
    keyboardState.window->takeFocus (keyboardState.renameMode);
    keyboardState.window->setVisible (true);
    // The touch on KEYBOARD took the focus to the window it is in.
    KeyboardFocusReturn::giveTargetFocus (getKeyboard());

    noteField();
    syncRename();
    showTitle();
}

void ConsoleKeyboard::syncRename()
{
    const int id = keyboardState.renamingDca ? StripIds::numStrips + keyboardState.dcaToRename : console.model().selectedStrip;

    if (!keyboardState.renameMode || keyboardState.window == nullptr || !keyboardState.window->isVisible())
        return;

    auto* keyboard = getKeyboard();

    if (keyboard == nullptr)
        return;

    auto& m = console.model();
    auto nameOf = [&m] (int shown) -> juce::String&
    { return shown < StripIds::numStrips ? m.strips[(size_t)shown].name : m.dcas[(size_t)(shown - StripIds::numStrips)].name; };

    if (id == keyboardState.renameShownId)
    {
        // A recall, a load, the phone or a label renamed it meanwhile: the
        // keyboard shows that name, and what was typed over the old one goes.
        if (!keyboard->isRenaming() || (nameOf (id) == keyboard->getShownText() && m.nameRecalls == keyboardState.renameShownRecalls))
            return;
    }
    else
    {
        // The previous target keeps what was typed for it.
        keyboard->completeRename();
    }

    keyboardState.renameShownId = id;
    keyboardState.renameShownRecalls = m.nameRecalls;
    const auto name = nameOf (id);

    // What the completion may replace: a name changed since, by anything but
    // this keyboard, is never overwritten.
    struct Shown
    {
        juce::String name;
        juce::uint32 recalls;
    };

    auto shown = std::make_shared<Shown> (Shown{name, m.nameRecalls});
    juce::Component::SafePointer<Console> safe (&console);
    keyboard->retarget (name,
                        [safe, id, shown] (juce::String text)
                        {
                            if (safe == nullptr)
                                return;

                            auto& model = safe->model();
                            auto& current = id < StripIds::numStrips ? model.strips[(size_t)id].name
                                                                     : model.dcas[(size_t)(id - StripIds::numStrips)].name;

                            if (current != shown->name || model.nameRecalls != shown->recalls)
                                return;

                            current = boundedName (text);
                            shown->name = current;

                            if (id < StripIds::numStrips)
                                safe->refreshStripViews (id);
                            else
                                safe->applyDca (id - StripIds::numStrips);

                            safe->getSelectedLabel().setText ("SELECTED\n" + current, juce::dontSendNotification);
                            safe->keyboard.showTitle();
                        });

    console.getSelectedLabel().setText ("SELECTED\n" + name, juce::dontSendNotification);
    keyboardState.window->setName ("VELK KEYBOARD / " + name);
}

ConsoleKeyboard::KeysGoTo ConsoleKeyboard::pointKeys()
{
    auto* focused = focusedField();

    auto box = frontBox (keyboardState.window.get());

    // Every box lets the keyboard controls through, the framework's own too.
    if (box.window != nullptr && box.modal == box.window)
    {
        Dialogs::letKeyboardThrough (*box.window);

        // The framework's own message boxes too (the file chooser's New
        // Folder box): the display may hand one back at the size it had
        // before its buttons were added.
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (box.window))
            AlertButtons::keepInside (*alert);

        box = frontBox (keyboardState.window.get());
    }

    auto* keyboard = getKeyboard();

    if (box.window != nullptr)
    {
        // A box in front takes the keys, before its field is touched too: the
        // keyboard turns to its field (a rename in progress completed). A box
        // with nothing to type into holds them: no key reaches a window behind it.
        juce::TextEditor* field = nullptr;

        if (typesInto (box, console.consoleButton (Console::keyboardButton)))
        {
            field = fieldIn (*box.window, focused, keyboard != nullptr && !keyboard->isRenaming() ? keyboard->getTarget() : nullptr);
            keyboardState.target = field;
            keyboardState.renameLabel = nullptr;
            keyboardState.renameMode = false;

            if (keyboard != nullptr && (keyboard->isRenaming() || keyboard->getTarget() != field))
                keyboard->setTarget (field);
        }

        if (keyboard != nullptr)
            keyboard->holdFor (field == nullptr ? box.window : nullptr);

        noteField();
        return {box.window, field};
    }

    if (keyboard != nullptr)
        keyboard->holdFor (nullptr);

    // A field takes the keys only while the user can see it: one whose page
    // was left or closed or is covered by another window of ours, or whose
    // box went, is let go, and no field takes them until the user touches
    // one or a name.
    if (auto* current = keyboard != nullptr && !keyboard->isRenaming() ? keyboard->getTarget() : nullptr;
        current != nullptr ? !inSight (*current, keyboardState) : keyboardState.hadField && keyboard != nullptr && !keyboard->isRenaming())
    {
        keyboard->setTarget (nullptr);
        keyboardState.target = nullptr;
        keyboardState.noField = true;
        keyboardState.touched = nullptr;

        if (auto* touches = dynamic_cast<KeyboardFocusReturn*> (keyboardState.focusReturn.get()))
            touches->watchTouches (true);

        // The focus JUCE hands back as the box goes is no touch.
        focused = focusedField();
    }

    if (focused != nullptr)
    {
        keyboardState.target = focused;

        // A name label's own editor leaves the keyboard as it is: with the
        // keyboard open, the name is renamed on the keyboard (setRenameTarget).
        if (dynamic_cast<juce::Label*> (focused->getParentComponent()) == nullptr)
        {
            keyboardState.renameLabel = nullptr;
            keyboardState.renameMode = false;

            if (keyboard != nullptr && keyboard->getTarget() != focused)
                keyboard->setTarget (focused);
        }
    }

    noteField();
    return {};
}

juce::TextEditor* ConsoleKeyboard::focusedField() const
{
    auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());

    if (isInside (focused, keyboardState.window.get()) || (focused != nullptr && !inSight (*focused, keyboardState)))
        return nullptr;

    // Once the keys' field has gone, JUCE hands a window's focus back to the
    // field that had it, untouched: only a field the user touched since
    // takes the keys.
    if (keyboardState.noField && focused != keyboardState.touched.getComponent())
        return nullptr;

    return focused;
}

void ConsoleKeyboard::noteField()
{
    auto* keyboard = getKeyboard();
    keyboardState.hadField = keyboard != nullptr && !keyboard->isRenaming() && keyboard->getTarget() != nullptr;

    if (keyboardState.hadField || (keyboard != nullptr && keyboard->isRenaming()))
        keyboardState.noField = false;

    if (auto* touches = dynamic_cast<KeyboardFocusReturn*> (keyboardState.focusReturn.get()))
        touches->watchTouches (keyboardState.noField);
}

void ConsoleKeyboard::follow()
{
    const auto keys = pointKeys();

    // The keyboard stands clear of any box in front, whether it types into
    // it or not.
    followBox (keyboardState, keys.box, keys.field);

    // A box opened over the keyboard goes under it once the keyboard types
    // into the box, its field focused or not yet (the focus comes late on a
    // busy machine): until then the framework brings the box, and the
    // window manager the window it belongs to, to the front at every touch
    // on a key, so that the next touch lands in that window.
    auto* keyboard = getKeyboard();
    auto* field = keyboard != nullptr && !keyboard->isRenaming() ? keyboard->getTarget() : nullptr;

    if (keyboard != nullptr)
        keyboardState.window->takeFocus (keyboard->isRenaming());

    // A box with nothing to type into goes under it at once: the keys are
    // held there, and a touch on one must not restack the boxes over it.
    const bool holds = keyboard != nullptr && keyboard->getHoldingBox() != nullptr;

    if (holds || (field != nullptr && (field == keys.field || field->hasKeyboardFocus (false))))
        if (auto* above = dynamic_cast<AboveModalBox*> (keyboardState.aboveModal.get()); above != nullptr && above->liftAboveBox())
            WindowStacking::shared()->apply();

    showTitle();
    syncRename();
}

void ConsoleKeyboard::showTitle()
{
    auto* keyboard = getKeyboard();

    if (keyboard == nullptr)
        return;

    // What the keys type into: the box that holds them (a rename goes on
    // once it has gone), the name being renamed, or the field.
    juce::String what;

    if (auto* box = keyboard->getHoldingBox())
        what = box->getName();
    else if (const int id = keyboardState.renameShownId; keyboard->isRenaming() && id >= 0)
        what = id < StripIds::numStrips ? console.model().strips[(size_t)id].name : console.model().dcas[(size_t)(id - StripIds::numStrips)].name;
    else if (auto* field = keyboard->getTarget())
    {
        // The field's own words when it shows some while empty (a page's
        // address or port, the picker's search), else its box or page.
        auto* window = field->getTopLevelComponent();
        what = field->getTextToShowWhenEmpty();

        if (what.isEmpty() && window != nullptr && window != console.getTopLevelComponent())
            what = window->getName();

        if (what.isEmpty())
            what = field->getName();
    }

    // Nothing takes the keys: no field (none yet, or its box has gone), no
    // box, no name.
    const bool nothing = keyboard->getHoldingBox() == nullptr && !keyboard->isRenaming() && keyboard->getTarget() == nullptr;
    const auto title = what.isNotEmpty()                   ? "VELK KEYBOARD / " + what
                       : keyboardState.noField || nothing ? juce::String (noFieldTitle)
                                                          : juce::String ("VELK KEYBOARD");

    if (keyboardState.window->getName() != title)
        keyboardState.window->setName (title);
}

void ConsoleKeyboard::setRenameTarget (juce::Label& label)
{
    keyboardState.renameLabel = &label;

    // A touch on a name (or DCA RENAME) with the keyboard open: its keys
    // rename that name, whatever they typed into before, as a physical
    // keyboard's would type into the name's field. The label's own editor
    // closes: a touch on a key would close it anyway, handing its old text
    // back.
    if (getKeyboard() == nullptr || !keyboardState.window->isShowing())
        return;

    if (!keyboardState.renameMode)
    {
        keyboardState.renameMode = true;
        keyboardState.renameShownId = -1;
    }

    syncRename();
    juce::MessageManager::callAsync (
        [safeLabel = juce::Component::SafePointer<juce::Label> (&label)]
        {
            if (safeLabel != nullptr && safeLabel->isBeingEdited())
                safeLabel->hideEditor (true);
        });
}

void ConsoleKeyboard::renameDca (int dca)
{
    // An open inline rename of a strip ends without taking what was typed.
    if (keyboardState.renameMode && keyboardState.window != nullptr && keyboardState.window->isShowing() &&
        keyboardState.renameLabel != nullptr)
    {
        juce::Component::SafePointer<juce::Label> label (keyboardState.renameLabel.getComponent());
        juce::MessageManager::callAsync (
            [label]
            {
                if (label != nullptr && label->isBeingEdited())
                    label->hideEditor (true);
            });
    }

    keyboardState.dcaToRename = dca;
    keyboardState.renamingDca = true;
    syncRename();
}

} // namespace nativeUI
