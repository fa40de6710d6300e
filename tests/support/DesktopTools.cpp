#include "DesktopTools.h"

#include "TestSupport.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>
#include <utility>

namespace velktest
{
namespace
{
// Where and when (ms, hi-res counter) the last click was sent.
std::optional<std::pair<juce::Point<int>, double>> lastClick;

// Whether a click at this point of the screen reaches this process's JUCE:
// not over another program, nor over a hosted plug-in's embedded window, which
// its own copy of JUCE handles.
bool handledHere (juce::Point<int> p)
{
    auto* top = juce::Desktop::getInstance().findComponentAt (p);

    if (top == nullptr)
        return false;

    for (auto* c = top->getComponentAt (top->getLocalPoint (nullptr, p)); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::XEmbedComponent*> (c) != nullptr)
            return false;

    return true;
}
} // namespace

bool clickAt (juce::Point<int> p)
{
    // A second click on the same place within the double-click time would be
    // one double click, not two clicks.
    if (lastClick.has_value() && lastClick->first.getDistanceFrom (p) < 8)
    {
        const auto due = lastClick->second + juce::MouseEvent::getDoubleClickTimeout() + 100;
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (now < due)
            pump ((int)(due - now));
    }

    auto& desktop = juce::Desktop::getInstance();
    const bool ours = handledHere (p);
    const auto clicksBefore = desktop.getMouseButtonClickCounter();

    // No --sync: it polls for 15 s when the pointer is already there. The
    // server queues the move before the press, so no pause is needed between.
    runTool ({"xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "click", "1"});
    lastClick = std::make_pair (p, juce::Time::getMillisecondCounterHiRes());

    if (!ours)
    {
        // Another program's window, or a plug-in's: its delivery cannot be
        // seen from here.
        pump (100);
        return true;
    }

    // Ours: the press and the release have both been handled, and so has
    // anything they posted to the message queue before a marker posted now.
    const bool delivered = pumpUntil (
        [&] { return desktop.getMouseButtonClickCounter() != clicksBefore && !desktop.getMainMouseSource().isDragging(); }, 5000);
    syncMessages();
    return delivered;
}

juce::String windowTree()
{
    // A window destroyed while xwininfo walks the tree (a program ending, a
    // menu closing) ends it on BadWindow with the listing cut short, which
    // would miss windows that stand: read again then.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        bool complete = false;

        if (auto tree = runTool ({"xwininfo", "-root", "-tree"}, &complete); complete)
            return tree;
    }

    return {};
}

juce::String findWindow (const juce::String& title)
{
    for (auto& line : juce::StringArray::fromLines (windowTree()))
    {
        if (!line.contains ("\"" + title + "\""))
            continue;

        const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);

        if (runTool ({"xwininfo", "-id", id}).contains ("IsViewable"))
            return id;
    }

    return {};
}

bool waitForWindow (const juce::String& title, int timeoutMs)
{
    return pumpUntil ([&title] { return findWindow (title).isNotEmpty(); }, timeoutMs);
}

int countWindowsOf (int pid)
{
    int n = 0;

    for (auto& line : juce::StringArray::fromLines (runTool ({"xdotool", "search", "--onlyvisible", "--pid", juce::String (pid)})))
        n += line.trim().containsOnly ("0123456789") && line.trim().isNotEmpty() ? 1 : 0;

    return n;
}

juce::String windowIdOf (juce::Component& topLevel)
{
    auto* peer = topLevel.getPeer();
    return peer == nullptr ? juce::String() : juce::String ((juce::int64) (juce::pointer_sized_int)peer->getNativeHandle());
}

bool placedOnDisplay (juce::Component& topLevel, int timeoutMs)
{
    return pumpUntil (
        [&]
        {
            // A window shown again keeps its old place while still unmapped.
            const auto id = windowIdOf (topLevel);
            return id.isNotEmpty() && windowBounds (id) == topLevel.getScreenBounds() &&
                   runTool ({"xwininfo", "-id", id}).contains ("IsViewable");
        },
        timeoutMs);
}

namespace
{
// xdotool's X, Y and WINDOW (the one under the pointer) of the pointer now.
juce::StringPairArray mouseLocation()
{
    juce::StringPairArray fields;

    for (auto& line : juce::StringArray::fromLines (runTool ({"xdotool", "getmouselocation", "--shell"})))
        if (line.contains ("="))
            fields.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false).trim());

