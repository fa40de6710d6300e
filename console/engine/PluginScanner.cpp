/*
 * Scans each VST3 module in a child process of its own, so a crash or hang costs that module and
 * not the console. The child writes its findings to a temporary XML file, which is read only after
 * a clean exit. Descriptions and warnings gather over the whole loop and reach the store in one
 * merge at the end. The returned object holds the store's list and the warnings.
 */
#include "PluginScanner.h"

#include "io/BoundedReader.h"

#include "ChildProcessRunner.h"
#include "KnownPluginStore.h"

#include <chrono>
#include <csignal>

namespace
{
using Clock = std::chrono::steady_clock;

juce::File newResultFile (const juce::File& folder)
{
    return folder.getNonexistentChildFile ("velk-vst3-scan-" + juce::Uuid().toString(), ".xml", false);
}

enum class ChildEnd
{
    exited,
    timedOut,
    cancelled
};

// Waits for the child in poll steps; past the deadline or on cancel it is
// killed and given killWaitMs more to go.
ChildEnd waitForChild (ChildProcessRunner& child, Clock::time_point deadline, const std::atomic<bool>& cancel,
                       const Vst3ScanSettings& settings)
{
    for (;;)
    {
        // The exit is tested before the deadline, so a child that ends during the last poll still
        // counts as exited.
        if (child.waitForExit (settings.pollMs))
            return ChildEnd::exited;

        // Read once, so the returned reason matches the one that led to the kill. When both apply,
        // cancel wins over the timeout.
        const auto cancelled = cancel.load();

        if (cancelled || Clock::now() >= deadline)
        {
            ::kill (child.pid(), SIGKILL);
            // Gives the killed child a bounded time to be collected, so one that is slow to go
            // cannot hold up the scan for good.
            child.waitForExit (settings.killWaitMs);
            return cancelled ? ChildEnd::cancelled : ChildEnd::timedOut;
        }
    }
}
} // namespace

Vst3ScanSettings Vst3ScanSettings::defaults()
{
    Vst3ScanSettings s;
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // The running program is its own scanner: scanVst3Plugins starts it again with --scan-vst3.
    s.scannerProgram = program;
    s.searchPath.add (program.getParentDirectory().getChildFile ("Plugins"));
    s.searchPath.addPath (juce::VST3PluginFormat().getDefaultLocationsToSearch());
    s.resultFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    return s;
}

juce::var scanVst3Plugins (KnownPluginStore& store, const std::atomic<bool>& cancel, const Vst3ScanSettings& settings)
{
    juce::VST3PluginFormat vst3;
    const auto modules = vst3.searchPathsForPlugins (settings.searchPath, true, false);

    juce::StringArray scannedModules;
    juce::Array<juce::PluginDescription> found;
    juce::Array<juce::var> errors;

    for (const auto& modulePath : modules)
    {
        // Catches a cancel between modules; during a module, waitForChild polls the same flag.
        if (cancel.load())
            break;

        const auto moduleName = modulePath.fromLastOccurrenceOf ("/", false, false);
        const auto resultFile = newResultFile (settings.resultFolder);

        ChildProcessRunner child;

        if (!child.start ({settings.scannerProgram.getFullPathName(), "--scan-vst3", modulePath, resultFile.getFullPathName()}))
        {
            errors.add (moduleName + ": could not start scanner");
            continue;
        }

        const auto limitMs = modulePath.containsIgnoreCase ("WaveShell") ? settings.shellDeadlineMs : settings.deadlineMs;
        // The deadline counts from the start of this child, so a slow module takes no time from
        // the next.
        const auto end = waitForChild (child, Clock::now() + std::chrono::milliseconds (limitMs), cancel, settings);

        // A cancelled child matches none of these branches: it adds no warning, its file is
        // deleted below, and the next turn leaves the loop.
        if (end == ChildEnd::timedOut)
        {
            errors.add (moduleName + ": scan timeout");
        }
        else if (end == ChildEnd::exited && child.exitCode() != 0)
        {
            // A failure that coincides with a cancel is not reported as the module's fault.
            if (!cancel.load())
                errors.add (moduleName + ": scanner exited with code " + juce::String (child.exitCode()));
        }
        else if (end == ChildEnd::exited)
        {
            // The child ran a module of unknown quality: read its answer bounded.
            const auto xml = BoundedReader::readXmlFile (resultFile, BoundedReader::dataFile).element;

            if (xml == nullptr)
            {
                errors.add (moduleName + ": scanner returned no result");
            }
            else if (xml->hasTagName ("VST3_SCAN"))
            {
                // Recorded even when no class follows, so the merge also learns of modules that
                // answered with nothing.
                scannedModules.add (modulePath);

                for (auto* e : xml->getChildIterator())
                {
                    juce::PluginDescription d;

                    if (d.loadFromXml (*e))
                        found.add (d);
                }

                if (xml->getNumChildElements() == 0)
                    errors.add (moduleName + ": no audio processor classes returned");
            }
            else
            {
                errors.add (moduleName + ": invalid scanner response");
            }
        }

        // Reached after every outcome of a started child, including a killed one that may have
        // left a partial file.
        resultFile.deleteFile();
    }

    // The order matters: after a cancel the merge is not called at all, so a partial scan leaves
    // the store as it was and adds no save warning.
    if (!cancel.load() && !store.mergeScanResults (scannedModules, found))
        errors.add ("Plugin library could not be saved");

    auto* result = new juce::DynamicObject();
    // Read after the merge, so new finds are included; after a cancel it is the list the store
    // already had.
    result->setProperty ("plugins", store.scannedPluginList());
    result->setProperty ("errors", errors);
    // The object is reference counted, and the var takes over its ownership.
    return juce::var (result);
}
