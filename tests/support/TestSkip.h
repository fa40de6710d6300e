#pragma once

#include <gtest/gtest.h>

// When a test may skip. A skip is for a situation the machine cannot be made
// to have (a processor feature, a sound card, realtime rights): GTEST_SKIP.
// A situation the test command always sets up (the JACK server of
// scripts/test.sh, the console's single-instance lock free) is missing only
// by a fault when the run is CI's (CI=true, which .ci/run sets): there the test
// fails with the reason instead, so a broken setup never passes as skipped.
// Outside CI (a developer's own console open, a ctest run by hand) it skips.
// The phone page's tests follow the same rule (tests/support/skip.mjs).
namespace velktest
{
// The environment variable CI is "true".
bool runsInCi();

// Another process holds the console's machine-wide single-instance lock, so a
// plain start of the real program ends at once (with 0, as JUCE's refusal does).
bool anotherConsoleRuns();

namespace skip_detail
{
inline ::testing::TestPartResult::Type outsideCiResult()
{
    return runsInCi() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* outsideCiHeading()
{
    return runsInCi() ? "not skipped: CI always sets this up, so its absence is a failure" : "";
}
} // namespace skip_detail
} // namespace velktest

// As GTEST_SKIP, for a situation CI always sets up: a failure under CI.
// Streams the reason: VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";
#define VELK_SKIP_OUTSIDE_CI()                                                                                                             \
    return GTEST_MESSAGE_ (::velktest::skip_detail::outsideCiHeading(), ::velktest::skip_detail::outsideCiResult())

// Skips outside CI (fails under it) when another console holds the
// single-instance lock; does nothing otherwise.
#define VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS()                                                                                                \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                                                          \
    if (!::velktest::anotherConsoleRuns())                                                                                                 \
        ;                                                                                                                                  \
    else                                                                                                                                   \
        VELK_SKIP_OUTSIDE_CI() << "another console runs on this machine (single-instance lock)"

// For a started real program (a ChildProcessRunner) that did not come up: JUCE
// refuses a second instance by ending it at once with 0, so only an end with
// 0 while another console holds the lock skips (outside CI). Any other end,
// or a program still running, is left to the test to fail.
#define VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE(program)                                                                                   \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                                                          \
    if ((program).isRunning() || (program).exitCode() != 0 || !::velktest::anotherConsoleRuns())                                           \
        ;                                                                                                                                  \
    else                                                                                                                                   \
        VELK_SKIP_OUTSIDE_CI() << "another console runs on this machine (single-instance lock): the program ended at once with 0"
