#include "ui/text/AlertButtons.h"

namespace nativeUI
{

namespace
{
class ButtonsInside final : private juce::ComponentListener
{
public:
    explicit ButtonsInside (juce::AlertWindow& box)
    {
        box.addComponentListener (this);
        box.getProperties().set (mark, true);
        // Followed from after it was resized already (a box of the framework's found in front).
        componentMovedOrResized (box, false, true);
    }

    static constexpr const char* mark = "velkButtonsKeptInside";

private:
    void componentMovedOrResized (juce::Component& box, bool, bool wasResized) override
    {
        if (!wasResized || juce::Point<int> (box.getWidth(), box.getHeight()) == laidOutFor)
            return;

        for (auto* child : box.getChildren())
        {
            if (dynamic_cast<juce::Button*> (child) == nullptr || box.getLocalBounds().contains (child->getBounds()))
                continue;

            // Once per size: a window manager that holds the window smaller
            // than the layout asks for gets no second request.
            laidOutFor = {box.getWidth(), box.getHeight()};
            box.sendLookAndFeelChange();
            return;
        }
    }

    void componentBeingDeleted (juce::Component& box) override
    {
        box.removeComponentListener (this);
        delete this;
    }

    juce::Point<int> laidOutFor;
};
} // namespace

void AlertButtons::keepInside (juce::AlertWindow& box)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!box.getProperties().contains (ButtonsInside::mark))
        new ButtonsInside (box);
}

} // namespace nativeUI
