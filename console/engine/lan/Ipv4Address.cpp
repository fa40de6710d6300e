/*
 * Turns dotted IPv4 text into a 32-bit number with the first part in the top byte, and tells which
 * addresses cannot be unicast destinations.
 */
#include "lan/Ipv4Address.h"

namespace lan
{
bool parseDottedQuad (std::string_view text, uint32_t& hostOrderAddress) noexcept
{
    uint32_t result = 0;
    int parts = 0;
    size_t i = 0;

    for (;;)
    {
        uint32_t value = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        {
            value = value * 10 + (uint32_t)(text[i] - '0');
            // Tested after every digit, so value cannot pass 2559 and a long run of digits cannot
            // overflow.
            if (value > 255)
                return false;
            ++digits;
            ++i;
        }
        if (digits == 0)
            return false;

        result = (result << 8) | value;
        ++parts;

        if (i == text.size())
            break;
        if (text[i] != '.' || parts == 4)
            return false;
        ++i;
    }

    if (parts != 4)
        return false;
    // Written only on success.
    hostOrderAddress = result;
    return true;
}

bool isBroadcastOrMulticast (uint32_t a) noexcept
{
    const uint32_t first = a >> 24;
    return first == 0 || first >= 224 || (a & 0xffu) == 255;
}
} // namespace lan
