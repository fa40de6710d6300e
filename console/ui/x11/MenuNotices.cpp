// The framework's display connection is reached through its X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/x11/MenuNotices.h"

#include <X11/Xlibint.h>

namespace nativeUI
{

namespace
{
using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);

Display* installedOn = nullptr;
WireToEvent convert = nullptr;

bool hasTitleBar (::Window window)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); (::Window)(juce::pointer_sized_uint)peer->getNativeHandle() == window)
            return (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0;

    return false;
}

// Called by Xlib as it reads a configure notice of the framework's
// connection, with the connection locked: nothing here may call Xlib. Xlib
// reads ahead, so a notice read before a menu opened may reach the framework
// after: the rule holds for every notice, menu or not.
Bool configureNotice (Display* display, XEvent* event, xEvent* wire)
{
    if (convert == nullptr || convert (display, event, wire) == False)
        return False;

    auto* messages = juce::MessageManager::getInstanceWithoutCreating();

    if (messages == nullptr || !messages->isThisTheMessageThread())
        return True;

    const auto& notice = event->xconfigure;

    // A frame's notice, heard on the root: the framework reads nothing
    // from it but a reason to close menus.
    if (notice.event != notice.window)
        return notice.event == DefaultRootWindow (display) ? False : True;

    // A notice to a window of ours with a title bar: the framework reads
    // the window's place again on a gravity notice as well, and closes no
    // menu for it. (It would treat the window as brought to the front only
    // when no frame stood above it, which never holds for a framed window.)
    if (hasTitleBar (notice.window))
        event->type = GravityNotify;

    return True;
}
} // namespace

void MenuNotices::install()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr || display == installedOn)
        return;

    // Xlib hands back the converter in place, its own for a core event.
    auto previous = XESetWireToEvent (display, ConfigureNotify, configureNotice);

    if (previous == configureNotice)
        return;

    convert = previous;
    installedOn = display;
}

} // namespace nativeUI
