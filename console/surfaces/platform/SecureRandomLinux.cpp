/*
 * Fills a buffer from getrandom, looping because one call may deliver fewer bytes than asked.
 */
#include "SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

bool fillSecureRandom (void* destination, size_t numBytes)
{
    auto* out = static_cast<uint8_t*> (destination);

    while (numBytes > 0)
    {
        const auto got = getrandom (out, numBytes, 0);

        if (got < 0)
        {
            // A signal interrupted the call before it delivered bytes, so the same request is
            // repeated.
            if (errno == EINTR)
                continue;

            return false;
        }

        out += got;
        numBytes -= (size_t)got;
    }

    return true;
}
