/*
 * Builds a label with the given text and passes its ownership to the caller.
 */
#include "ui/PageLabel.h"

namespace nativeUI
{

std::unique_ptr<juce::Label> makePageLabel (const juce::String& text)
{
    auto label = std::make_unique<juce::Label>();
    label->setText (text, juce::dontSendNotification);
    return label;
}

} // namespace nativeUI
