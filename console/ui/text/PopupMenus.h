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

// The console's combo box: its menu comes up as a pop-up menu of the
// console's does, once our windows stand still after the touch that asked
// for it, so that the window manager's raise for the touch neither covers
// the keyboard under the menu nor closes it.
class ConsoleComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    void showPopup() override;

protected:
    // Opens the box's own pop-up; the menu by default.
    virtual void showPopupNow() { juce::ComboBox::showPopup(); }
};

} // namespace nativeUI
