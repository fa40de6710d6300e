// NativeScreen on X11, through a connection of our own so that our requests
// and their errors never mix with JUCE's. Input goes by XSendEvent only: XTest
// would move the user's real pointer and could reach any window.

#include "ui/x11/NativeScreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// JUCE's own connection and its loop's entry for a woken descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace nativeUI
{

namespace
{
// Lets the unique_ptr below close the connection as the process ends.
struct DisplayCloser
{
    void operator() (Display* d) const noexcept
    {
        if (d != nullptr)
            XCloseDisplay (d);
    }
};

// The connection of our own, opened at the first call. A failed attempt is remembered in tried, so
// later calls answer null at once instead of trying again, and callers must test for null.
Display* display()
{
    static std::unique_ptr<Display, DisplayCloser> connection;
    static bool tried = false;

    if (!tried)
    {
        tried = true;
        connection.reset (XOpenDisplay (nullptr));
    }

    return connection.get();
}

// Xlib hands its error handler no context of the caller's, so the count has to live outside
// ErrorTrap. It belongs to the trap made last.
int trappedErrors = 0;

// Returning at all is the point: Xlib's default handler ends the program. Xlib ignores the value
// returned.
int trapError (Display*, XErrorEvent*)
{
    ++trappedErrors;
    return 0;
}

// Errors raised by our requests within its scope are counted, not fatal.
class ErrorTrap final
{
public:
    explicit ErrorTrap (Display* d) : dpy (d)
    {
        // Errors come back some time after their request. This sync lets those of earlier requests
        // reach the handler that was in place before, so the count starts with this scope's own.
        // Traps must not nest, as an inner one would set the count of the outer back to zero.
        XSync (dpy, False);
        trappedErrors = 0;
        previous = XSetErrorHandler (trapError);
    }

    ~ErrorTrap()
    {
        // The errors of the last requests must arrive while trapError is still in place. The sync
        // also sends out whatever is buffered, so a method that ends with a request, such as raise
        // or withdraw, needs no flush of its own.
        XSync (dpy, False);
        XSetErrorHandler (previous);
    }

    // Costs a round trip to the server. The answer covers every request since the trap was made
    // and stays true once an error has been counted.
    bool failed()
    {
        XSync (dpy, False);
        return trappedErrors > 0;
    }

private:
    Display* dpy;
    XErrorHandler previous = nullptr;
};

// Also hands back the root, so a caller can tell a top-level window by its parent being equal to
// it. Answers 0 when the query fails, and for the root itself, which has no parent.
Window parentOf (Display* d, Window w, Window& root)
{
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (d, w, &root, &parent, &children, &count) == 0)
        return 0;

    // Xlib allocates the list of children even though only the parent is wanted here.
    if (children != nullptr)
        XFree (children);

    return parent;
}

// The mapped child of w that holds the point, or 0. The point is given in root coordinates
// whatever the depth of w, so a caller can go down the tree with the same point.
Window childAt (Display* d, Window w, juce::Point<int> p)
{
    int x = 0, y = 0;
    Window child = 0;

    if (XTranslateCoordinates (d, DefaultRootWindow (d), w, p.x, p.y, &x, &y, &child) == 0)
        return 0;

    return child;
}

// A screen point in a window's own coordinates.
bool toWindow (Display* d, Window w, juce::Point<int> screen, juce::Point<int>& local)
{
    Window child = 0;
    return XTranslateCoordinates (d, DefaultRootWindow (d), w, screen.x, screen.y, &local.x, &local.y, &child) != 0;
}

// One button press or release sent to a window, as the server would deliver it.
void sendButton (Display* d, Window w, juce::Point<int> local, juce::Point<int> screen, bool pressed, unsigned button, unsigned state)
{
    XEvent event{};
    auto& b = event.xbutton;
    b.type = pressed ? ButtonPress : ButtonRelease;
    b.display = d;
    b.window = w;
    b.root = DefaultRootWindow (d);
    b.subwindow = 0;
    b.time = CurrentTime;
    b.x = local.x;
    b.y = local.y;
    b.x_root = screen.x;
    b.y_root = screen.y;
    b.state = state;
    b.button = button;
    b.same_screen = True;
    // With propagation on, a window whose clients did not select this event passes it up to the
    // closest ancestor where one did, as with a real press.
    XSendEvent (d, w, True, pressed ? ButtonPressMask : ButtonReleaseMask, &event);
}

// Goes down the tree below w, exposing each child before that child's own children; w itself is
// left alone. A child that is not viewable or does not meet the area ends that branch, since X
// clips windows to their parents and nothing below it could show there.
void exposeTree (Display* d, Window w, juce::Rectangle<int> area)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (d, w, &root, &parent, &children, &count) == 0)
        return;

    // Copied so Xlib's list can be freed before the recursion. Without children the pointer is
    // null and the count 0, which makes an empty list.
    const std::vector<Window> list (children, children + count);

    if (children != nullptr)
        XFree (children);

    for (auto child : list)
    {
        XWindowAttributes a{};
        int x = 0, y = 0;
        Window unused = 0;

        // A child may be destroyed between the query and this call. The caller's ErrorTrap turns
        // that into a failed call, and the loop goes on with the next child.
        if (XGetWindowAttributes (d, child, &a) == 0 || a.map_state != IsViewable)
            continue;

        // The child's attributes give its place relative to its parent, while the area is in
        // screen pixels, so its corner is translated to the root first.
        if (XTranslateCoordinates (d, child, DefaultRootWindow (d), 0, 0, &x, &y, &unused) == 0)
            continue;

        if (!area.intersects (juce::Rectangle<int> (x, y, a.width, a.height)))
            continue;

        // A width and height of 0 reach to the window's far edges. The final True asks for Expose
        // events, which make the window's owner paint again.
        XClearArea (d, child, 0, 0, 0, 0, True);
        exposeTree (d, child, area);
    }
}
// The screen read through shared memory: the pixels never cross the socket.
// One segment of the last area's size (a source rarely changes size), kept
// for the process.
class SharedImage final
{
public:
    ~SharedImage() { release(); }

