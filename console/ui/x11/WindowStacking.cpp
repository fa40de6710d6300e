#include "ui/x11/WindowStacking.h"

#include "ui/x11/MenuNotices.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace nativeUI
{

namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

// How often a kept window is raised against one order of our windows, and
// the pause before a raise that did not take is tried again.
constexpr int maxRaises = 3;
constexpr int retryMs = 300;
// A first raise is judged sooner: the window manager may have taken it and
// then raised another window of ours over it again (a touched box's
// activation raises its whole group), all in one notice, and the next touch
// on a key may come a moment later.
constexpr int firstJudgeMs = 80;
// How often a held rule looks again.
constexpr int holdPollMs = 50;
// A touch holds the rule a moment past its release too: a combo box opens
// its menu again, a moment after the release, when the window manager's
// raise for the touch closed the one it opened as the finger landed.
constexpr double touchGraceMs = 200.0;
// A menu waiting for the restacks of its touch: how often it looks, how long
// the window manager may take to restack after a press, how long the
// framework may take to read a restack's notice, and how long it waits at most.
constexpr int showPollMs = 10;
constexpr double pressSettleMs = 80.0;
constexpr double heardMs = 60.0;
constexpr double maxWaitMs = 1000.0;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Whether a touch there lands in a text field: a touch that opens no menu
// and moves no window.
bool isTextField (const juce::Component* c)
{
    auto* field = dynamic_cast<const juce::TextEditor*> (c);

    if (field == nullptr && c != nullptr)
        field = c->findParentComponentOfClass<juce::TextEditor>();

    // An editable combo box's text opens its menu too.
    return field != nullptr && !field->isReadOnly() && field->findParentComponentOfClass<juce::ComboBox>() == nullptr;
}

bool isKeptBy (const juce::Array<juce::Component::SafePointer<juce::Component>>& kept, const juce::Component* c)
{
    for (auto& k : kept)
        if (k.getComponent() == c)
            return true;

    return false;
}
} // namespace

std::shared_ptr<WindowStacking> WindowStacking::shared()
{
    JUCE_ASSERT_MESSAGE_THREAD
    static std::weak_ptr<WindowStacking> current;
    auto stacking = current.lock();

    if (stacking == nullptr)
    {
        stacking = std::shared_ptr<WindowStacking> (new WindowStacking());
        current = stacking;

        // The message loop may still hold the callback for a moment after
        // the rule has gone: it reaches the rule only while it lives.
        if (stacking->display != nullptr)
            juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (asDisplay (stacking->display)),
                                                      [weak = std::weak_ptr<WindowStacking> (stacking)] (int)
                                                      {
                                                          if (auto s = weak.lock())
                                                              s->readEvents();
                                                      });
    }

    return stacking;
}

WindowStacking::WindowStacking() : display (XOpenDisplay (nullptr))
{
    MenuNotices::install();

    if (display == nullptr)
        return;

    auto* d = asDisplay (display);
    stackingAtom = XInternAtom (d, "_NET_CLIENT_LIST_STACKING", False);
    XSelectInput (d, DefaultRootWindow (d), PropertyChangeMask);
    XFlush (d);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

WindowStacking::~WindowStacking()
{
    stopTimer();

    if (display == nullptr)
        return;

    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (asDisplay (display)));
    XCloseDisplay (asDisplay (display));
}

void WindowStacking::setMainWindow (juce::Component* window)
{
    mainWindow = window;
    apply();
}

void WindowStacking::keepOnTop (juce::Component& window)
{
    if (!isKeptBy (kept, &window))
        kept.add (&window);

    apply();
}

void WindowStacking::release (juce::Component& window)
{
    kept.removeIf ([&window] (auto& k) { return k.getComponent() == &window || k.getComponent() == nullptr; });
}

void WindowStacking::applyAfresh()
{
    raisedAt.clear();
    apply();
}

void WindowStacking::timerCallback()
{
    stopTimer();

    if (std::exchange (held, false))
    {
        apply();
        return;
    }

    const juce::ScopedValueSetter<bool> retry (retrying, true);
    apply();
}

bool WindowStacking::menuUp()
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    auto* peer = modal != nullptr ? modal->getPeer() : nullptr;
    return peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0;
}