    return fields;
}
} // namespace

juce::Point<int> pointerPosition()
{
    const auto fields = mouseLocation();

    if (!fields.containsKey ("X") || !fields.containsKey ("Y"))
        return {-1, -1};

    return {fields["X"].getIntValue(), fields["Y"].getIntValue()};
}

namespace
{
// The window and its parents up to the window manager's frame (the child of
// the root that holds it), by id.
juce::StringArray frameChain (const juce::String& windowId)
{
    juce::StringArray chain;
    auto id = windowId;

    for (int depth = 0; depth < 8 && id.isNotEmpty(); ++depth)
    {
        chain.add (id);

        juce::String root, parent;

        for (auto& line : juce::StringArray::fromLines (runTool ({"xwininfo", "-id", id, "-tree"})))
        {
            if (line.contains ("Root window id:"))
                root = line.fromFirstOccurrenceOf ("0x", false, false).upToFirstOccurrenceOf (" ", false, false);
            else if (line.contains ("Parent window id:"))
                parent = line.fromFirstOccurrenceOf ("0x", false, false).upToFirstOccurrenceOf (" ", false, false);
        }

        if (parent.isEmpty() || parent == root)
            break;

        id = juce::String (parent.getHexValue64());
    }

    return chain;
}
} // namespace

bool pointerIsOver (juce::Component& topLevel)
{
    // xdotool names the window manager's frame, the child of the root that
    // holds the window.
    return frameChain (windowIdOf (topLevel)).contains (mouseLocation()["WINDOW"]);
}

