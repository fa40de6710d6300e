// COPY / PASTE: the channel and plug-in preset clipboard menu. Message thread.

#include "ui/console/Console.h"

#include "ui/text/PopupMenus.h"

namespace nativeUI
{

// The item ids 1 to 4 are what ties this menu to the switch in its callback, so an item and its
// case must change together. Any other result falls to the default and does nothing.
void Console::showClipboardMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& clipboards = model().clipboards;

    juce::PopupMenu menu;
    menu.addItem (1, "COPY CHANNEL");
    // Both paste items are enabled only if their clipboard holds an object. The test is made once,
    // as the menu is built.
    menu.addItem (2, "PASTE CHANNEL", clipboards.channel.isObject());
    menu.addSeparator();
    menu.addItem (3, "COPY SELECTED PLUGIN PRESET");
    menu.addItem (4, "PASTE PLUGIN PRESET", clipboards.preset.isObject());

    auto options = juce::PopupMenu::Options().withTargetComponent (this);

    // Next to the button, so that the touch that opened it lands near its items.
    if (pluginViews.clipboardButton != nullptr && pluginViews.clipboardButton->isShowing())
        options = options.withTargetScreenArea (pluginViews.clipboardButton->getScreenBounds());

    // The choice comes back through a callback, by which time this console may have been deleted.
    // The SafePointer then reads null, where a captured this would dangle.
    juce::Component::SafePointer<Console> safe (this);
    PopupMenus::show (menu, options,
                      [safe] (int result)
                      {
                          if (safe == nullptr)
                              return;

                          switch (result)
                          {
                          case 1:
                              safe->copyChannel();
                              break;
                          case 2:
                              // The flag picks the clipboard: true pastes the channel, false the
                              // plug-in preset.
                              safe->pasteClipboard (true);
                              break;
                          case 3:
                              safe->copyPreset();
                              break;
                          case 4:
                              safe->pasteClipboard (false);
                              break;
                          default:
                              break;
                          }
                      });
}

} // namespace nativeUI
