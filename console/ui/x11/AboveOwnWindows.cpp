#include "ui/x11/AboveOwnWindows.h"

#include "ui/x11/NativeScreen.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace nativeUI
{

// Hears the window manager restack the display: it rewrites its stacking list
// on the root at every change. A connection of its own, for these events only,
// whose socket the message loop watches. One per process, shared by whoever
// holds it.
class StackingWatch final
{
public:
    static std::shared_ptr<StackingWatch> shared()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        static std::weak_ptr<StackingWatch> current;
        auto watch = current.lock();

        if (watch == nullptr)
        {
            watch = std::shared_ptr<StackingWatch> (new StackingWatch());
            current = watch;

            // The message loop may still hold the callback for a moment
            // after the watch has gone: it reaches the watch only while it lives.
            if (watch->display != nullptr)
                juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (watch->display),
                                                          [weak = std::weak_ptr<StackingWatch> (watch)] (int)
                                                          {
                                                              if (auto w = weak.lock())
                                                                  w->readEvents();
                                                          });
        }

        return watch;
    }

    ~StackingWatch()
    {
        if (display == nullptr)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        XCloseDisplay (display);
    }

    void add (AboveOwnWindows* keeper) { keepers.addIfNotAlreadyThere (keeper); }
    void remove (AboveOwnWindows* keeper) { keepers.removeFirstMatchingValue (keeper); }

private:
    StackingWatch() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        stacking = XInternAtom (display, "_NET_CLIENT_LIST_STACKING", False);
        XSelectInput (display, DefaultRootWindow (display), PropertyChangeMask);
        XFlush (display);
    }

    void readEvents()
    {
        bool restacked = false;

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            restacked = restacked || (event.type == PropertyNotify && event.xproperty.atom == stacking);
        }

        if (!restacked)
            return;

        // A keeper's raise restacks again, which comes back here as an order
        // it already agrees with.
        for (auto* keeper : juce::Array<AboveOwnWindows*> (keepers))
            if (keepers.contains (keeper))
                keeper->restacked();
    }

    Display* display = nullptr;
    Atom stacking = None;
    juce::Array<AboveOwnWindows*> keepers;

    JUCE_DECLARE_NON_COPYABLE (StackingWatch)
};

AboveOwnWindows::AboveOwnWindows (juce::Component& w, std::function<bool (juce::Component&)> cover)
    : window (&w), mayCover (std::move (cover)), watch (StackingWatch::shared())
{
    watch->add (this);
}

AboveOwnWindows::~AboveOwnWindows()
{
    watch->remove (this);
}

void AboveOwnWindows::restacked()
{
    auto* w = window.getComponent();

    if (w == nullptr || !w->isShowing())
        return;

    const auto order = NativeScreen::stackingOrder();
    const auto own = std::find (order.begin(), order.end(), NativeScreen::windowOf (*w));

    if (own == order.end())
        return;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        auto& other = peer->getComponent();

        if (&other == w || !other.isShowing() || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
            continue;

        if (std::find (std::next (own), order.end(), NativeScreen::windowOf (other)) != order.end() && !(mayCover && mayCover (other)))
        {
            NativeScreen::raise (NativeScreen::windowOf (*w));
            return;
        }
    }
}

} // namespace nativeUI