    // Needs an ErrorTrap in the caller, because create() looks at trappedErrors to learn of a
    // refused attach. The image returned stays owned here and is overwritten by the next read;
    // null tells the caller to get the pixels another way.
    XImage* read (Display* d, juce::Rectangle<int> area)
    {
        if (broken || !XShmQueryExtension (d))
            return nullptr;

        // The place of the area does not matter, only its size: reading 800 x 600 at another
        // corner uses the same segment, reading 640 x 480 makes a new one.
        if (image == nullptr || area.getWidth() != image->width || area.getHeight() != image->height)
        {
            release();

            if (!create (d, area.getWidth(), area.getHeight()))
            {
                // A segment that could not be made once is not tried again in this process, so
                // later reads return at once.
                broken = true;
                return nullptr;
            }
        }

        return XShmGetImage (d, DefaultRootWindow (d), image, area.getX(), area.getY(), AllPlanes) != 0 ? image : nullptr;
    }

private:
    bool create (Display* d, int w, int h)
    {
        const auto screen = DefaultScreen (d);
        // Makes only the description of the image, without pixels. Its row length is needed to
        // size the segment below.
        image = XShmCreateImage (d, DefaultVisual (d, screen), (unsigned)DefaultDepth (d, screen), ZPixmap, nullptr, &info, (unsigned)w,
                                 (unsigned)h);

        if (image == nullptr)
            return false;

        // Sized by bytes_per_line rather than by the width, since rows may be padded. IPC_PRIVATE
        // gives a new segment each time, readable and writable by this user alone.
        info.shmid = shmget (IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)image->height, IPC_CREAT | 0600);

        if (info.shmid < 0)
        {
            XDestroyImage (image);
            image = nullptr;
            return false;
        }

