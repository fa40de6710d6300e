/*
 * Runs one scan at a time on its own thread and brings the result back to the message thread. The
 * busy flag is set in press and cleared in the posted callback, not by the scan thread, so it is
 * only touched on the message thread.
 */
#include "PluginScanController.h"

PluginScanController::~PluginScanController()
{
    // Expires the token first, so a callback still queued returns before it touches the destroyed
    // object.
    alive.reset();
    cancelAndJoin();
}

PluginScanController::Press PluginScanController::press (ScanFunction scan, Completion onFinished)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (busy)
    {
        cancel = true;
        return Press::cancelling;
    }

    // A finished thread stays joinable, and assigning over a joinable std::thread ends the
    // program.
    if (scanThread.joinable())
        scanThread.join();

    // Cleared before the thread starts; otherwise the new scan would see the previous cancel.
    cancel = false;
    busy = true;

    std::weak_ptr<int> owner = alive;

    scanThread = std::thread (
        [this, owner, scan = std::move (scan), onFinished = std::move (onFinished)]
        {
            auto result = scan (cancel);

            juce::MessageManager::callAsync (
                [this, owner, result, onFinished]
                {
                    if (owner.expired())
                        return;

                    busy = false;

                    if (onFinished)
                        onFinished (result);
                });
        });

    return Press::started;
}

void PluginScanController::cancelAndJoin()
{
    // The join blocks until the scan function notices the flag and returns.
    cancel = true;

    if (scanThread.joinable())
        scanThread.join();
}

juce::String PluginScanController::summaryText (const juce::var& result)
{
    const auto* plugins = result["plugins"].getArray();
    const auto* errors = result["errors"].getArray();

    juce::String text;
    text << (plugins != nullptr ? plugins->size() : 0) << " plugin tersedia. " << (errors != nullptr ? errors->size() : 0)
         << " peringatan.";

    if (errors != nullptr)
        for (int i = 0; i < juce::jmin (8, errors->size()); ++i)
            text << "\n" << errors->getReference (i).toString();

    return text;
}