bool WindowStacking::touchDown()
{
    return touchNow().has_value();
}

std::optional<WindowStacking::Touched> WindowStacking::touchNow()
{
    // The display's own idea of the buttons: the framework may not have read
    // the press that made the window manager restack yet.
    auto* d = asDisplay (display);
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;

    const auto asked = XQueryPointer (d, DefaultRootWindow (d), &root, &child, &x, &y, &wx, &wy, &mask);
    readQueued();

    if (asked == False || (mask & (Button1Mask | Button2Mask | Button3Mask)) == 0)
        return std::nullopt;

    return Touched{{x, y}, (NativeScreen::WindowId)child};
}

bool WindowStacking::onTextField (const Touched& touch)
{
    // In the window of ours the display has on top there.
    for (int i = 0; touch.window != 0 && i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto& c = juce::ComponentPeer::getPeer (i)->getComponent();
        const auto window = NativeScreen::windowOf (c);

        if (c.isShowing() && window != 0 && (window == touch.window || NativeScreen::topLevelOf (window) == touch.window))
            return isTextField (c.getComponentAt (c.getLocalPoint (nullptr, touch.at)));
    }

    return false;
}

void WindowStacking::notePresses()
{
    // A press the framework read that no listener heard counts from when it
    // is noticed here. The framework's own time of it is not used: it dates
    // events by the display's clock, set against ours at the first event it
    // read, so late by however late that one was read.
    const auto last = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();

    if (last == lastPressSeen)
        return;

    lastPressSeen = last;
    lastTouch = {nowMs(), false};
    lastPressAt = lastTouch.at;
}

void WindowStacking::mouseDown (const juce::MouseEvent& e)
{
    lastPressSeen = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
    lastTouch = {nowMs(), isTextField (e.originalComponent)};
    lastPressAt = lastTouch.at;
}

void WindowStacking::mouseUp (const juce::MouseEvent&)
{
    // The moment after a touch counts from its release.
    lastTouch.at = nowMs();
}

bool WindowStacking::heldBack()
{
    // A menu waits for the rule, its touch ended.
    if (showingMenu || !waitingShows.empty())
        return false;

    const auto now = nowMs();
    notePresses();

    if (const auto touch = touchNow())
        lastTouch = {now, onTextField (*touch)};

    // A touch on a text field opens no menu and moves no window: what the
    // window manager raised for it (the field's window, with the page it
    // came from) goes under the keyboard at once, before the next touch
    // aims at a key.
    return now - lastTouch.at < touchGraceMs && !lastTouch.onField;
}

void WindowStacking::raise (NativeScreen::WindowId window)
{
    lastRaiseAt = nowMs();
    NativeScreen::raise (window);
}

bool WindowStacking::restackOnItsWay()
{
    notePresses();
    const auto now = nowMs();

    // The window manager's restack for a press may come after its release
    // (it raises the window touched once the press went on to it); a restack
    // made may not have been read by the framework yet; a raise of ours may
    // not have been made yet.
    return now - lastPressAt < pressSettleMs || now - lastRestackAt < heardMs || now - lastRaiseAt < heardMs
           || std::any_of (raisedAt.begin(), raisedAt.end(), [now] (const auto& r) { return now - r.second.at < retryMs; });
}

void WindowStacking::whenStill (std::function<void()> show)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A menu over a menu: it comes up over the one up, nothing to wait for.
    if (display == nullptr || menuUp())
    {
        show();
        return;
    }

    {
        // The touch that asks for the menu has ended: the menu comes up
        // only once the rule has had its say.
        const juce::ScopedValueSetter<bool> menuComing (showingMenu, true);
        apply();
    }

    // A touch still down (a combo box opens as the finger lands) has its
    // window manager's raise still to come.
    if (!restackOnItsWay() && !touchDown() && juce::Process::isForegroundProcess() && waitingShows.empty())
    {
        show();
        return;
    }

    waitingShows.push_back (std::move (show));
    keptForShows = shared_from_this();

    if (!showTimer.isTimerRunning())
    {
        waitingSince = nowMs();
        showTimer.startTimer (showPollMs);
    }
}

