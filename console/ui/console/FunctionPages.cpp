/*
 * Turns an action number into the window that it opens, provided that window is showing. Meters,
 * keyboard and sends have a visible flag each, while the other actions share one page window and
 * are told apart by how its title begins.
 */
#include "ui/console/FunctionPages.h"

namespace nativeUI
{

FunctionWindow openFunctionWindow (int action, const FunctionPageWindows& w)
{
    // The flag is tested too, because a hidden page window may still carry its last title.
    auto pageStartsWith = [&w] (const char* prefix)
    { return w.pageWindowVisible && w.pageWindowTitle.startsWith (prefix) ? FunctionWindow::page : FunctionWindow::none; };

    switch (action)
    {
    case 14:
        return pageStartsWith ("PATCH");
    case 15:
        return pageStartsWith ("SETUP");
    case 32:
        return w.metersVisible ? FunctionWindow::meters : FunctionWindow::none;
    case 42:
        return w.keyboardVisible ? FunctionWindow::keyboard : FunctionWindow::none;
    case 50:
        return w.sendsVisible ? FunctionWindow::sends : FunctionWindow::none;
    case 60:
        return pageStartsWith ("SHOW");
    case 68:
        return pageStartsWith ("SEND LINKED / SELECT BUSES");
    case 69:
        return pageStartsWith ("SEND LINKED / SELECT CHANNELS");
    case 79:
        return pageStartsWith ("CUSTOM PAGE");
    default:
        return FunctionWindow::none;
    }
}

} // namespace nativeUI
