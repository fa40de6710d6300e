#include "ui/text/NativeBlockInput.h"

NativeBlockInput::NativeBlockInput() = default;

NativeBlockInput::~NativeBlockInput()
{
    if (auto* box = callout.getComponent())
        box->dismiss();
}

void NativeBlockInput::showPopupNow()
{
    hidePopup();

    // One grid at a time: a second touch while it is open does nothing.
    if (!isEnabled() || callout != nullptr)
        return;

    auto grid = std::make_unique<Grid> (*this);
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (grid), getScreenBounds(), nullptr);
    callout = &box;
    box.setAlwaysOnTop (true);
    box.setDismissalMouseClicksAreAlwaysConsumed (true);
}

NativeBlockInput::Grid::Grid (NativeBlockInput& ownerBox) : owner (&ownerBox)
{
    const int n = ownerBox.getNumItems();

    for (int i = 0; i < n; ++i)
    {
        const int id = ownerBox.getItemId (i);
        auto* button = buttons.add (new juce::TextButton (ownerBox.getItemText (i)));
        button->setToggleState (id == ownerBox.getSelectedId(), juce::dontSendNotification);
        button->onClick = [this, id]
        {
            // The owner's change runs after the click, when the grid is gone.
            // The choice and its change arrive together: an owner that shows
            // its model's state again meanwhile (the console's tick) would
            // otherwise have its change read that state back, and the choice
            // would be lost.
            if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
                box->dismiss();

            juce::MessageManager::callAsync (
                [safeOwner = owner, id]
                {
                    if (auto* o = safeOwner.getComponent())
                        o->setSelectedId (id, juce::sendNotificationSync);
                });
        };
        addAndMakeVisible (button);
    }

    setSize (480, (n + 5) / 6 * 39 + 16);
}

NativeBlockInput::Grid::~Grid() = default;

void NativeBlockInput::Grid::resized()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (8 + 77 * (i % 6), 8 + 39 * (i / 6), 73, 35);
}
