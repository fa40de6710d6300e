#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The console's VST3 scan: the scan thread, the scan busy flag and the shared
// cancel flag behind the SCAN VST3 button. A primary console owns one; its
// complete view reaches the same one, so a press on either cancels a running
// scan. Every public method is for the message thread; the scan function
// runs on the scan thread.
class PluginScanController final
{
public:
    using ScanFunction = std::function<juce::var (const std::atomic<bool>& cancel)>;
    using Completion = std::function<void (const juce::var& result)>;

    PluginScanController() = default;
    // Keeps its busy and cancel flags in the console's shared model, so that
    // both consoles and their close requests see the one scan state.
    PluginScanController (bool& busyFlag, std::atomic<bool>& cancelFlag) : busy (busyFlag), cancel (cancelFlag) {}
    ~PluginScanController(); // cancels and joins a running scan

    enum class Press
    {
        started,   // a scan thread now runs
        cancelling // a scan was running: it was asked to stop
    };

    // SCAN VST3: starts a scan, or asks the running one to stop. The caller
    // refuses first while a plug-in job runs. onFinished gets the scan's
    // result on the message thread once the busy flag is cleared, unless
    // this controller is gone by then.
    Press press (ScanFunction scan, Completion onFinished);

    bool isBusy() const noexcept { return busy; }
    void requestCancel() noexcept { cancel = true; }
    void cancelAndJoin();

    juce::String buttonText() const { return busy ? "CANCEL SCAN" : "SCAN VST3"; }

    // The "Native scan" box: the plug-in count, the warning count and the
    // first 8 warnings, one per line.
    static juce::String summaryText (const juce::var& result);

private:
    std::atomic<bool> ownCancel{false};
    bool ownBusy = false;
    bool& busy = ownBusy;
    std::atomic<bool>& cancel = ownCancel;
    std::thread scanThread;
    std::shared_ptr<int> alive = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScanController)
};
