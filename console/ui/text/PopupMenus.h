#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// Every pop-up menu of the console goes through here, so that tests can read
// its items and pick one. The result (0 when dismissed) reaches onResult
// asynchronously; callers hold weak references. A menu may come up a moment
// after the call, once our windows stand still. Message thread only.
namespace PopupMenus
{
using Presenter = std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)> onResult)>;

void show (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult);

// Replaces how menus are shown; an empty presenter restores the framework's.
// Answers the previous one.
Presenter setPresenter (Presenter presenter);
} // namespace PopupMenus

} // namespace nativeUI