        // On failure shmat returns -1, not null, which is why that value is tested here and in
        // release().
        info.shmaddr = image->data = static_cast<char*> (shmat (info.shmid, nullptr, 0));
        info.readOnly = False;
        attachedTo = d;
        const bool attached = info.shmaddr != reinterpret_cast<char*> (-1) && XShmAttach (d, &info) != 0;
        // Waits until the server has handled the attach. Without it the segment could be marked
        // for removal before the server holds it, and a refusal would not be counted yet in the
        // test below.
        XSync (d, False);
        // Marked for removal now: it goes when both sides have detached.
        shmctl (info.shmid, IPC_RMID, nullptr);

        if (!attached || trappedErrors > 0)
        {
            release();
            return false;
        }

        return true;
    }

    // Gives up the server's hold on the segment, then ours, then the image. It does nothing
    // without an image, so it may be called before the first read and again from the destructor.
    void release()
    {
        if (image == nullptr)
            return;

        if (attachedTo != nullptr)
            XShmDetach (attachedTo, &info);

        if (info.shmaddr != nullptr && info.shmaddr != reinterpret_cast<char*> (-1))
            shmdt (info.shmaddr);

        // The pixels lay in the segment just detached, so the image must not keep a pointer to
        // them as it is destroyed.
        image->data = nullptr;
        XDestroyImage (image);
        image = nullptr;
        info = {};
    }

    // The image keeps a pointer to this record, so it must stay in place for as long as the image
    // lives.
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    Display* attachedTo = nullptr;
    bool broken = false;
};

SharedImage& sharedImage()
{
    // capture() calls display() before this, so this object is made after the connection's holder
    // and destroyed before it: release() can still detach through an open connection.
    static SharedImage shared;
    return shared;
}
} // namespace

// getPeer climbs to the top-level component, so a child component answers with the window it is
// drawn in.
NativeScreen::WindowId NativeScreen::windowOf (const juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (WindowId)(std::uintptr_t)peer->getNativeHandle() : 0;
}

NativeScreen::WindowId NativeScreen::topLevelOf (WindowId window)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return 0;

    ErrorTrap trap (d);
    auto w = (Window)window;

    // Climbs until the parent is the root. For a window inside a window manager's frame that is
    // the frame, for an unframed one the window itself, and for the root 0. The limit of 64 levels
    // ends the climb whatever the tree does meanwhile.
    for (int depth = 0; depth < 64; ++depth)
    {
        Window root = 0;
        const auto parent = parentOf (d, w, root);

        if (parent == 0 || trap.failed())
            return 0;

        if (parent == root)
            return (WindowId)w;

        w = parent;
    }

    return 0;
}

NativeScreen::WindowId NativeScreen::topLevelAt (juce::Point<int> p)
{
    auto* d = display();

    if (d == nullptr)
        return 0;

    ErrorTrap trap (d);
    // Over the bare root there is no child, so the answer is 0 without any error.
    const auto child = childAt (d, DefaultRootWindow (d), p);
    return trap.failed() ? 0 : (WindowId)child;
}

NativeScreen::WindowId NativeScreen::deepestAt (juce::Point<int> p)
{
    auto* d = display();

    if (d == nullptr)
        return 0;

    ErrorTrap trap (d);
    Window w = DefaultRootWindow (d), found = 0;

    // Goes down one level a turn with the same screen point until no mapped child holds it. Over
    // the bare root the first turn stops and found stays 0.
    for (int depth = 0; depth < 64; ++depth)
    {
        const auto child = childAt (d, w, p);

        if (child == 0)
            break;

        found = w = child;
    }

    return trap.failed() ? 0 : (WindowId)found;
}

int NativeScreen::levelsBelow (WindowId ancestor, WindowId window)
{
    auto* d = display();

    if (d == nullptr || ancestor == 0 || window == 0)
        return -1;

    ErrorTrap trap (d);
    auto w = (Window)window;

    // Climbs from the window towards the root, testing before each step. The window itself gives 0
    // and its direct parent 1; running past the root without a match gives -1.
    for (int levels = 0; levels < 64; ++levels)
    {
        if (w == (Window)ancestor)
            return levels;

        Window root = 0;
        w = parentOf (d, w, root);

        if (w == 0 || trap.failed())
            return -1;
    }

    return -1;
}

