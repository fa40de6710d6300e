#include "ui/x11/BoxShowing.h"

#include "ui/x11/WindowStacking.h"

namespace nativeUI
{

void BoxShowing::prepare (juce::TopLevelWindow& box)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Once is enough: a box of the framework's default look came up by the
    // rule as the look made it.
    static const juce::Identifier prepared ("velkBoxPrepared");

    if (box.isVisible() || (box.isOnDesktop() && box.getProperties().contains (prepared)))
        return;

    box.getProperties().set (prepared, true);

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