void WindowStacking::showWhenStill()
{
    // On a busy machine the window manager's restacks and focus come late:
    // the menu waits for the keyboard to stand on top again and for the
    // focus the touch moved to have reached us (the framework closes a menu
    // while no window of ours has it), for a second at most.
    if ((restackOnItsWay() || touchDown() || keptCovered() || !juce::Process::isForegroundProcess()) && nowMs() - waitingSince < maxWaitMs)
        return;

    showTimer.stopTimer();

    for (auto& show : std::exchange (waitingShows, {}))
        show();

    // Let go once this call has returned.
    juce::MessageManager::callAsync ([kept = std::move (keptForShows)] {});
}

void WindowStacking::readEvents()
{
    auto* d = asDisplay (display);
    bool restacked = false;
    readPosted = false;

    while (XPending (d) > 0)
    {
        XEvent event;
        XNextEvent (d, &event);
        restacked = restacked || (event.type == PropertyNotify && event.xproperty.atom == (Atom)stackingAtom);
    }

    if (restacked)
    {
        lastRestackAt = nowMs();
        apply();
    }
}

void WindowStacking::readQueued()
{
    // A round trip on our connection (the pointer asked, the tree read) takes
    // in whatever notices came meanwhile: they wait in its queue, and the
    // message loop, which watches only the socket, would leave them there
    // until the next notice, however long that takes.
    if (display == nullptr || readPosted || XEventsQueued (asDisplay (display), QueuedAlready) == 0)
        return;

    readPosted = true;
    juce::MessageManager::callAsync (
        [weak = weak_from_this()]
        {
            if (auto s = weak.lock())
                s->readEvents();
        });
}

bool WindowStacking::isCovered (const Ours& kept, const std::vector<Ours>& ours)
{
    return std::any_of (ours.begin(), ours.end(), [&kept] (const Ours& other) { return !other.kept && other.place > kept.place; });
}

bool WindowStacking::keptCovered() const
{
    const auto ours = ourWindows (NativeScreen::stackingOrder());

    for (auto& o : ours)
        if (o.kept && isCovered (o, ours))
            return true;

    return false;
}

bool WindowStacking::covered (const juce::Component& c) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* top = c.getTopLevelComponent();

    if (display == nullptr || top == nullptr || !c.isShowing())
        return false;

    const auto ours = ourWindows (NativeScreen::stackingOrder());
    const auto self = std::find_if (ours.begin(), ours.end(), [top] (const Ours& o) { return o.component == top; });

    // Not managed (yet): nothing of ours stands above it.
    if (self == ours.end())
        return false;

    // A window's frame on the display: from its corner to the window's far corner.
    const auto frameOf = [] (NativeScreen::WindowId w) -> std::optional<juce::Rectangle<int>>
    {
        juce::Rectangle<int> area;
        juce::Point<int> frame;

        if (!NativeScreen::placeOnDisplay (w, area, frame))
            return std::nullopt;

        return juce::Rectangle<int>::leftTopRightBottom (juce::jmin (frame.x, area.getX()), juce::jmin (frame.y, area.getY()), area.getRight(),
                                                         area.getBottom());
    };

    const auto under = frameOf (self->window);

    if (!under.has_value())
        return false;

    for (auto& o : ours)
    {
        if (o.place <= self->place || o.kept || (o.component->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIgnoresMouseClicks) != 0)
            continue;

        if (const auto over = frameOf (o.window); over.has_value() && over->intersects (*under))
            return true;
    }

    return false;
}

std::vector<WindowStacking::Ours> WindowStacking::ourWindows (const std::vector<NativeScreen::WindowId>& order) const
{
    std::vector<Ours> ours;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        auto& c = peer->getComponent();

        if ((peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0 || !c.isShowing())
            continue;

        const auto window = NativeScreen::windowOf (c);
        const auto at = std::find (order.begin(), order.end(), window);

        // Not managed (yet): the window manager has not taken it.
        if (window == 0 || at == order.end())
            continue;

        ours.push_back ({&c, window, (size_t)std::distance (order.begin(), at), c.isCurrentlyModal (false), isKeptBy (kept, &c)});
    }

    std::sort (ours.begin(), ours.end(), [] (const Ours& a, const Ours& b) { return a.place < b.place; });
    return ours;
}