bool NativeScreen::isWindow (WindowId window)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return false;

    ErrorTrap trap (d);
    XWindowAttributes a{};
    // An id may outlive its window, so the server is asked. For a window that has gone the call
    // fails and its error is trapped.
    const bool ok = XGetWindowAttributes (d, (Window)window, &a) != 0;
    return ok && !trap.failed();
}

void NativeScreen::withdraw (WindowId window)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return;

    ErrorTrap trap (d);
    XWithdrawWindow (d, (Window)window, DefaultScreen (d));
}

bool NativeScreen::placeOnDisplay (WindowId window, juce::Rectangle<int>& area, juce::Point<int>& frameTopLeft)
{
    auto* d = display();
    // Asked before the trap below is made, since topLevelOf makes a trap of its own and two must
    // not overlap.
    const auto top = topLevelOf (window);

    if (d == nullptr || window == 0 || top == 0)
        return false;

    ErrorTrap trap (d);
    XWindowAttributes attributes{}, frame{};
    int x = 0, y = 0;
    Window child = 0;

    // The attributes of a framed window give its place inside the frame, so its place on the
    // screen comes from the translation. The outputs are written only once every call has
    // succeeded.
    if (XGetWindowAttributes (d, (Window)window, &attributes) == 0 || XGetWindowAttributes (d, (Window)top, &frame) == 0 ||
        XTranslateCoordinates (d, (Window)window, DefaultRootWindow (d), 0, 0, &x, &y, &child) == 0 || trap.failed())
        return false;

    area = {x, y, attributes.width, attributes.height};
    // A direct child of the root has its position relative to the root.
    frameTopLeft = {frame.x, frame.y};
    return true;
}

