#include "TestSupport.h"

#include <memory>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velktest
{
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (!predicate())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool syncMessages (int timeoutMs)
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return *delivered; }, timeoutMs);
}

juce::File testHome()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

juce::File buildDir()
{
    return juce::File (VELK_BUILD_DIR);
}

juce::String findInPath (const juce::String& program)
{
    for (auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (auto f = juce::File (dir).getChildFile (program); f.existsAsFile())
            return f.getFullPathName();

    return program;
}

juce::StringArray diesWithTest (const juce::StringArray& command)
{
    // setpriv execs the program in place: same process, same exit code.
    juce::StringArray withSignal{findInPath ("setpriv"), "--pdeathsig", "KILL", "--"};
    withSignal.addArray (command);
    return withSignal;
}

juce::String runTool (const juce::StringArray& args, bool* succeeded)
{
    if (succeeded != nullptr)
        *succeeded = false;

    // Bounded: a tool that hangs (xdotool --sync, a stuck X server) must not
    // outlive the test that called it.
    juce::StringArray withPath{findInPath ("timeout"), "10"};
    withPath.addArray (args);
    withPath.set (2, findInPath (args[0]));
    juce::ChildProcess p;

    if (!p.start (withPath, juce::ChildProcess::wantStdOut))
        return {};

    auto out = p.readAllProcessOutput();

    if (p.waitForProcessToFinish (5000) && succeeded != nullptr)
        *succeeded = p.getExitCode() == 0;

    return out;
}

juce::MemoryBlock binaryXmlBlock (const std::string& utf8)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int)utf8.size());
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
void dropFileOverrides()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    syscall (SYS_capget, &header, data);
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    syscall (SYS_capset, &header, data);
}

} // namespace velktest
