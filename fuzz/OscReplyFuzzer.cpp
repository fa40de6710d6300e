// One UDP datagram from a WING: decoded, then handed to the head-amp link as
// a reply. The link is configured once for a WING on its USB bank and has
// asked for every USB route, so routing and read-back replies are expected;
// its clock stands still so those questions stay fresh.

#include "headamp/HeadAmpOscBridge.h"
#include "headamp/OscMessageDecoder.h"

namespace
{
HeadAmpOscBridge& bridge()
{
    static HeadAmpOscBridge* link = []
    {
        auto* b = new HeadAmpOscBridge();
        b->setClock ([] { return 1.0e6; });

        // A loopback address nobody serves: the questions go nowhere.
        b->configure ("wing", "127.250.0.1", "USB");

        for (int usb = 0; usb < HeadAmpOscBridge::numUsbRoutes; ++usb)
            b->queryUsbRouting (usb);

        return b;
    }();

    return *link;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto message = decodeOscMessage (data, size);

    if (!message)
        return 0;

    auto& link = bridge();
    link.oscMessageReceived (*message);

    for (int input = 0; input < HeadAmpOscBridge::numInputs; input += 7)
        (void)link.target (input);

    (void)link.wingReplyFresh ("A/1");
    return 0;
}