bool NativeScreen::awaitFrameExtents (WindowId window, int timeoutMs)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return false;

    ErrorTrap trap (d);
    // Looks the names up without creating them. A name that no client has registered means that no
    // window manager here speaks of it, so there is nothing to wait for.
    const auto request = XInternAtom (d, "_NET_REQUEST_FRAME_EXTENTS", True);
    const auto extents = XInternAtom (d, "_NET_FRAME_EXTENTS", True);

    if (request == None || extents == None)
        return false;

    // Whether the four extents (left, right, top, bottom) stand on the window.
    const auto told = [&]
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        // Reading a property that is not there succeeds too, with type None and no items, so the
        // type, format and count decide.
        const bool ok = XGetWindowProperty (d, (Window)window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
                            Success &&
                        type == XA_CARDINAL && format == 32 && count == 4;

        if (data != nullptr)
            XFree (data);

        return ok;
    };

    // Extents already written are taken as they are: no request, no wait.
    if (told())
        return true;

    XEvent event{};
    auto& m = event.xclient;
    m.type = ClientMessage;
    m.window = (Window)window;
    m.message_type = request;
    m.format = 32;
    // Sent to the root with the substructure masks, which is how a client's message reaches the
    // window manager.
    XSendEvent (d, DefaultRootWindow (d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush (d);

    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    // The property is read before the clock, so even a timeout of 0 gets one look after the
    // request. It blocks the message thread in steps of about 2 ms.
    while (!told())
    {
        if (trap.failed() || juce::Time::getMillisecondCounter() >= until)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

// True also means there is nothing to compare: no display, no window, or one that cannot be read.
// After false a caller has to ask again later to learn whether the two agree, as JUCE has not yet
// read the notice sent here.
bool NativeScreen::refreshPosition (const juce::Component& component, const std::vector<juce::Point<int>>& movedFrom)
{
    auto* d = display();
    const auto window = (Window)windowOf (component);

    if (d == nullptr || window == 0)
        return true;

    ErrorTrap trap (d);
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = 0;

    if (XGetWindowAttributes (d, window, &attributes) == 0 ||
        XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child) == 0 || trap.failed())
        return true;

    // The place JUCE believes in, against x and y, which the display has just given.
    const auto held = physicalBounds (component);

    // The place alone decides: a window at the right corner but of another size also counts as
    // agreeing.
    if (held.getPosition() == juce::Point<int> (x, y))
        return true;

    // Another size too: a request of JUCE's the window manager has not
    // answered yet. Its answer tells JUCE; reading now would take the old
    // size back.
    if (held.getWidth() != attributes.width || held.getHeight() != attributes.height)
        return false;

    // The same for a move: the display has not left a place JUCE moved from.
    if (std::find (movedFrom.begin(), movedFrom.end(), juce::Point<int> (x, y)) != movedFrom.end())
        return false;

    // Synthetic, so root-relative as the ICCCM has it; JUCE reads the real
    // geometry itself on any ConfigureNotify.
    XEvent event{};
    auto& c = event.xconfigure;
    c.type = ConfigureNotify;
    c.display = d;
    c.event = window;
    c.window = window;
    c.x = x;
    c.y = y;
    c.width = attributes.width;
    c.height = attributes.height;
    c.border_width = attributes.border_width;
    c.above = None;
    c.override_redirect = attributes.override_redirect;
    XSendEvent (d, window, False, StructureNotifyMask, &event);
    return false;
}

void NativeScreen::deliverQueuedEvents()
{
    // Does not create JUCE's window system where there is none; nothing is waiting then.
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* d = system != nullptr ? system->getDisplay() : nullptr;

    // Only what Xlib already holds: nothing is read here.
    if (d != nullptr && XEventsQueued (d, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (d));
}

bool NativeScreen::available()
{
    return display() != nullptr;
}

// Reads the area by shared memory or else by XGetImage, then scales it row by row into a new
// image. The pixels at x belong to SharedImage in the first case and to this call in the second;
// isShared tells which, and every way out must respect it.
juce::Image NativeScreen::capture (juce::Rectangle<int> area, int width, int height)
{
    auto* d = display();

    if (d == nullptr || area.isEmpty() || width <= 0 || height <= 0)
        return {};

    // Only the part that lies on the screen can be read.
    const juce::Rectangle<int> screen (0, 0, DisplayWidth (d, DefaultScreen (d)), DisplayHeight (d, DefaultScreen (d)));

    // An area reaching past an edge is refused whole, not cut: the server answers a read beyond
    // the root with an error.
    if (!screen.contains (area))
        return {};

    ErrorTrap trap (d);
    auto& shared = sharedImage();
    auto* x = shared.read (d, area);
    const bool isShared = x != nullptr && !trap.failed();

    if (!isShared)
    {
        x = XGetImage (d, DefaultRootWindow (d), area.getX(), area.getY(), (unsigned)area.getWidth(), (unsigned)area.getHeight(), AllPlanes,
                       ZPixmap);
    }

    if (x == nullptr || trap.failed())
    {
        // An image from XGetImage is ours to destroy, while the shared one is kept for the next
        // read.
        if (x != nullptr && !isShared)
            XDestroyImage (x);
        return {};
    }

    juce::Image image (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

    std::vector<int> columns ((size_t)width);

    // The source column of each target column, worked out once for all rows. From 200 pixels to
    // 100, column 50 reads 100 * 50 / 50 = 100, and the last, 99, reads 198, still inside the
    // area. The product is taken in 64 bits so it cannot overflow.
    for (int i = 0; i < width; ++i)
        columns[(size_t)i] = (int)((juce::int64)i * area.getWidth() / width);

    // With this layout a screen pixel already has its colours where the image wants them, so a row
    // is copied by whole words and only the alpha is set. Other layouts go through XGetPixel.
    const bool direct =
        x->bits_per_pixel == 32 && x->byte_order == LSBFirst && x->red_mask == 0xff0000 && x->green_mask == 0xff00 && x->blue_mask == 0xff;

    for (int row = 0; row < height; ++row)
    {
        const int sy = (int)((juce::int64)row * area.getHeight() / height);
        auto* dest = reinterpret_cast<juce::uint32*> (out.getLinePointer (row));

        if (direct)
        {
            const auto* src = reinterpret_cast<const juce::uint32*> (x->data + (size_t)sy * (size_t)x->bytes_per_line);

            for (int i = 0; i < width; ++i)
                dest[i] = src[columns[(size_t)i]] | 0xff000000u;
        }
        else
        {
            for (int i = 0; i < width; ++i)
            {
                const auto pixel = XGetPixel (x, columns[(size_t)i], sy);
                // Dividing by the mask scales a channel to 0-255 wherever its bits lie, without a
                // shift. With a red mask of 0xf800, a pixel part of 0xf800 gives 255 and one of
                // 0x8000 gives 131. The jmax keeps an empty mask from dividing by zero.
                const auto r = (juce::uint32) ((pixel & x->red_mask) * 255 / juce::jmax (1ul, x->red_mask));
                const auto g = (juce::uint32) ((pixel & x->green_mask) * 255 / juce::jmax (1ul, x->green_mask));
                const auto b = (juce::uint32) ((pixel & x->blue_mask) * 255 / juce::jmax (1ul, x->blue_mask));
                dest[i] = 0xff000000u | (r << 16) | (g << 8) | b;
            }
        }
    }

    if (!isShared)
        XDestroyImage (x);

    return image;
}

bool NativeScreen::sendPointer (WindowId window, juce::Point<int> p, PointerAction action)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return false;

    ErrorTrap trap (d);
    const auto root = DefaultRootWindow (d);
    juce::Point<int> local;

    // An event carries the point twice, relative to the window and to the root, so it cannot be
    // built when the translation fails.
    if (!toWindow (d, (Window)window, p, local))
        return false;

    if (action == move)
    {
        XEvent event{};
        auto& m = event.xmotion;
        m.type = MotionNotify;
        m.display = d;
        m.window = (Window)window;
        m.root = root;
        m.subwindow = 0;
        m.time = CurrentTime;
        m.x = local.x;
        m.y = local.y;
        m.x_root = p.x;
        m.y_root = p.y;
        // Makes the motion a drag: the receiver sees button 1 held although the real pointer may
        // have no button down.
        m.state = Button1Mask;
        m.is_hint = NotifyNormal;
        m.same_screen = True;
        XSendEvent (d, (Window)window, True, PointerMotionMask | ButtonMotionMask | Button1MotionMask, &event);
    }
    else
    {
        // The state tells which buttons were down just before the event: none for the press,
        // button 1 for its release.
        sendButton (d, (Window)window, local, p, action == press, Button1, action == press ? 0u : (unsigned)Button1Mask);
    }

    // True says the server raised no error, not that the window did anything with the event.
    return !trap.failed();
}

bool NativeScreen::sendWheel (WindowId window, juce::Point<int> p, bool up)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return false;

    ErrorTrap trap (d);
    juce::Point<int> local;

    if (!toWindow (d, (Window)window, p, local))
        return false;

    // X11 has no wheel event: a notch is a press and release of button 4 or 5.
    sendButton (d, (Window)window, local, p, true, up ? Button4 : Button5, 0u);
    sendButton (d, (Window)window, local, p, false, up ? Button4 : Button5, 0u);
    return !trap.failed();
}

void NativeScreen::exposeDescendants (WindowId window, juce::Rectangle<int> area)
{
    auto* d = display();

    if (d == nullptr || window == 0 || area.isEmpty())
        return;

    ErrorTrap trap (d);
    exposeTree (d, (Window)window, area);
    XFlush (d);
}

namespace
{
// The window manager states JUCE writes as it makes a window.
std::vector<Atom> statesOf (Display* d, const juce::Component& component)
{
    std::vector<Atom> states;
    auto* peer = component.getPeer();

    // Adds a state when it is wanted and its name is known to the server. A name not registered by
    // any client is left out rather than created.
    auto add = [d, &states] (bool wanted, const char* name)
    {
        if (const auto atom = wanted ? XInternAtom (d, name, True) : None; atom != None)
            states.push_back (atom);
    };

    // A component without a peer has no style flags to read, so it gets no taskbar state.
    add (peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowAppearsOnTaskbar) == 0, "_NET_WM_STATE_SKIP_TASKBAR");
    add (component.isAlwaysOnTop(), "_NET_WM_STATE_ABOVE");
    return states;
}
// The window manager states a window holds now (its _NET_WM_STATE); false
// when it cannot be read.
bool statesHeld (Display* d, Window window, Atom property, std::vector<Atom>& held)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;

    // The length counts 32-bit units, so up to 64 states are read. A window without the property
    // is no failure: the answer is true and held stays as the caller passed it.
    if (XGetWindowProperty (d, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &left, &data) != Success)
        return false;

    if (data != nullptr)
    {
        // Xlib hands over items of format 32 as longs, whatever their size in memory, so they are
        // read as Atom and not as 32-bit integers.
        if (type == XA_ATOM && format == 32)
            held.assign (reinterpret_cast<const Atom*> (data), reinterpret_cast<const Atom*> (data) + count);

        XFree (data);
    }

    return true;
}
} // namespace

