// The rule of TestSkip.h for the phone page's tests: a situation the test
// command always sets up (the JACK server of scripts/test.sh, a console that
// publishes its state to phones) is missing only by a fault when the run is
// CI's (CI=true, which .ci/run sets): there the test fails with the reason;
// elsewhere it skips.
export const runsInCi = process.env.CI === 'true';

// Skips the test outside CI and answers true, for the test to return; under
// CI throws the reason, failing the test.
export function skipOutsideCi(t, reason) {
  if (runsInCi) throw new Error(`not skipped: CI always sets this up, so its absence is a failure: ${reason}`);
  t.skip(reason);
  return true;
}
