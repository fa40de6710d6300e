// One phone request as a request thread reads it: the bytes arrive in up to
// twelve reads of at most 4096 bytes, then the head and body are parsed and
// a control body goes through the control queue (which keeps its commands
// from one input to the next, as the server's does between ticks).
//
// Input: one byte that sets the read size, then the request's bytes.

#include "HttpRequestBuffer.h"
#include "RemoteControlQueue.h"
#include "io/BoundedReader.h"

#include <cstdlib>

namespace
{
constexpr int maxReads = 12;
constexpr size_t readBytes = 4096;

void check (bool condition)
{
    if (!condition)
        std::abort();
}

void queueControl (RemoteControlQueue& queue, const juce::String& body, bool isBatch)
{
    const auto commands =
        RemoteControlQueue::commandsOfRequest (BoundedReader::parseJson (body, BoundedReader::requestBody).value, isBatch);
    check (commands.size() <= RemoteControlQueue::maxBatch);

    if (commands.isEmpty())
        return;

    const auto before = queue.size();
    const bool accepted = queue.accept (commands);
    check (queue.size() <= RemoteControlQueue::capacity);
    check (accepted || queue.size() == before);

    for (const auto& command : queue.getCommands())
        (void)RemoteControlQueue::isContinuousCommand (command);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static RemoteControlQueue queue;

    if (size == 0)
        return 0;

    const auto step = juce::jlimit ((size_t)1, readBytes, (size_t)data[0] * 17 + 1);
    ++data;
    --size;

    HttpRequestBuffer request;
    auto status = HttpRequestBuffer::Status::incomplete;

    for (int reads = 0; reads < maxReads && status == HttpRequestBuffer::Status::incomplete; ++reads)
    {
        const auto n = std::min (step, size);

        if (n == 0)
            break;

        status = request.append (data, n);
        data += n;
        size -= n;

        if (status == HttpRequestBuffer::Status::incomplete && reads + 1 == maxReads)
            status = request.finishEarly();
    }

    if (status != HttpRequestBuffer::Status::complete)
        return 0;

    const auto r = request.parse();
    check (r.body.getNumBytesAsUTF8() <= (size_t)HttpRequestBuffer::maxBodyBytes);

    (void)HttpRequestBuffer::headerValue (r.head, "Authorization");
    (void)HttpRequestBuffer::headerValue (r.head, "X-Monitor-Id");

    if (r.method == "POST" && r.path == "/api/pair")
        (void)BoundedReader::parseJson (r.body, BoundedReader::requestBody).value.getProperty ("pin", {}).toString();
    else if (r.method == "POST" && (r.path == "/api/control" || r.path == "/api/control-batch"))
        queueControl (queue, r.body, r.path == "/api/control-batch");

    // The tick drains now and then, so the full and the empty queue are both met.
    if (queue.size() == RemoteControlQueue::capacity || (r.body.hashCode() & 7) == 0)
        (void)queue.takeAll();

    return 0;
}
