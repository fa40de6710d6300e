#include "ui/text/PopupMenus.h"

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

    juce::PopupMenu shown (menu);
    shown.showMenuAsync (options,
                         [onResult = std::move (onResult)] (int result)
                         {
                             if (onResult)
                                 onResult (result);
                         });
}

PopupMenus::Presenter PopupMenus::setPresenter (Presenter newPresenter)
{
    return std::exchange (presenter(), std::move (newPresenter));
}

} // namespace nativeUI
