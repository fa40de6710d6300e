// Row factories shared by the setup, audio tools and LAN pages. Message thread.

#include "ui/pages/PageLabel.h"

#include "ui/console/Console.h"
#include "ui/widgets/ConsolePalette.h"

namespace nativeUI
{

std::unique_ptr<juce::Label> makePageLabel (const juce::String& text)
{
    auto label = std::make_unique<juce::Label>();
    label->setText (text, juce::dontSendNotification);
    return label;
}

std::unique_ptr<juce::TextButton> makeRowButton (const juce::String& text, std::function<void()> onClick)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->onClick = std::move (onClick);
    return button;
}

// The message queue also lets the operation replace the page that holds the button, since the
// button's own click handler has returned by then.
std::function<void()> postedCall (Console& console, void (Console::*operation)())
{
    juce::Component::SafePointer<Console> safe (&console);
    return [safe, operation]
    {
        juce::MessageManager::callAsync (
            [safe, operation]
            {
                if (auto* c = safe.getComponent())
                    (c->*operation)();
            });
    };
}

std::unique_ptr<juce::TextEditor> makePageField (const juce::String& text, const juce::String& placeholder)
{
    auto field = std::make_unique<juce::TextEditor>();
    field->setText (text, true);
    field->setTextToShowWhenEmpty (placeholder, palette::mutedTextColour);
    return field;
}

int strictPortValue (const juce::String& text)
{
    // The length cap keeps getIntValue far from overflow. "-1", " 80" and "123456" all give 0,
    // while "00080" gives 80. Five digits can still pass 65535: "70000" comes back as 70000, so
    // the caller must test the upper bound as well as 0.
    if (text.isEmpty() || text.length() > 5 || !text.containsOnly ("0123456789"))
        return 0;

    return text.getIntValue();
}

} // namespace nativeUI
