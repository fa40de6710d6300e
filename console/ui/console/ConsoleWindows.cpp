// The console's windows: full size, the complete view on a second monitor,
// and the close request with its dialog. Message thread.

#include "ui/console/Console.h"

#include "ui/console/CompleteConsoleWindow.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/text/Dialogs.h"
#include "ui/plugins/JogControls.h"

namespace nativeUI
{

// The window is looked up through the parents, so the same code serves whichever console is asked.
// Without a parent window nothing happens.
void Console::toggleFullSize()
{
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();

    if (window == nullptr)
        return;

    if (window->isFullScreen())
    {
        // Full screen ends first; bounds set before that would be those of a window still filling
        // the monitor.
        window->setFullScreen (false);

        // Empty bounds mean that no windowed size was noted here, so the window keeps the one it
        // falls back to.
        if (windowedBounds.getWidth() > 0 && windowedBounds.getHeight() > 0)
            window->setBounds (windowedBounds);
    }
    else
    {
        // Read before the switch, because afterwards getBounds() would give the full-screen size
        // and the way back would be lost.
        windowedBounds = window->getBounds();
        window->setFullScreen (true);
    }

    // The caption is read back from the window instead of assumed, so it stays right if the switch
    // did not take place.
    fullSizeButton.setButtonText (window->isFullScreen() ? "WINDOW" : "FULLSIZE");
}

void Console::showCompleteView (juce::Point<int> screenPoint, bool inChannelView)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (screenPoint);

    // The second console already lives in its own window: it only changes its view and moves that
    // window to the display of the point.
    if (!isPrimary())
    {
        channelView = inChannelView;
        rebuild();

        auto* window = findParentComponentOfClass<juce::DocumentWindow>();

        if (window == nullptr || display == nullptr)
            return;

        window->setFullScreen (false);
        window->setBounds (insetUserArea (*display));
        window->toFront (true);
        return;
    }

    if (completeView == nullptr)
    {
        // Built on the first call; later calls only bring the view up to date and move the window.
        completeView = std::make_unique<CompleteConsoleWindow>();
        // The window takes ownership in setContentOwned() below. secondConsole merely refers to
        // the console, which is why onClose tests it first.
        auto* second = new Console (false, this);
        secondConsole = second;

        completeView->onClose = [this]
        {
            if (secondConsole == nullptr)
                return;

            // Nothing of the hidden monitor's editor stays on screen or on its jog.
            secondConsole->destroyPluginWindow();
            secondConsole->pluginViews.jogControls->forgetPlugin();
            secondConsole->clearEditorSurface();

            // Ownership is given up only if the second console holds it; an editor surface owned
            // by another console is left alone.
            if (model().editorSurfaceOwner == secondConsole)
                model().editorSurfaceOwner = nullptr;
        };

        completeView->setContentOwned (second, true);
        completeView->setResizable (true, true);
        completeView->setResizeLimits (1100, 650, 16384, 16384);
        completeView->addToDesktop();
    }

    // Layer, view and bank offer are handed over before rebuild(), which then works from the new
    // values.
    secondConsole->currentLayer = currentLayer;
    secondConsole->channelView = inChannelView;
    secondConsole->surface->takeBankOfferFrom (*surface);
    secondConsole->rebuild();

    if (display != nullptr)
    {
        completeView->setFullScreen (false);
        completeView->setBounds (insetUserArea (*display));
    }

    completeView->setVisible (true);
    completeView->toFront (true);
}

void Console::requestClose()
{
    auto& m = model();

    // The close is not resumed when the scan ends; the user has to ask again.
    if (m.scanBusy)
    {
        m.scanCancel = true;
        showSessionAlert ("Scan sedang dihentikan. Tunggu selesai lalu tutup kembali.");
        return;
    }

    if (closeDialogOpen || m.rackBusy)
        return;

    closeDialogOpen = true;

    DialogRequest request;
    request.icon = juce::MessageBoxIconType::QuestionIcon;
    request.title = "Close VELK Native";
    request.message = "Simpan ke scene aktif sebelum menutup? Jika belum ada, buat scene baru. Close Without Save kembali ke versi "
                      "tersimpan saat startup.";
    request.buttons = {"SAVE", "CLOSE WITHOUT SAVE", "CANCEL"};

    juce::Component::SafePointer<Console> safe (this);
    Dialogs::show (request,
                   [safe] (int result)
                   {
                       if (safe == nullptr)
                           return;

                       // Cleared before any early return. If it stayed set, each later close
                       // request would be ignored.
                       safe->closeDialogOpen = false;

                       // A rack change or a scan may have begun while the question was open, so
                       // the test from above is made again.
                       if (safe->model().rackBusy || safe->model().scanBusy)
                           return;

                       // Any other result, CANCEL included, leaves the program running.
                       if (result == 1)
                           safe->saveActiveSceneAndQuit();
                       else if (result == 2)
                           Dialogs::quitApplication();
                   });
}

} // namespace nativeUI
