/*
 * Takes a head amp lease through grant, commands, expiry and take-back, with the time passed in as
 * milliseconds so that no test has to wait. A grant lasts 30000 ms, and each accepted command sets
 * the expiry to 5000 ms after itself. An expired lease still blocks writes until takeBack. The
 * generation rises by one at each grant, expiry and take-back, which lets the tests count these
 * changes.
 */
#include "headamp/HeadAmpLease.h"

#include <gtest/gtest.h>

namespace
{
// The times built from this are whole numbers that a double holds exactly, so expiries can be
// compared with EXPECT_EQ.
constexpr double t0 = 1.0e6;
}

TEST (HeadAmpLease, GrantDrawsAFreshHexCodeAndStartsA30SecondLease)
{
    HeadAmpLease lease;
    ASSERT_TRUE (lease.grant (t0));
    const auto first = lease.getGrantCode();

    EXPECT_EQ (first.length(), 32);
    EXPECT_TRUE (first.containsOnly ("0123456789abcdef"));
    EXPECT_TRUE (lease.isActive());
    EXPECT_FALSE (lease.isExpired());
    EXPECT_EQ (lease.getExpiry(), t0 + 30000);
    EXPECT_EQ (lease.getGeneration(), 1u);

    ASSERT_TRUE (lease.grant (t0));
    EXPECT_NE (lease.getGrantCode(), first);
    EXPECT_FALSE (lease.accept (first, 1, t0)) << "a new grant retires the old code";
}

TEST (HeadAmpLease, AcceptsOnlyTheGrantCodeWithRisingSerials)
{
    HeadAmpLease lease;
    EXPECT_FALSE (lease.accept ("", 1, t0)) << "nothing to accept before a grant";

    ASSERT_TRUE (lease.grant (t0));
    const auto code = lease.getGrantCode();

    EXPECT_FALSE (lease.accept ("", 1, t0));
    EXPECT_FALSE (lease.accept (code.substring (0, 31), 1, t0));
    EXPECT_FALSE (lease.accept (code + "0", 1, t0));
    // Changes just the last digit and keeps the length at 32: a code ending in a gets b, any other
    // gets a.
    EXPECT_FALSE (lease.accept (code.dropLastCharacters (1) + (code.getLastCharacter() == 'a' ? "b" : "a"), 1, t0));
    EXPECT_FALSE (lease.accept (code, 0, t0)) << "serials start above 0";

    // The first command after 10 s renews the lease to 5 s from then.
    EXPECT_TRUE (lease.accept (code, 1, t0 + 10000));
    // Renewal can shorten a lease: the grant ran to t0 + 30000, and this command at t0 + 10000
    // brings that down to t0 + 15000.
    EXPECT_EQ (lease.getExpiry(), t0 + 15000);
    EXPECT_FALSE (lease.accept (code, 1, t0 + 10001)) << "repeated serial";
    EXPECT_FALSE (lease.accept (code, -5, t0 + 10001)) << "lower serial";
    EXPECT_EQ (lease.getExpiry(), t0 + 15000) << "a refused command does not renew";
    // Serials may skip ahead, here from 1, as long as they rise; the value needs a 64-bit integer.
    EXPECT_TRUE (lease.accept (code, 9007199254740991LL, t0 + 11000));
    EXPECT_EQ (lease.getLastSerial(), 9007199254740991LL);

    // A new grant starts the serials again.
    ASSERT_TRUE (lease.grant (t0 + 12000));
    EXPECT_TRUE (lease.accept (lease.getGrantCode(), 1, t0 + 12000));
}

TEST (HeadAmpLease, ExpiryLocksWritesUntilTakeBack)
{
    HeadAmpLease lease;
    EXPECT_TRUE (lease.allowsWrite (t0)) << "no lease: this console writes";

    ASSERT_TRUE (lease.grant (t0));
    const auto code = lease.getGrantCode();
    ASSERT_TRUE (lease.accept (code, 1, t0 + 10000));

    EXPECT_FALSE (lease.allowsWrite (t0 + 10001)) << "local writes while PC 2 holds the lease";
    {
        // Marks the lease as sending until the block ends, which lets the holder's command through
        // where a local write is refused.
        HeadAmpLease::ScopedSending sending (lease);
        EXPECT_TRUE (lease.allowsWrite (t0 + 10001)) << "the holder's accepted command";
    }
    EXPECT_FALSE (lease.isSending());

    // 5 s after the last command the lease runs out, at the next write or tick.
    EXPECT_EQ (lease.getGeneration(), 1u);
    {
        HeadAmpLease::ScopedSending sending (lease);
        // The check itself expires the lease once the time reaches the expiry, so even a sending
        // holder is refused here.
        EXPECT_FALSE (lease.allowsWrite (t0 + 15000));
    }
    EXPECT_TRUE (lease.isExpired());
    EXPECT_TRUE (lease.isActive()) << "still owned by PC 2 until taken back";
    EXPECT_TRUE (lease.getGrantCode().isEmpty());
    EXPECT_EQ (lease.getGeneration(), 2u);
    EXPECT_FALSE (lease.accept (code, 2, t0 + 15001));
    EXPECT_FALSE (lease.allowsWrite (t0 + 60000));

    lease.upkeep (t0 + 60000, false);
    EXPECT_EQ (lease.getGeneration(), 2u) << "an expired lease does not expire again";

    lease.takeBack();
    EXPECT_FALSE (lease.isActive());
    EXPECT_FALSE (lease.isExpired());
    EXPECT_EQ (lease.getGeneration(), 3u);
    EXPECT_TRUE (lease.allowsWrite (t0 + 60000));
}

TEST (HeadAmpLease, TickExpiresTheLeaseWhenItIsDueOrTheRemoteServerStopped)
{
    HeadAmpLease lease;
    ASSERT_TRUE (lease.grant (t0));

    // The lease holds at 29999 ms and is due at exactly 30000.
    lease.upkeep (t0 + 29999, true);
    EXPECT_FALSE (lease.isExpired());
    lease.upkeep (t0 + 30000, true);
    EXPECT_TRUE (lease.isExpired());

    ASSERT_TRUE (lease.grant (t0));
    // With false for the server, the lease ends at once although 29999 ms remain.
    lease.upkeep (t0 + 1, false);
    EXPECT_TRUE (lease.isExpired());
    EXPECT_EQ (lease.getGeneration(), 4u) << "two grants and two expiries";
}
