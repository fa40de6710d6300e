/*
 * Draws bytes with getrandom, repeating short or interrupted reads, and builds uniform integers
 * from whole 64-bit draws.
 */
#include "platform/SecureRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace SecureRandom
{
bool fill (void* buffer, size_t numBytes) noexcept
{
    auto* out = static_cast<unsigned char*> (buffer);

    while (numBytes > 0)
    {
        const auto n = ::getrandom (out, numBytes, 0);

        if (n < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        out += n;
        numBytes -= (size_t)n;
    }

    return true;
}

std::optional<uint64_t> below (uint64_t limit) noexcept
{
    // Rejection sampling: values in the incomplete top range would favour
    // the low results.
    const auto usable = UINT64_MAX - (UINT64_MAX % limit);

    // usable is a multiple of limit. For limit 10 it is 18446744073709551610, so the six highest
    // draws are thrown away and each digit stays equally likely.
    for (;;)
    {
        uint64_t value = 0;

        if (!fill (&value, sizeof (value)))
            return std::nullopt;

        if (value < usable)
            return value % limit;
    }
}
} // namespace SecureRandom
