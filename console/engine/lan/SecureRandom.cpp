/*
 * Fills a buffer by calling getrandom until no bytes remain to draw.
 */
#include "lan/SecureRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace lan
{
bool fillSecureRandom (void* destination, size_t numBytes) noexcept
{
    auto* p = static_cast<unsigned char*> (destination);
    while (numBytes > 0)
    {
        const ssize_t got = getrandom (p, numBytes, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            // Bytes drawn before the failure stay in the buffer, which must not be used.
            return false;
        }
        p += got;
        numBytes -= (size_t)got;
    }
    return true;
}
} // namespace lan
