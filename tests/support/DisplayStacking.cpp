// What the X server itself has of our windows: the order it stacks them in
// (menus and other windows the window manager does not list included) and the
// window manager's full-screen state, through a connection of the test's own.

#include "DesktopTools.h"
#include "TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velktest
{
namespace
{
// A connection for one question, closed after it.
struct Connection
{
    Connection() : display (XOpenDisplay (nullptr)) {}
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
};

// The child of the root that holds this window (its window manager's frame,
// or the window itself when unmanaged), 0 when the window is gone.
Window topOf (Display* display, Window window)
{
    for (int depth = 0; depth < 16 && window != 0; ++depth)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;

        if (children != nullptr)
            XFree (children);

        if (parent == root)
            return window;

        window = parent;
    }

    return 0;
}
} // namespace

juce::Array<juce::Component*> shownStackingOf (const juce::Array<juce::Component*>& windows)
{
    juce::Array<juce::Component*> order;
    Connection x;

    if (x.display == nullptr)
        return order;

    juce::HashMap<juce::int64, juce::Component*> byTop;

    for (auto* w : windows)
        if (const auto id = windowIdOf (*w); id.isNotEmpty())
            if (const auto top = topOf (x.display, (Window)id.getLargeIntValue()); top != 0)
                byTop.set ((juce::int64)top, w);

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    // XQueryTree lists the root's children bottom to top.
    if (XQueryTree (x.display, DefaultRootWindow (x.display), &root, &parent, &children, &count) == 0)
        return order;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;

        if (byTop.contains ((juce::int64)children[i]) && XGetWindowAttributes (x.display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable)
            order.add (byTop[(juce::int64)children[i]]);
    }

    if (children != nullptr)
        XFree (children);

    return order;
}

bool setFullScreenState (juce::Component& topLevel, bool on)
{
    Connection x;
    const auto id = windowIdOf (topLevel);

    if (x.display == nullptr || id.isEmpty())
        return false;

    // As a pager or a desktop's full-screen key asks it (EWMH _NET_WM_STATE).
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)id.getLargeIntValue();
    event.xclient.message_type = XInternAtom (x.display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    event.xclient.data.l[1] = (long)XInternAtom (x.display, "_NET_WM_STATE_FULLSCREEN", False);
    event.xclient.data.l[3] = 2; // from a pager: a user's request
    XSendEvent (x.display, DefaultRootWindow (x.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync (x.display, False);
    return true;
}

bool isFullScreenOnDisplay (juce::Component& topLevel)
{
    const auto id = windowIdOf (topLevel);
    return id.isNotEmpty() && runTool ({"xprop", "-id", id, "_NET_WM_STATE"}).contains ("_NET_WM_STATE_FULLSCREEN");
}

bool stirLikeTheWindowManager (juce::Component& topLevel)
{
    Connection x;
    const auto id = windowIdOf (topLevel);

    if (x.display == nullptr || id.isEmpty())
        return false;

    const auto window = (Window)id.getLargeIntValue();
    const auto frame = topOf (x.display, window);
    XWindowAttributes attributes{};
    Window child = 0;
    int rootX = 0, rootY = 0;

    if (frame == 0 || XGetWindowAttributes (x.display, window, &attributes) == 0
        || !XTranslateCoordinates (x.display, window, DefaultRootWindow (x.display), 0, 0, &rootX, &rootY, &child))
        return false;

    // Raised, as the window manager restacks a window for a touch in it or
    // for a window of its own; the focus stays where it is.
    XEvent restack{};
    restack.xclient.type = ClientMessage;
    restack.xclient.window = window;
    restack.xclient.message_type = XInternAtom (x.display, "_NET_RESTACK_WINDOW", False);
    restack.xclient.format = 32;
    restack.xclient.data.l[0] = 2; // from a pager: a user's request
    restack.xclient.data.l[1] = None;
    restack.xclient.data.l[2] = Above;
    XSendEvent (x.display, DefaultRootWindow (x.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &restack);

    // As the ICCCM has a window manager tell a client its place in root
    // coordinates.
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.x = rootX;
    event.xconfigure.y = rootY;
    event.xconfigure.width = attributes.width;
    event.xconfigure.height = attributes.height;
    XSendEvent (x.display, window, False, StructureNotifyMask, &event);
    XSync (x.display, False);
    return true;
}

int countRestacks (int ms)
{
    Connection c;

    if (c.display == nullptr)
        return -1;

    const auto stacking = XInternAtom (c.display, "_NET_CLIENT_LIST_STACKING", False);
    XSelectInput (c.display, DefaultRootWindow (c.display), PropertyChangeMask);
    XSync (c.display, False);
    int restacks = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        pump (20);

        while (XPending (c.display) > 0)
        {
            XEvent event;
            XNextEvent (c.display, &event);
            restacks += event.type == PropertyNotify && event.xproperty.atom == stacking ? 1 : 0;
        }
    }

    return restacks;
}

} // namespace velktest
