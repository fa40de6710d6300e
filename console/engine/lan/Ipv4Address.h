#pragma once

#include <cstdint>
#include <string_view>

// IPv4 addresses typed by the user. Any thread.
namespace lan
{
// Exactly four non-empty runs of decimal digits separated by ".", each below
// 256. Leading zeros are allowed and do not change the value ("010" is 10).
// Answers the address in host order.
bool parseDottedQuad (std::string_view text, uint32_t& hostOrderAddress) noexcept;

// Unicast destinations only: not 0.x.x.x, not multicast or above, not x.x.x.255.
bool isBroadcastOrMulticast (uint32_t hostOrderAddress) noexcept;
} // namespace lan
