// The remote page: starts the server when it is off, shows the addresses a
// phone can open and the PIN, allows the monitor stream, and offers the
// phones strip and STOP REMOTE. Message thread.

#include "ui/console/Console.h"

#include "ui/text/Dialogs.h"
#include "ui/pages/PageLabel.h"
#include "ui/remote/RemotePageText.h"
#include "ui/widgets/RoutePanel.h"
#include "ui/pages/RoutingDialog.h"

namespace nativeUI
{
namespace
{
constexpr int pageWidth = 760;
constexpr int pageHeight = 220;
} // namespace

// Anything but an array, such as a missing property, gives the same fallback text as an empty
// list.
juce::String remoteAddressText (const juce::var& urls)
{
    juce::String text;

    if (const auto* list = urls.getArray())
        for (const auto& url : *list)
            text << url.toString() << "  ";

    return text.isEmpty() ? juce::String ("No private LAN address: check Wi-Fi/Ethernet") : text;
}

void Console::showRemote()
{
    // The second monitor shows the primary's page, centred on its own screen.
    if (host != nullptr)
    {
        host->showRemote();

        // The host can return without a page, for instance when its server did not start, hence
        // both checks. The centre is taken from this console's screen, not the host's.
        if (auto* window = host->getPageWindow(); window != nullptr && window->isVisible())
            window->setCentrePosition (getScreenBounds().getCentre());

        return;
    }

    // A server already running is kept, so reopening the page does not restart it. start() is
    // tried only when it is off, and a failure ends here, before the audio permission is set or a
    // panel is built.
    if (!remoteServer.isRunning() && !remoteServer.start (RemoteControlServer::defaultPort))
    {
        showSessionAlert (remoteServer.status()["error"].toString());
        return;
    }

    model().remoteAudioAllowed = true;
    // Asked again after the start, so the PIN and addresses are those of the running server.
    const auto status = remoteServer.status();

    auto* panel = new RoutePanel();
    panel->setSize (pageWidth, pageHeight);
    panel->addRow (makePageLabel ("PIN " + status["pin"].toString() + "   " + remoteAddressText (status["urls"])));
    panel->addRow (makePageLabel ("Audio stream enabled. START AUDIO on phone; raise PHONES fader. Trusted LAN / HTTP."));

    // The row callbacks run long after this function has returned. The safe pointer turns null
    // when the console is deleted, and a click then does nothing.
    juce::Component::SafePointer<Console> safe (this);
    panel->addRow (makeRowButton ("PHONES LEVEL / MONITOR SOURCE",
                                  [safe]
                                  {
                                      if (auto* c = safe.getComponent())
                                      {
                                          // Channel and view are both set before rebuild(), so one
                                          // rebuild goes straight to the phones strip, even from
                                          // another view.
                                          c->selectChannel (StripIds::phones);
                                          c->channelView = true;
                                          c->rebuild();
                                      }
                                  }));
    panel->addRow (makeRowButton ("STOP REMOTE",
                                  [safe]
                                  {
                                      if (auto* c = safe.getComponent())
                                      {
                                          // Only the server is stopped here; opening the page
                                          // again finds it off and starts it.
                                          c->remoteServer.stop();
                                          c->setStatus ("Remote OFF");
                                      }
                                  }));

    presentRouting (panel, "iPhone / Android remote");
}

} // namespace nativeUI