NativeScreen::WindowId WindowStacking::ownerOf (const juce::Component& box, NativeScreen::WindowId boxWindow, const std::vector<Ours>& ours)
{
    // The box below it among JUCE's modal components (the file chooser of its
    // overwrite warning or of its New Folder box); a box not modal yet comes
    // above every one.
    auto& modals = *juce::ModalComponentManager::getInstance();
    bool below = !box.isCurrentlyModal (false);

    for (int i = 0; i < modals.getNumModalComponents(); ++i)
    {
        auto* c = modals.getModalComponent (i);
        auto* top = c != nullptr ? c->getTopLevelComponent() : nullptr;

        if (top == &box)
        {
            below = true;
            continue;
        }

        if (!below || top == nullptr)
            continue;

        for (auto& o : ours)
            if (o.component == top && !o.kept)
                return o.window;
    }

    // Else the window in front as it came up, kept for as long as it stands.
    if (auto known = boxOwners.find (boxWindow); known != boxOwners.end())
        for (auto& o : ours)
            if (o.window == known->second)
                return o.window;

    NativeScreen::WindowId front = 0;

    for (auto& o : ours)
        if (!o.kept && !o.box && o.window != boxWindow)
            front = o.window;

    boxOwners[boxWindow] = front;
    return front;
}

void WindowStacking::boxComing (juce::Component& box)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto window = NativeScreen::windowOf (box);

    if (display == nullptr || window == 0)
        return;

    const auto owner = ownerOf (box, window, ourWindows (NativeScreen::stackingOrder()));
    NativeScreen::setTransientFor (window, owner != window ? owner : 0);
    NativeScreen::setModal (window, true);
}

juce::Component* WindowStacking::ownerOfComing (juce::Component& box)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (display == nullptr)
        return nullptr;

    const auto ours = ourWindows (NativeScreen::stackingOrder());
    const auto owner = ownerOf (box, NativeScreen::windowOf (box), ours);

    for (auto& o : ours)
        if (o.window == owner && o.component != &box)
            return o.component;

    return nullptr;
}

bool WindowStacking::isShownUnmanaged (NativeScreen::WindowId window)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto& c = juce::ComponentPeer::getPeer (i)->getComponent(); c.isVisible() && NativeScreen::windowOf (c) == window)
            return true;

    return false;
}

