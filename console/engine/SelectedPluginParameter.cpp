/*
 * Tracks one parameter index of the watched instance and reads or moves the parameter behind it.
 * watch puts this listener on every parameter; a gesture start or select then stores the index,
 * and selectedParameter turns it into a pointer for both the info and the setter.
 */
#include "SelectedPluginParameter.h"

#include <cmath>

// The instance is shared and may outlive this object, so its parameters must not keep a pointer to
// it.
SelectedPluginParameter::~SelectedPluginParameter()
{
    unregister();
}

void SelectedPluginParameter::unregister()
{
    if (instance != nullptr)
        for (auto* p : instance->getParameters())
            p->removeListener (this);
}

void SelectedPluginParameter::watch (std::shared_ptr<juce::AudioPluginInstance> newInstance)
{
    if (newInstance == instance)
        return;

    // Has to run before the instance is replaced, since it walks the old instance's parameters.
    unregister();
    selectedIndex = -1;
    instance = std::move (newInstance);

    if (instance != nullptr)
        for (auto* p : instance->getParameters())
            p->addListener (this);
}

void SelectedPluginParameter::select (int index) noexcept
{
    selectedIndex = instance != nullptr && juce::isPositiveAndBelow (index, instance->getParameters().size()) ? index : -1;
}

juce::AudioProcessorParameter* SelectedPluginParameter::selectedParameter() const noexcept
{
    const int index = selectedIndex.load();

    // The gesture callback stores its index unchecked, so the range is tested at each use.
    if (instance == nullptr || !juce::isPositiveAndBelow (index, instance->getParameters().size()))
        return nullptr;

    return instance->getParameters().getUnchecked (index);
}

juce::var SelectedPluginParameter::selectedParameterInfo() const
{
    auto* p = selectedParameter();

    if (p == nullptr)
        return {};

    auto* info = new juce::DynamicObject();
    info->setProperty ("index", selectedIndex.load());
    info->setProperty ("name", p->getName (128));
    info->setProperty ("value", p->getValue());
    info->setProperty ("text", p->getCurrentValueAsText());
    info->setProperty ("label", p->getLabel());
    info->setProperty ("steps", p->getNumSteps());
    info->setProperty ("automatable", p->isAutomatable());
    return juce::var (info);
}

bool SelectedPluginParameter::setNormalisedValue (int index, float value)
{
    auto* p = selectedParameter();

    // If the caller still sends index 4 after the user grabbed parameter 7, the move is dropped
    // instead of landing on 7.
    if (p == nullptr || index != selectedIndex.load() || !std::isfinite (value) || !p->isAutomatable())
        return false;

    // This gesture also reaches parameterGestureChanged, which stores the same index again.
    p->beginChangeGesture();
    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    p->endChangeGesture();
    return true;
}

void SelectedPluginParameter::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // The end of a gesture is ignored, so the parameter stays selected after it is let go.
    if (gestureIsStarting)
        selectedIndex.store (parameterIndex);
}
