#include "ui/text/PopupMenus.h"

#include "ui/x11/WindowStacking.h"

namespace nativeUI
{

namespace
{
PopupMenus::Presenter& presenter()
{
    static PopupMenus::Presenter current;
    return current;
}
} // namespace

void PopupMenus::show (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto& p = presenter())
    {
        p (menu, options, std::move (onResult));
        return;
    }

    // A raise of the on-screen keyboard that the framework reads after the
    // menu is up would close it at once: the menu waits for it.
    WindowStacking::shared()->whenStill (
        [shown = menu, options, hadTarget = options.getTargetComponent() != nullptr, onResult = std::move (onResult)]() mutable
        {
            if (hadTarget && options.getTargetComponent() == nullptr)
            {
                if (onResult)
                    onResult (0);

                return;
            }

            shown.showMenuAsync (options,
                                 [onResult = std::move (onResult)] (int result)
                                 {
                                     if (onResult)
                                         onResult (result);
                                 });
        });
}

void ConsoleComboBox::showPopup()
{
    WindowStacking::shared()->whenStill (
        [safe = juce::Component::SafePointer<ConsoleComboBox> (this)]
        {
            if (safe == nullptr)
                return;

            // Closed or hidden meanwhile: the box may open again.
            if (!safe->isShowing())
                safe->hidePopup();
            else
                safe->showPopupNow();
        });
}

PopupMenus::Presenter PopupMenus::setPresenter (Presenter newPresenter)
{
    return std::exchange (presenter(), std::move (newPresenter));
}

} // namespace nativeUI
