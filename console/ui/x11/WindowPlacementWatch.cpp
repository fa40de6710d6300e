#include "ui/x11/WindowPlacementWatch.h"

namespace nativeUI
{

namespace
{
// A window is compared at this rate after it shows or moves. The frame may
// still move after the position first agrees, and under load the timer comes
// seldom: checks stop once the window is framed and agrees after a while, or
// at the latest after the longer time.
constexpr int intervalMs = 50;
constexpr juce::uint32 settleMs = 2000;
constexpr juce::uint32 giveUpMs = 10000;
// Places a window moved from that may still wait in the window manager.
constexpr size_t maxMovesHeld = 8;
} // namespace

std::shared_ptr<WindowPlacementWatch> WindowPlacementWatch::shared()
{
    JUCE_ASSERT_MESSAGE_THREAD
    static std::weak_ptr<WindowPlacementWatch> current;
    auto watch = current.lock();

    if (watch == nullptr)
    {
        watch = std::shared_ptr<WindowPlacementWatch> (new WindowPlacementWatch());
        current = watch;
    }

    return watch;
}

WindowPlacementWatch::WindowPlacementWatch()
{
    startTimer (intervalMs);
}

WindowPlacementWatch::~WindowPlacementWatch()
{
    stopTimer();
}

void WindowPlacementWatch::timerCallback()
{
    // What JUCE has read but not taken yet would keep its idea old, and each
    // correction of a pass with it. Handed over before the pass walks
    // anything: what it runs may show or close windows, the last holder of
    // this watch among them.
    const auto keptForThePass = shared();
    NativeScreen::deliverQueuedEvents();
    check();
}

void WindowPlacementWatch::check()
{
    const auto now = juce::Time::getMillisecondCounter();

    for (auto& entry : windows)
        entry.second.present = false;

    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* component = desktop.getComponent (i);
        auto* peer = component != nullptr ? component->getPeer() : nullptr;

        if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
            continue;

        const auto window = NativeScreen::windowOf (*component);

        if (window == 0)
            continue;

        auto& w = windows[window];
        w.present = true;
        const bool shown = component->isVisible();
        const auto physical = NativeScreen::physicalBounds (*component).getPosition();

        // Moved while shown: until the display agrees, the window manager may
        // still hold the move, with the window where it was.
        if (shown && w.shown && physical != w.physical && w.movedFrom.size() < maxMovesHeld)
            w.movedFrom.push_back (w.physical);

        // Shown again, or moved (by JUCE, the window manager or a correction
        // here): the frame may move after that too.
        if (shown && (!w.shown || physical != w.physical))
        {
            w.checking = true;
            w.since = now;
            w.framedAt = 0;
        }

        w.shown = shown;
        w.physical = physical;

        if (!shown)
        {
            w.checking = false;
            w.movedFrom.clear();
        }

        if (!w.checking)
            continue;

        // Unframed, the window manager has not taken the window yet and may
        // still hold requests of JUCE's: JUCE hears of the framing itself.
        // A move the window manager never answered is read back at the end.
        const bool framed = NativeScreen::topLevelOf (window) != window;
        const bool late = now - w.since > giveUpMs;
        const bool agrees = framed && NativeScreen::refreshPosition (*component, late ? std::vector<juce::Point<int>>() : w.movedFrom);

        if (agrees)
            w.movedFrom.clear();

        if (framed && w.framedAt == 0)
            w.framedAt = now;

        // Shown again before the window manager took its withdrawal, a
        // window is framed anew without its states.
        if (framed)
            NativeScreen::askStates (*component);

        // The frame may still move just after framing: the settling time
        // counts from the first pass that saw the frame.
        if ((agrees && now - w.framedAt > settleMs) || now - w.since > giveUpMs)
            w.checking = false;
    }

    for (auto it = windows.begin(); it != windows.end();)
        it = it->second.present ? std::next (it) : windows.erase (it);
}

} // namespace nativeUI