// "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x..., 0x...": the display's
// windows, bottom to top.
juce::Array<juce::int64> stackingOrder()
{
    const auto listed = runTool ({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).fromFirstOccurrenceOf ("#", false, false);
    juce::Array<juce::int64> order;

    for (auto& id : juce::StringArray::fromTokens (listed, ",", {}))
        if (id.trim().startsWith ("0x"))
            order.add (id.trim().substring (2).getHexValue64());

    return order;
}

namespace
{
// The same by name: what a covered click met.
juce::String stackingNames()
{
    juce::StringArray names;

    for (auto id : stackingOrder())
        names.add ("\"" + runTool ({"xdotool", "getwindowname", juce::String (id)}).trim() + "\"");

    return names.joinIntoString (", ");
}
} // namespace

juce::String clickOnShown (juce::Component& c, bool mustBeOnTop)
{
    juce::StringArray problems;
    auto* top = c.getTopLevelComponent();

    if (!placedOnDisplay (*top))
        problems.add (top->getName() + " is not where JUCE has it");

    const auto target = c.getScreenBounds().getCentre();
    runTool ({"xdotool", "mousemove", juce::String (target.x), juce::String (target.y)});

    if (mustBeOnTop && !pumpUntil ([top] { return pointerIsOver (*top); }, 5000))
        problems.add (top->getName() + " is covered at " + target.toString() + " (stacked bottom to top: " + stackingNames() + ")");

    if (!clickAt (target))
        problems.add ("the click at " + target.toString() + " never arrived");

    return problems.joinIntoString ("; ");
}

juce::String buttonsOutside (juce::Component& topLevel)
{
    const auto window = windowBounds (windowIdOf (topLevel));
    juce::StringArray outside;

    for (auto* child : topLevel.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (const auto area = displayBoundsOf (*button); !window.contains (area))
                outside.add (button->getButtonText() + " at " + area.toString());

    return outside.isEmpty() ? juce::String() : "the window at " + window.toString() + " leaves out " + outside.joinIntoString (", ");
}

bool stackedAbove (juce::Component& upper, juce::Component& lower)
{
    const auto order = stackingOrder();
    const auto upperIndex = order.indexOf (windowIdOf (upper).getLargeIntValue());
    const auto lowerIndex = order.indexOf (windowIdOf (lower).getLargeIntValue());
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

namespace
{
juce::Rectangle<int> measured (const juce::StringArray& xwininfo)
{
    int x = 0, y = 0, w = 0, h = 0;

    for (auto& line : juce::StringArray::fromLines (runTool (xwininfo)))
    {
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();

        if (line.contains ("Absolute upper-left X"))
            x = value;
        else if (line.contains ("Absolute upper-left Y"))
            y = value;
        else if (line.trim().startsWith ("Width:"))
            w = value;
        else if (line.trim().startsWith ("Height:"))
            h = value;
    }

    return {x, y, w, h};
}
} // namespace

juce::Rectangle<int> windowBounds (const juce::String& windowId)
{
    return measured ({"xwininfo", "-id", windowId});
}

juce::Rectangle<int> frameBounds (const juce::String& windowId)
{
    const auto chain = frameChain (windowId);
    return chain.isEmpty() ? juce::Rectangle<int>() : measured ({"xwininfo", "-id", chain[chain.size() - 1]});
}

juce::Rectangle<int> displayBoundsOf (juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    const auto window = windowBounds (windowIdOf (*top));
    return top->getLocalArea (&c, c.getLocalBounds()).translated (window.getX(), window.getY());
}

juce::String coveredBy (juce::Component& topLevel, const juce::Array<juce::Component*>& parts)
{
    const auto frame = frameBounds (windowIdOf (topLevel));
    juce::StringArray covered;

    for (auto* part : parts)
    {
        if (const auto area = displayBoundsOf (*part); frame.intersects (area))
        {
            auto* button = dynamic_cast<juce::Button*> (part);
            covered.add ((button != nullptr ? button->getButtonText() : part->getName()) + " at " + area.toString());
        }
    }

    return covered.isEmpty() ? juce::String() : "the frame at " + frame.toString() + " covers " + covered.joinIntoString (", ");
}

bool hides (juce::Rectangle<int> frame, juce::Rectangle<int> area)
{
    constexpr int sliver = 16;
    const auto over = frame.getIntersection (area);
    return frame.contains (area.getCentre()) || (over.getWidth() > sliver && over.getHeight() > sliver);
}

juce::String hiddenBy (juce::Component& topLevel, const juce::Array<juce::Component*>& parts)
{
    const auto frame = frameBounds (windowIdOf (topLevel));
    juce::StringArray hidden;

    for (auto* part : parts)
    {
        if (const auto area = displayBoundsOf (*part); hides (frame, area))
        {
            auto* button = dynamic_cast<juce::Button*> (part);
            hidden.add ((button != nullptr ? button->getButtonText() : part->getName()) + " at " + area.toString());
        }
    }

    return hidden.isEmpty() ? juce::String() : "the frame at " + frame.toString() + " hides " + hidden.joinIntoString (", ");
}

juce::Array<juce::int64> stackingOf (const juce::Array<juce::Component*>& windows)
{
    juce::Array<juce::int64> ids, order;

    for (auto* w : windows)
        ids.add (windowIdOf (*w).getLargeIntValue());

    for (auto id : stackingOrder())
        if (ids.contains (id))
            order.add (id);

    return order;
}

juce::File screenshot (const juce::String& windowId, const juce::String& fileName)
{
    const auto folder = buildDir().getChildFile ("artefacts");
    folder.createDirectory();
    const auto shot = folder.getChildFile (fileName);
    shot.deleteFile();
    runTool ({"import", "-window", windowId, shot.getFullPathName()});
    return shot;
}

juce::File paintedScreenshot (const juce::String& windowId, const juce::String& fileName, int timeoutMs)
{
    // A single-colour window compresses to under 1000 bytes.
    constexpr juce::int64 blankSize = 1000;
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    auto shot = screenshot (windowId, fileName);

    while (shot.getSize() <= blankSize && juce::Time::getMillisecondCounter() < until)
    {
        pump (200);
        shot = screenshot (windowId, fileName);
    }
    return shot;
}
} // namespace velktest
