#pragma once

#include "TestSupport.h"
#include "ui/widgets/RoutePanel.h"

#include <gtest/gtest.h>

namespace velktest
{
// The index-th row of a page panel that is a T, or null.
template <typename T> T* pageRow (nativeUI::RoutePanel& panel, int index = 0)
{
    for (auto& r : panel.getRows())
        if (auto* t = dynamic_cast<T*> (r.get()); t != nullptr && index-- == 0)
            return t;

    return nullptr;
}

// A click's handler runs from the message queue.
inline void clickAndPump (juce::Button* b)
{
    ASSERT_NE (b, nullptr);
    b->triggerClick();
    pump (60);
}
} // namespace velktest