void WindowStacking::apply()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (display == nullptr)
        return;

    const auto order = NativeScreen::stackingOrder();
    auto ours = ourWindows (order);

    // A box keeps the owner it was given while it stands, and from before
    // the window manager maps it.
    for (auto it = boxOwners.begin(); it != boxOwners.end();)
        it = std::any_of (ours.begin(), ours.end(), [&it] (const Ours& o) { return o.window == it->first && o.box; }) ||
                     (std::none_of (ours.begin(), ours.end(), [&it] (const Ours& o) { return o.window == it->first; }) &&
                      isShownUnmanaged (it->first))
                 ? std::next (it)
                 : boxOwners.erase (it);

    const Ours* main = nullptr;

    for (auto& o : ours)
        if (o.component == mainWindow.getComponent())
            main = &o;

    for (auto& o : ours)
        if (main == nullptr && !o.box && !o.kept && !o.component->isAlwaysOnTop())
            main = &o;

    // Boxes that stand below the window they block.
    std::vector<NativeScreen::WindowId> boxesUnder;

    for (auto& o : ours)
    {
        // A window of the main window's own kind (the complete view, the
        // meter overview) stacks as the window manager likes.
        if (&o == main || (!o.box && !o.kept && !o.component->isAlwaysOnTop()))
            continue;

        const auto owner = o.box ? ownerOf (*o.component, o.window, ours) : (main != nullptr ? main->window : 0);
        NativeScreen::setTransientFor (o.window, owner != o.window ? owner : 0);
        NativeScreen::setModal (o.window, o.box);

        if (o.box && std::any_of (ours.begin(), ours.end(), [&] (const Ours& other) { return other.window == owner && other.place > o.place; }))
            boxesUnder.push_back (o.window);
    }

    // A box is given its owner at once, but raises wait for the touch.
    const bool touched = heldBack();

    // Our windows in their order now, for the raises.
    std::vector<NativeScreen::WindowId> now;

    for (auto& o : ours)
        now.push_back (o.window);

    // The window manager may map a box below the window it blocks (it keeps
    // a new window it does not activate below the active one), or leave it
    // there as the box is made transient. Raised once against each order of
    // our windows: the window manager raises its owner's transients with it.
    for (const auto box : boxesUnder)
    {
        if (touched)
        {
            held = true;
            startTimer (holdPollMs);
            continue;
        }

        if (auto raised = boxRaisedAgainst.find (box); raised != boxRaisedAgainst.end() && raised->second == now)
            continue;

        boxRaisedAgainst[box] = now;
        raise (box);
    }

    for (auto it = boxRaisedAgainst.begin(); it != boxRaisedAgainst.end();)
        it = std::find (boxesUnder.begin(), boxesUnder.end(), it->first) != boxesUnder.end() ? std::next (it) : boxRaisedAgainst.erase (it);

    for (auto& o : ours)
    {
        if (!o.kept)
            continue;

        if (!isCovered (o, ours))
        {
            raisedAt.erase (o.window);
            continue;
        }

        if (touched)
        {
            held = true;
            startTimer (holdPollMs);
            continue;
        }

        const auto at = nowMs();

        if (auto last = raisedAt.find (o.window); last != raisedAt.end())
        {
            auto& raised = last->second;

            // A raise still on its way: the window manager's notices of it and
            // of what came before may arrive as one. It is judged a moment
            // after it was made, however many notices come meanwhile.
            if (const auto judgeAt = raised.at + (raised.tries == 1 ? firstJudgeMs : retryMs); !retrying && at < judgeAt)
            {
                startTimer (juce::jmax (1, (int)std::ceil (judgeAt - at)));
                continue;
            }

            // Still under the very order it was raised against: the raise did
            // not take. Tried again, a bounded number of times.
            if (raised.order == now)
            {
                if (raised.tries >= maxRaises)
                    continue;

                ++raised.tries;
                raised.at = at;
                raise (o.window);
                startTimer (retryMs);
                continue;
            }
        }

        raisedAt[o.window] = {now, 1, at};
        raise (o.window);
        startTimer (firstJudgeMs);
    }

    for (auto it = raisedAt.begin(); it != raisedAt.end();)
        it = std::find (now.begin(), now.end(), it->first) != now.end() ? std::next (it) : raisedAt.erase (it);

    raiseMenusOverKept (ours);
}

void WindowStacking::raiseMenusOverKept (const std::vector<Ours>& ours)
{
    // The window manager puts a kept window it raises above everything,
    // a menu up included; the display leaves a menu (never managed) where
    // it is, so it is raised here, in its own order, over the kept ones.
    std::vector<Window> menus, keptFrames;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i);
            (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0 && peer->getComponent().isShowing())
            if (const auto window = NativeScreen::windowOf (peer->getComponent()); window != 0)
                menus.push_back ((Window)window);

    for (auto& o : ours)
        if (o.kept)
            keptFrames.push_back ((Window)NativeScreen::topLevelOf (o.window));

    if (menus.empty() || keptFrames.empty())
        return;

    auto* d = asDisplay (display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    // Bottom to top.
    const auto read = XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count);
    readQueued();

    if (read == 0)
        return;

    const std::vector<Window> stack (children, children + count);
    XFree (children);
    auto highestKept = stack.end();

    for (auto it = stack.begin(); it != stack.end(); ++it)
        if (std::find (keptFrames.begin(), keptFrames.end(), *it) != keptFrames.end())
            highestKept = it;

    if (highestKept == stack.end())
        return;

    bool raised = false;

    for (auto it = stack.begin(); it != highestKept; ++it)
        if (std::find (menus.begin(), menus.end(), *it) != menus.end())
        {
            XRaiseWindow (d, *it);
            raised = true;
        }

    // Raised in their own order, the menus keep it among themselves.
    if (raised)
        XFlush (d);
}

} // namespace nativeUI
