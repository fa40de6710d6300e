// The connections menu behind REMOTE / LINK. Message thread.

#include "ui/console/Console.h"

#include "ui/text/PopupMenus.h"

namespace nativeUI
{

void Console::showConnections()
{
    auto& m = model();
    // The menu acts on the strip selected when it opened, because this value is copied into the
    // callback and a later selection does not change it.
    const int selected = m.selectedStrip;
    const bool input = selected < StripIds::numInputs;
    // Two neighbouring inputs share one link: strips 6 and 7 both read entry 3. The input test
    // runs first, so a bus or master id never indexes the links.
    const bool linked = input && m.stereoLinks[(size_t)selected / 2];

    juce::PopupMenu menu;
    menu.addItem (1, "Mixer / channel: open second window");
    menu.addItem (2, remoteServer.isRunning() ? "Remote: address / PIN / stop" : "Remote: start on trusted LAN");
    menu.addItem (3, "Network headamp (explicit TX only)");
    menu.addItem (4, juce::String ("Stereo control link: ") + (linked ? "ON" : "OFF"), input, linked);
    // The last two arguments are enabled and ticked.
    menu.addItem (5, "Copy selected rack to stereo partner", input && linked && !m.rackBusy);

    // The choice arrives after this method may have returned, so the callback checks that the
    // console still exists.
    juce::Component::SafePointer<Console> safe (this);
    // Placed at REMOTE / LINK so the touch that opened it lands near its items.
    auto options = juce::PopupMenu::Options().withTargetComponent (this);

    if (remoteLinkButton != nullptr && remoteLinkButton->isShowing())
        options = options.withTargetScreenArea (remoteLinkButton->getScreenBounds());

    PopupMenus::show (menu, options,
                      [safe, selected, linked] (int result)
                      {
                          if (safe == nullptr)
                              return;

                          switch (result)
                          {
                          case 1:
                          {
                              // The second display, or the first when there is only one.
                              const auto& displays = juce::Desktop::getInstance().getDisplays().displays;

                              // Index 1 is used with two or more displays; with one display, jmin
                              // (1, 0) gives index 0.
                              if (!displays.isEmpty())
                                  safe->showCompleteView (displays[juce::jmin (1, displays.size() - 1)].totalArea.getCentre(), false);
                              break;
                          }
                          case 2:
                              safe->showRemote();
                              break;
                          case 3:
                              safe->showHeadAmp();
                              break;
                          case 4:
                              // Asks for the opposite of the state the menu showed, not of the
                              // state at the time of the click.
                              safe->requestStereoPair (selected, !linked);
                              break;
                          case 5:
                              safe->copyLinkedRack (selected, true);
                              break;
                          // A menu dismissed without a choice returns 0 and ends here.
                          default:
                              break;
                          }
                      });
}

} // namespace nativeUI