void NativeScreen::restoreStates (const juce::Component& component)
{
    auto* d = display();
    const auto window = (Window)windowOf (component);

    if (d == nullptr || window == 0)
        return;

    ErrorTrap trap (d);
    const auto property = XInternAtom (d, "_NET_WM_STATE", True);

    if (property == None)
        return;

    // The property is replaced whole: any state not in JUCE's set is dropped, and with nothing to
    // set the property goes altogether. Writing it directly suits a withdrawn window; on a mapped
    // one the window manager keeps it, and askStates is the way.
    if (const auto states = statesOf (d, component); states.empty())
        XDeleteProperty (d, window, property);
    else
        XChangeProperty (d, window, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (states.data()),
                         (int)states.size());
}

void NativeScreen::askStates (const juce::Component& component)
{
    auto* d = display();
    const auto window = (Window)windowOf (component);

    if (d == nullptr || window == 0)
        return;

    ErrorTrap trap (d);
    const auto property = XInternAtom (d, "_NET_WM_STATE", True);
    const auto wanted = statesOf (d, component);

    if (property == None || wanted.empty())
        return;

    std::vector<Atom> held;

    // Without knowing what the window holds, nothing is asked.
    if (!statesHeld (d, window, property, held))
        return;

    // One message for each state missing, so a window that has them all causes no traffic.
    for (const auto state : wanted)
    {
        if (std::find (held.begin(), held.end(), state) != held.end())
            continue;

        // As the EWMH has a client change the state of a mapped window.
        XEvent event{};
        auto& m = event.xclient;
        m.type = ClientMessage;
        m.window = window;
        m.message_type = property;
        m.format = 32;
        m.data.l[0] = 1; // add
        m.data.l[1] = (long)state;
        m.data.l[3] = 1; // an application's request
        XSendEvent (d, DefaultRootWindow (d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
}

std::vector<NativeScreen::WindowId> NativeScreen::stackingOrder()
{
    // Any failure leaves this empty, which a caller searching it for a window takes as not found.
    std::vector<WindowId> order;
    auto* d = display();

    if (d == nullptr)
        return order;

    ErrorTrap trap (d);
    const auto property = XInternAtom (d, "_NET_CLIENT_LIST_STACKING", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;

    // Reads up to 4096 windows. As in statesHeld, a missing property gives Success without usable
    // data, so the type is tested before the items are read.
    if (property == None ||
        XGetWindowProperty (d, DefaultRootWindow (d), property, 0, 4096, False, XA_WINDOW, &type, &format, &count, &left, &data) != Success)
        return order;

    if (data != nullptr)
    {
        if (type == XA_WINDOW && format == 32)
            for (unsigned long i = 0; i < count; ++i)
                order.push_back ((WindowId) reinterpret_cast<const Window*> (data)[i]);

        XFree (data);
    }

    return order;
}

void NativeScreen::raise (WindowId window)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return;

    // The window manager takes it as a restack request of its client.
    ErrorTrap trap (d);
    XRaiseWindow (d, (Window)window);
}

void NativeScreen::setTransientFor (WindowId window, WindowId owner)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return;

    ErrorTrap trap (d);
    const auto w = (Window)window;
    Window current = None;

    // A window without the hint counts as transient for none, so asking for owner 0 then writes
    // nothing.
    if (XGetTransientForHint (d, w, &current) == 0)
        current = None;

    if (current == (Window)owner)
        return;

    if (owner == 0)
        XDeleteProperty (d, w, XA_WM_TRANSIENT_FOR);
    else
        XSetTransientForHint (d, w, (Window)owner);
}

void NativeScreen::setModal (WindowId window, bool modal)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return;

    ErrorTrap trap (d);
    const auto w = (Window)window;
    const auto property = XInternAtom (d, "_NET_WM_STATE", True);
    // Created if need be, unlike the property: a window not mapped yet may be marked before anyone
    // else has used this name.
    const auto modalState = XInternAtom (d, "_NET_WM_STATE_MODAL", False);

    if (property == None)
        return;

    std::vector<Atom> states;

    if (!statesHeld (d, w, property, states))
        return;

    // Asking again for what already holds stops here, so repeated calls send nothing.
    const bool held = std::find (states.begin(), states.end(), modalState) != states.end();

    if (held == modal)
        return;

    // Not mapped yet: the window manager reads the states as it maps it, and
    // takes no request for a window it does not manage.
    if (XWindowAttributes attributes{}; XGetWindowAttributes (d, w, &attributes) != 0 && attributes.map_state == IsUnmapped)
    {
        // The list just read is edited and written back whole, so the window's other states
        // survive.
        if (modal)
            states.push_back (modalState);
        else
            states.erase (std::remove (states.begin(), states.end(), modalState), states.end());

        XChangeProperty (d, w, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (states.data()),
                         (int)states.size());
        return;
    }

    // A mapped window's states are the window manager's to write, so the change is asked for by a
    // message to the root.
    XEvent event{};
    auto& m = event.xclient;
    m.type = ClientMessage;
    m.window = w;
    m.message_type = property;
    m.format = 32;
    m.data.l[0] = modal ? 1 : 0; // add or remove
    m.data.l[1] = (long)modalState;
    m.data.l[3] = 1; // an application's request
    XSendEvent (d, DefaultRootWindow (d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void NativeScreen::takeFocus (WindowId window, bool takes)
{
    auto* d = display();

    if (d == nullptr || window == 0)
        return;

    ErrorTrap trap (d);
    const auto w = (Window)window;
    // Null when the window has no hints yet; a zeroed record then takes their place. Existing
    // hints are changed in place, so their other fields and flags are written back as they were.
    // XFree releases them on the way out.
    std::unique_ptr<XWMHints, int (*) (void*)> hints (XGetWMHints (d, w), XFree);
    XWMHints fresh{};
    auto* h = hints != nullptr ? hints.get() : &fresh;
    // Without this flag the input field would count as not given.
    h->flags |= InputHint;
    h->input = takes ? True : False;
    XSetWMHints (d, w, h);

    // A window that offers WM_TAKE_FOCUS is asked to take it even without the
    // input hint.
    const auto takeFocusAtom = XInternAtom (d, "WM_TAKE_FOCUS", False);
    Atom* listed = nullptr;
    int count = 0;
    std::vector<Atom> protocols;

    if (XGetWMProtocols (d, w, &listed, &count) != 0 && listed != nullptr)
    {
        protocols.assign (listed, listed + count);
        XFree (listed);
    }

    const auto had = std::find (protocols.begin(), protocols.end(), takeFocusAtom) != protocols.end();

    if (had == takes)
        return;

    // The list is written whole, so it starts from the protocols the window already offers; the
    // others, such as the one for closing it, must stay in it.
    if (takes)
        protocols.push_back (takeFocusAtom);
    else
        protocols.erase (std::remove (protocols.begin(), protocols.end(), takeFocusAtom), protocols.end());

    XSetWMProtocols (d, w, protocols.data(), (int)protocols.size());
}

juce::Rectangle<int> NativeScreen::physicalBounds (const juce::Component& component)
{
    // JUCE's own idea of the bounds, not a question to the X server, so refreshPosition can hold
    // it against the display. On a display at the origin with a scale of 2, logical (100, 50)
    // sized 300 x 200 becomes (200, 100) sized 600 x 400.
    return juce::Desktop::getInstance().getDisplays().logicalToPhysical (component.getScreenBounds());
}

} // namespace nativeUI
