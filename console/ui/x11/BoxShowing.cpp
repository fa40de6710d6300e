#include "ui/x11/BoxShowing.h"

#include "ui/x11/WindowStacking.h"

namespace nativeUI
{

void BoxShowing::prepare (juce::TopLevelWindow& box)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (box.isVisible())
        return;

    auto stacking = WindowStacking::shared();

    // Centred on the window it blocks, as the framework centres a box on the
    // window it belongs to. Without one the framework takes the window that
    // was active last, which can be the on-screen keyboard, wherever the
    // user dragged it.
    if (auto* owner = stacking->ownerOfComing (box))
        box.centreAroundComponent (owner, box.getWidth(), box.getHeight());

    // The old window goes with every request of the layout still to be
    // answered; the new one has a single place and size asked.
    if (box.isOnDesktop())
        box.removeFromDesktop();

    box.addToDesktop();

    if (auto* peer = box.getPeer())
    {
        peer->repaint (box.getLocalBounds());
        peer->performAnyPendingRepaintsNow();
    }

    stacking->boxComing (box);
}

} // namespace nativeUI
