// The wide kernels' bodies, written once over a lane type T of eight doubles
// (T::V, with masks T::M) and included by each instruction set's source file
// inside its target region. Each lane does exactly the operations, in the
// order, of the SSE2 code in VantorSignalPath::runControl, Log10Pair.h,
// VantorBandState::GainComputerPair, RampedBiquadSection<2> and
// VantorCascadePipeline: the same bits at any width.
// No include guard: each including file includes it once, inside its own
// anonymous namespace.

template <class T> [[gnu::always_inline]] inline typename T::V log10Lanes (typename T::V x) noexcept
{
    using V = typename T::V;
    const V one = T::set1 (1.0);

    auto m = T::mantissa (x);
    auto k = T::exponent (x);

    // Above sqrt(2), m - m/2 is exactly m/2: the halved value itself, and k + 1
    // only there (elsewhere k + 0 is k).
    const auto high = T::gt (m, T::set1 (1.4142135623730951));
    m = T::select (high, T::mul (m, T::set1 (0.5)), m);
    k = T::addWhere (high, k, one);

    const V f = T::sub (m, one);
    const V hfsq = T::mul (T::set1 (0.5), T::mul (f, f));
    const V s = T::div (f, T::add (T::set1 (2.0), f));
    const V z = T::mul (s, s);
    const V w = T::mul (z, z);

    const V t1 =
        T::mul (w, T::add (T::set1 (3.999999999940941908e-01),
                           T::mul (w, T::add (T::set1 (2.222219843214978396e-01), T::mul (w, T::set1 (1.531383769920937332e-01))))));
    const V t2 = T::mul (z, T::add (T::set1 (6.666666666666735130e-01),
                                    T::mul (w, T::add (T::set1 (2.857142874366239149e-01),
                                                       T::mul (w, T::add (T::set1 (1.818357216161805012e-01),
                                                                          T::mul (w, T::set1 (1.479819860511658591e-01))))))));
    const V r = T::add (t2, t1);

    V hi = T::sub (f, hfsq);
    hi = T::andBits (hi, 0xffffffff00000000ULL);
    const V lo = T::add (T::sub (T::sub (f, hi), hfsq), T::mul (s, T::add (hfsq, r)));

    V valueHi = T::mul (hi, T::set1 (4.34294481878168880939e-01));
    const V y2 = T::mul (k, T::set1 (3.01029995663611771306e-01));
    V valueLo =
        T::add (T::add (T::mul (k, T::set1 (3.69423907715893078616e-13)), T::mul (T::add (lo, hi), T::set1 (2.50829467116452752298e-11))),
                T::mul (lo, T::set1 (4.34294481878168880939e-01)));
    const V sum = T::add (y2, valueHi);
    valueLo = T::add (valueLo, T::add (T::sub (y2, sum), valueHi));
    valueHi = sum;
    return T::add (valueLo, valueHi);
}

// The gain computers of eight packed lanes (lane l of band (offset + l) % 6)
// for their envelopes: the logarithm only between the two shortcuts. Lanes
// that cannot move come out 0 whatever their other steps give, so the
// block's shapes (only cuts, only boosts, knees everywhere or nowhere among
// the bands that can move) leave out the selections that cannot matter.
template <class T>
[[gnu::always_inline]] inline typename T::V gainChanges (const VantorWideKernels::BlockLanes& bl, int offset,
                                                         typename T::V envelope) noexcept
{
    using V = typename T::V;
    using M = typename T::M;
    const auto& p = bl.packed;
    const V zero = T::set1 (0.0);

    const M moving = T::gt (envelope, T::load (p.silentBelow + offset));
    if (!T::any (moving))
        return zero;

    const V range = T::load (p.range + offset);
    const M saturated = T::ge (envelope, T::load (p.saturatedAbove + offset));
    if (!T::any (T::butNot (moving, saturated)))
        return T::keep (moving, range);

    const V halfKnee = T::load (p.halfKnee + offset);
    const V over = T::sub (T::mul (T::set1 (20.0), log10Lanes<T> (T::max (T::set1 (1e-9), envelope))), T::load (p.threshold + offset));
    // over where above 0, else +0 (a NaN too): the maximum's second operand
    // wherever the comparison fails.
    const V above = T::max (over, zero);
    V w = above;
    if (!bl.noKnees)
    {
        const V t = T::add (over, halfKnee);
        const M within = T::both (T::lt (T::load (p.negativeHalfKnee + offset), over), T::lt (over, halfKnee));
        const M inKnee = bl.kneesEverywhere ? within : T::both (T::mask (T::load (p.kneeOn + offset)), within);
        // The knee's division only where a lane is in a knee.
        if (T::any (inKnee))
            w = T::select (inKnee, T::div (T::mul (t, t), T::load (p.twoKnee + offset)), above);
    }
    const V limited = T::min (T::load (p.absRange + offset), T::mul (T::load (p.slope + offset), w));
    const V signedChange = bl.cutsOnly     ? T::negate (limited)
                           : bl.boostsOnly ? limited
                                           : T::select (T::mask (T::load (p.cuts + offset)), T::negate (limited),
                                                        T::keep (T::mask (T::load (p.boosts + offset)), limited));
    return T::keep (moving, T::select (saturated, range, signedChange));
}

// The band recurrences' running values, in registers for a run. The
// detector lanes hold band b's channel c at lane 2b + c; here band b sits in
// lane b (six bands, two idle lanes) with one register per channel, so both
// channels share one copy of the coefficients and their glide (the lanes of
// a section's two channels always hold the same ones) and the linked level
// needs no shuffle.
template <class T> struct BandLanes
{
    using V = typename T::V;
    static constexpr int numChannels = 2;

    V k[5], step[5], target[5], remaining;
    V s1[numChannels], s2[numChannels];
    V held, holdRemaining, envelope, changeDb, onMix;
    bool ramping; // some detector glides: else k, step, target and remaining stay as they are

    // Lanes 2b (channel 0) or 2b + 1 (channel 1) of sixteen detector lanes, band b in lane b.
    static V channel (const double* lanes, int c) noexcept
    {
        const V low = T::load (lanes), high = T::load (lanes + 8);
        return c == 0 ? T::evens (low, high) : T::odds (low, high);
    }

    // Back to sixteen detector lanes: channel 0 to the even lanes, channel 1 to the odd ones.
    static void storeChannels (double* lanes, V channel0, V channel1) noexcept
    {
        T::store (lanes, T::interleaveLow (channel0, channel1));
        T::store (lanes + 8, T::interleaveHigh (channel0, channel1));
    }

    void load (const VantorWideKernels::BandRun& run) noexcept
    {
        const auto& det = *run.detectors;
        ramping = det.ramping;
        for (int i = 0; i < 5; ++i)
            k[i] = channel (det.k[i], 0);
        if (ramping)
        {
            for (int i = 0; i < 5; ++i)
            {
                step[i] = channel (det.step[i], 0);
                target[i] = channel (det.target[i], 0);
            }
            remaining = channel (det.remaining, 0);
        }
        for (int c = 0; c < numChannels; ++c)
        {
            s1[c] = channel (det.s1, c);
            s2[c] = channel (det.s2, c);
        }

        const auto& st = *run.state;
        held = T::load (st.held);
        holdRemaining = T::load (st.remaining);
        envelope = T::load (st.envelope);
        changeDb = T::load (st.changeDb);
        onMix = T::load (st.onMix);
    }

    void store (const VantorWideKernels::BandRun& run) const noexcept
    {
        auto& det = *run.detectors;
        storeChannels (det.s1, s1[0], s1[1]);
        storeChannels (det.s2, s2[0], s2[1]);
        if (ramping)
        {
            for (int i = 0; i < 5; ++i)
                storeChannels (det.k[i], k[i], k[i]);
            storeChannels (det.remaining, remaining, remaining);
            det.ramping = T::any (T::gt (remaining, T::set1 (0.0)));
        }

        auto& st = *run.state;
        T::store (st.held, held);
        T::store (st.remaining, holdRemaining);
        T::store (st.envelope, envelope);
        T::store (st.changeDb, changeDb);
        T::store (st.onMix, onMix);
    }

    // Every detector state finite: no output went infinite or NaN in the run
    // (add, sub and mul never make a non-finite value finite again, so a
    // blown-up section's state stays non-finite to the run's end).
    bool finite() const noexcept
    {
        const V zero = T::set1 (0.0);
        return T::allOf (T::eq (T::sub (s1[0], s1[0]), zero)) && T::allOf (T::eq (T::sub (s1[1], s1[1]), zero)) &&
               T::allOf (T::eq (T::sub (s2[0], s2[0]), zero)) && T::allOf (T::eq (T::sub (s2[1], s2[1]), zero));
    }
};

// Samples [begin, end) of the band recurrences. checked: each detector output
// is checked and a non-finite one gives silence and a fresh state, as the
// SSE2 section does; unchecked, the caller checks the states after the run.
// gainIdle: no band can change its gain and every change sits at 0, so both
// stay. mixesSettled: every on mix stays as it is and the pipeline reads its
// columns as they are. With run.pointChanges, the changes as they stand
// before each design point of the run are noted there.
template <class T, bool checked>
[[gnu::always_inline]] inline void bandSamples (const VantorWideKernels::BandRun& run, BandLanes<T>& st, int begin, int end, bool gainIdle,
                                                bool mixesSettled) noexcept
{
    using V = typename T::V;
    using M = typename T::M;
    constexpr int numChannels = BandLanes<T>::numChannels;

    const auto& bl = *run.block;
    const M external = T::mask (BandLanes<T>::channel (bl.external, 0));

    const V holdLength = T::load (run.state->holdLength), attack = T::load (bl.attack), release = T::load (bl.release);
    const V heldAttack = T::sub (T::set1 (1.0), attack), heldRelease = T::sub (T::set1 (1.0), release); // 1 - a
    const V onTarget = T::load (bl.onTarget);

    const V zero = T::set1 (0.0), one = T::set1 (1.0), nearPeak = T::set1 (0.999999);
    const V K = T::set1 (run.K), Cdyn = T::set1 (run.Cdyn);

    alignas (64) double detected[numChannels][VantorWideKernels::numLanes];

    // The peak test's product of the held level, kept beside it: the held
    // level's recurrence does not wait for a multiplication.
    V nearHeld = T::mul (nearPeak, st.held);
    alignas (64) double mixes[VantorWideKernels::numLanes];

    // Sample n's recurrences; answers its envelopes.
    const auto step = [&] (int n) __attribute__ ((always_inline))
    {
        if (st.ramping)
        {
            const auto active = T::gt (st.remaining, zero);
            st.remaining = T::sub (st.remaining, T::keep (active, one));
            const auto done = T::both (active, T::eq (st.remaining, zero));
            for (int i = 0; i < 5; ++i)
                st.k[i] = T::select (done, st.target[i], T::select (active, T::add (st.k[i], st.step[i]), st.k[i]));
        }

        const auto& k = st.k;
        V d[numChannels];
        for (int c = 0; c < numChannels; ++c)
        {
            const V dryIn = T::set1 (run.dry[n][(size_t)c]);
            const V x = bl.anyExternal ? T::select (external, T::set1 (run.side[n][(size_t)c]), dryIn) : dryIn;
            const V y = T::add (T::mul (k[0], x), st.s1[c]);
            const V n1 = T::add (T::sub (T::mul (k[1], x), T::mul (k[3], y)), st.s2[c]);
            const V n2 = T::sub (T::mul (k[2], x), T::mul (k[4], y));

            if constexpr (checked)
            {
                const M finite = T::eq (T::sub (y, y), zero);
                st.s1[c] = T::keep (finite, n1);
                st.s2[c] = T::keep (finite, n2);
                d[c] = T::keep (finite, y);
            }
            else
            {
                st.s1[c] = n1;
                st.s2[c] = n2;
                d[c] = y;
            }
        }

        if (run.anySolo)
        {
            for (int c = 0; c < numChannels; ++c)
                T::store (detected[c], d[c]);
            auto sum = _mm_setzero_pd();
            for (int b = 0; b < VantorWideKernels::numBands; ++b)
                if (run.solo[b])
                    sum = _mm_add_pd (sum, _mm_set_pd (detected[1][b], detected[0][b]));
            _mm_storeu_pd (run.soloSum[n].data(), sum);
        }

        // Linked level, peak hold, then attack or release.
        // (A mono bus: channel 0 alone.)
        const V level = run.stereo ? T::max (T::abs (d[0]), T::abs (d[1])) : T::abs (d[0]);
        const M peak = T::ge (level, nearHeld);
        const M expired = T::le (st.holdRemaining, zero);
        const M take = T::either (peak, expired);
        st.held = T::select (take, level, st.held);
        nearHeld = T::select (take, T::mul (nearPeak, level), nearHeld);
        // (The count less 1 unless expired: the count itself where it is, as x - 0 is x.)
        st.holdRemaining = T::select (peak, holdLength, T::select (expired, st.holdRemaining, T::sub (st.holdRemaining, one)));

        // Both the attack's and the release's step, then the one that
        // applies: the envelope's recurrence does not wait for the comparison.
        const V attacked = T::add (T::mul (heldAttack, st.held), T::mul (attack, st.envelope));
        const V released = T::add (T::mul (heldRelease, st.held), T::mul (release, st.envelope));
        st.envelope = T::select (T::gt (st.held, st.envelope), attacked, released);

        if (!mixesSettled)
        {
            st.onMix = T::add (st.onMix, T::mul (T::sub (onTarget, st.onMix), K));
            T::store (mixes, st.onMix);
            for (int b = 0; b < VantorWideKernels::numBands; ++b)
                run.bandOnMix[b][n * run.mixStride] = mixes[b];
        }
        return st.envelope;
    };

    // Design points from run.firstPoint on, one every 16 samples.
    int nextPoint = run.pointChanges != nullptr ? run.firstPoint : end;
    double* noted = run.pointChanges;
    const auto note = [&] (int n) __attribute__ ((always_inline))
    {
        if (n != nextPoint)
            return;
        T::store (noted, st.changeDb);
        noted += VantorWideKernels::numLanes;
        nextPoint += 16;
    };

    if (gainIdle)
    {
        for (int n = begin; n < end; ++n)
        {
            note (n);
            step (n);
        }
        return;
    }

    // Four samples' envelopes of the six bands fill three registers (lanes
    // 6 and 7 hold no band), so a quarter of the logarithms drop out. The
    // gain computers of each group of four run a group behind the
    // recurrences, interleaved with them: the logarithms' long chains
    // overlap the detectors' in the CPU instead of following them.
    V packed[3];
    int pending = 0, pendingFrom = begin; // the group whose gain computers are due
    const auto changesOf = [&] () __attribute__ ((always_inline))
    {
        V e[4];
        T::unpackSix (packed, e);
        for (int i = 0; i < 4 && i < pending; ++i)
        {
            note (pendingFrom + i);
            st.changeDb = T::add (st.changeDb, T::mul (T::sub (e[i], st.changeDb), Cdyn));
        }
    };

    for (int from = begin; from < end; from += 4)
    {
        V e[4];
        if (from + 4 <= end)
        {
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
            {
                e[i] = step (from + i);
                if (i < 3 && pending > 0)
                    packed[i] = gainChanges<T> (bl, 8 * i, packed[i]);
            }
        }
        else
        {
            for (int i = 0; i < 4; ++i)
                e[i] = from + i < end ? step (from + i) : zero;
            if (pending > 0)
            {
#pragma GCC unroll 3
                for (int r = 0; r < 3; ++r)
                    packed[r] = gainChanges<T> (bl, 8 * r, packed[r]);
            }
        }
        if (pending > 0)
            changesOf();
        T::packSix (e, packed);
        pending = std::min (4, end - from);
        pendingFrom = from;
    }

    if (pending == 0)
        return;
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r)
        packed[r] = gainChanges<T> (bl, 8 * r, packed[r]);
    changesOf();
}

template <class T> void runBands (const VantorWideKernels::BandRun& run, int begin, int end) noexcept
{
    BandLanes<T> st;
    st.load (run);

    // A change of exactly 0 (never -0: the smoothing cannot make one) moving
    // toward 0 stays 0; a band that cannot move has an infinite threshold.
    const auto inf = T::set1 (std::numeric_limits<double>::infinity());
    const bool gainIdle = !T::any (T::lt (T::load (run.block->packed.silentBelow), inf)) && T::allOf (T::eq (st.changeDb, T::set1 (0.0)));

    bandSamples<T, false> (run, st, begin, end, gainIdle, run.mixesSettled);

    // Rare: some detector blew up. Again from the run's start, checking each sample.
    if (!st.finite())
    {
        st.load (run);
        bandSamples<T, true> (run, st, begin, end, gainIdle, run.mixesSettled);
    }

    st.store (run);
}

// A section's glide, one sample, on the lanes where active.
template <class T>
[[gnu::always_inline]] inline void glide (typename T::V (&k)[5], typename T::V& remaining, typename T::M active,
                                          const typename T::V (&step)[5], const typename T::V (&target)[5]) noexcept
{
    remaining = T::sub (remaining, T::keep (active, T::set1 (1.0)));
    const auto done = T::both (active, T::eq (remaining, T::set1 (0.0)));
    for (int i = 0; i < 5; ++i)
        k[i] = T::select (done, target[i], T::select (active, T::add (k[i], step[i]), k[i]));
}

// VantorCascadePipeline::crossfade on each lane: from + (to - from) x mix,
// or to where the mix is exactly 1 and from where it is exactly 0 (fades:
// the lanes whose mix is neither). The sum is the last operation, so the
// sides' choice stays off the path from the filtered value.
template <class T>
[[gnu::always_inline]] inline typename T::V crossfadeLanes (typename T::M fades, typename T::M mixZero, typename T::V from,
                                                            typename T::V to, typename T::V mix) noexcept
{
    return T::addWhere (fades, T::select (mixZero, from, to), from, T::mul (T::sub (to, from), mix));
}

// The pipeline's running values and its chunk's constants, kept in
// registers across the steps. The coefficients in use live here between
// target changes (the lanes' copy is brought up to date around each one).
// Groups before carryFrom hold no stage that starts a carry, so their carried
// values stay 0 and are left out of the steps.
template <class T, int numGroups, int carryFrom> struct CascadeState
{
    using V = typename T::V;
    using M = typename T::M;

    V s1[numGroups], s2[numGroups], value[numGroups], carried[numGroups];
    V k[numGroups][5];
    M fromInput[numGroups], fromDry[numGroups], startsCarry[numGroups];
    V mix[numGroups];                          // a steady group's mixes, and where they are exactly 1 or 0
    M mixFades[numGroups], mixZero[numGroups]; // neither 1 nor 0; exactly 0
    int rampSteps[numGroups];
    // Between the fill and the drain, each lane's glide count as the step
    // where it runs out (the step index plus the count), so a step's glide
    // needs no count carried from the step before.
    V due[numGroups];
    M moving[numGroups]; // the lanes whose count is above 0
    bool plain[numGroups];  // all mixes exactly 1 for the chunk: the filtered value as it is
    bool steady[numGroups]; // every mix the same through the chunk
};

// Per step, bit g: some lane of group g may take its target there (its glide
// count runs out). Apart from the state, which must stay free of arrays
// indexed at run time to stay in registers.
using FinishingSteps = std::uint8_t[VantorWideKernels::CascadeRun::maxSteps + RampedBiquadSection<2>::rampLength];

// One step i of the pipeline: stage k works on sample i - k. partial: the
// pipeline fills or drains, and only stages with a sample in range work.
// checked: a non-finite y silences its section and restarts it, as
// RampedBiquadSection<2> does; unchecked, a non-finite y leaves its section's
// state non-finite to the end of the chunk (add, sub and mul keep inf and NaN),
// where the caller sees it and runs the chunk again checked.
// gliding: some group may still glide (else no group does, and the step
// leaves the glides out).
template <class T, int numGroups, int carryFrom, bool partial, bool checked, bool gliding = true>
[[gnu::always_inline]] inline void cascadeStep (const VantorWideKernels::CascadeRun& r, CascadeState<T, numGroups, carryFrom>& st,
                                                const FinishingSteps& finishing, int i) noexcept
{
    using V = typename T::V;
    using M = typename T::M;
    auto& lanes = *r.sections;
    const V zero = T::set1 (0.0);
    const V one = T::set1 (1.0);

    // Each stage takes what its predecessor made in the previous step.
    V in[numGroups], carriedIn[numGroups];
    const V dryIn = T::frame (r.dry[std::min (i, r.numSamples - 1)]);
#pragma GCC unroll 4
    for (int g = 0; g < numGroups; ++g)
    {
        in[g] = T::shiftIn (st.value[g], g > 0 ? st.value[g - 1] : dryIn);
        carriedIn[g] = g < carryFrom ? zero : T::shiftIn (st.carried[g], g > carryFrom ? st.carried[g - 1] : zero);
    }

    const double* const mixRow = r.mixes + i * r.mixStride;

#pragma GCC unroll 4
    for (int g = 0; g < numGroups; ++g)
    {
        const int l = 8 * g;

        M active = T::all();
        if constexpr (partial)
        {
            // Stage of each lane: 4g + lane / 2; it works while 0 <= i - stage < numSamples.
            const V stage = T::stagesOf (g);
            active = T::both (T::le (stage, T::set1 ((double)i)), T::gt (stage, T::set1 ((double)(i - r.numSamples))));
        }

        auto& k = st.k[g];
        if (gliding && st.rampSteps[g] > 0)
        {
            --st.rampSteps[g];
            if constexpr (partial)
            {
                V step[5], target[5];
                for (int c = 0; c < 5; ++c)
                {
                    step[c] = T::load (&lanes.step[c][l]);
                    target[c] = T::load (&lanes.target[c][l]);
                }
                V remaining = T::load (&lanes.remaining[l]);
                glide<T> (k, remaining, T::both (active, T::gt (remaining, zero)), step, target);
                T::store (&lanes.remaining[l], remaining);
            }
            else
            {
                // glide with the count due - i: a lane moves while it is
                // above 0 and takes its target where it goes from 1 to 0,
                // in the steps noted; elsewhere each moving lane adds its step.
                if ((finishing[i] >> g & 1u) != 0)
                {
                    const M done = T::eq (st.due[g], T::set1 ((double)(i + 1)));
                    const M moving = T::butNot (st.moving[g], done);
                    for (int c = 0; c < 5; ++c)
                        k[c] = T::select (done, T::load (&lanes.target[c][l]), T::addWhere (moving, k[c], k[c], T::load (&lanes.step[c][l])));
                    st.moving[g] = moving;
                }
                else
                {
                    for (int c = 0; c < 5; ++c)
                        k[c] = T::addWhere (st.moving[g], k[c], k[c], T::load (&lanes.step[c][l]));
                }
            }
        }

        const V x = in[g];
        const V y = T::add (T::mul (k[0], x), st.s1[g]);
        const V n1 = T::add (T::sub (T::mul (k[1], x), T::mul (k[3], y)), st.s2[g]);
        const V n2 = T::sub (T::mul (k[2], x), T::mul (k[4], y));
        V filtered = y;

        if constexpr (checked)
        {
            const M finite = T::eq (T::sub (y, y), zero);
            if (!partial && __builtin_expect (T::allOf (finite), 1))
            {
                st.s1[g] = n1;
                st.s2[g] = n2;
            }
            else
            {
                st.s1[g] = T::select (active, T::keep (finite, n1), st.s1[g]);
                st.s2[g] = T::select (active, T::keep (finite, n2), st.s2[g]);
                filtered = T::keep (finite, y);
            }
        }
        else if constexpr (partial)
        {
            st.s1[g] = T::select (active, n1, st.s1[g]);
            st.s2[g] = T::select (active, n2, st.s2[g]);
        }
        else
        {
            st.s1[g] = n1;
            st.s2[g] = n2;
        }

        // Crossfaded from the input, the dry input or the carried value; a
        // stage without a crossfade has a mix of exactly 1 and a settled mix
        // of exactly 1 or 0 takes one side as it is.
        if (g >= carryFrom)
            st.carried[g] = T::select (st.startsCarry[g], x, carriedIn[g]);
        if (st.plain[g])
        {
            st.value[g] = filtered;
            continue;
        }

        V from = T::select (st.fromInput[g], x, st.carried[g]);
        if (r.dryStage >= 4 * g && r.dryStage < 4 * g + 4)
        {
            const int n = std::clamp (i - r.dryStage, 0, r.numSamples - 1);
            from = T::select (st.fromDry[g], T::frame (r.dry[n]), from);
        }

        if (st.steady[g])
        {
            st.value[g] = crossfadeLanes<T> (st.mixFades[g], st.mixZero[g], from, filtered, st.mix[g]);
            continue;
        }

        const V mix = T::mixRow (mixRow + 4 * g);
        const M mixZero = T::eq (mix, zero);
        st.value[g] = crossfadeLanes<T> (T::butNot (T::butNot (T::all(), T::eq (mix, one)), mixZero), mixZero, from, filtered, mix);
    }
}

// VantorSectionLanes::setTarget on stage k's lanes (m, in group g) with the
// coefficients in use in registers: the same arithmetic, lane by lane.
// Answers whether a glide started.
template <class T>
[[gnu::always_inline]] inline bool takeCascadeTarget (VantorSectionLanes& lanes, typename T::V (&k)[5], int g, int stage, typename T::M m,
                                                      const BiquadCoefficients& next) noexcept
{
    const int l = 2 * stage, first = 8 * g;
    const double t[5] = {next.b0, next.b1, next.b2, next.a1, next.a2};
    if (!lanes.initialised[stage])
    {
        for (int c = 0; c < 5; ++c)
        {
            k[c] = T::select (m, T::set1 (t[c]), k[c]);
            lanes.target[c][l] = lanes.target[c][l + 1] = t[c];
        }
        lanes.initialised[stage] = true;
        return false;
    }

    if (BiquadCoefficients{lanes.target[0][l], lanes.target[1][l], lanes.target[2][l], lanes.target[3][l], lanes.target[4][l]} == next)
        return false;

    const auto rampLength = T::set1 ((double)RampedBiquadSection<2>::rampLength);
    for (int c = 0; c < 5; ++c)
    {
        const auto step = T::div (T::sub (T::set1 (t[c]), k[c]), rampLength);
        T::store (&lanes.step[c][first], T::select (m, step, T::load (&lanes.step[c][first])));
        lanes.target[c][l] = lanes.target[c][l + 1] = t[c];
    }
    T::store (&lanes.remaining[first], T::select (m, rampLength, T::load (&lanes.remaining[first])));
    lanes.ramping = true;
    return true;
}

static_assert (sizeof (BiquadCoefficients) == 5 * sizeof (double), "T::coefficients reads a section's five doubles at once");

// One run of the chunk; unchecked, answers whether every section's state
// ended finite (else the chunk must run again checked from its start).
template <class T, int numGroups, int carryFrom, bool checked>
bool runCascadeSteps (const VantorWideKernels::CascadeRun& r) noexcept
{
    using V = typename T::V;
    auto& lanes = *r.sections;
    const int last = r.numStages - 1;
    constexpr int lastGroup = numGroups - 1; // (numStages + 3) / 4 groups
    const int numSteps = r.numSamples + last;

    CascadeState<T, numGroups, carryFrom> st;
    for (int g = 0; g < numGroups; ++g)
    {
        st.s1[g] = T::load (&lanes.s1[8 * g]);
        st.s2[g] = T::load (&lanes.s2[8 * g]);
        for (int c = 0; c < 5; ++c)
            st.k[g][c] = T::load (&lanes.k[c][8 * g]);
        st.value[g] = st.carried[g] = T::set1 (0.0);
        st.fromInput[g] = T::mask (T::load (r.fromInput + 8 * g));
        st.fromDry[g] = T::mask (T::load (r.fromDry + 8 * g));
        st.startsCarry[g] = T::mask (T::load (r.startsCarry + 8 * g));
        // Long enough for a glide carried in to end on a stage that starts late.
        st.rampSteps[g] = lanes.ramping ? 2 * VantorSectionLanes::maxSections + 16 : 0;
        st.plain[g] = (r.plainGroups >> g & 1u) != 0;
        st.steady[g] = (r.steadyMixGroups >> g & 1u) != 0;
        st.mix[g] = T::mixRow (r.steadyMixes + 4 * g);
        st.mixZero[g] = T::eq (st.mix[g], T::set1 (0.0));
        st.mixFades[g] = T::butNot (T::butNot (T::all(), T::eq (st.mix[g], T::set1 (1.0))), st.mixZero[g]);
        st.due[g] = T::set1 (0.0); // (set where the steady steps begin)
        st.moving[g] = T::gt (st.due[g], st.due[g]);
    }

    // The steps where a stage takes a target that differs from the one
    // before it (or its first): only there can setTarget change anything.
    // Each such step notes its stages, each design point its sample.
    constexpr int maxSteps = VantorWideKernels::CascadeRun::maxSteps;
    std::uint64_t events[maxSteps / 64] = {};
    std::uint16_t eventStages[maxSteps];
    FinishingSteps finishing = {}; // (a spare mark only costs its step a check)
    std::int8_t pointAt[maxSteps];
    for (int p = 0; p < r.numDesignPoints; ++p)
        pointAt[r.designPoints[p]] = (std::int8_t)p;
    const auto markEvent = [&] (int k, int p)
    {
        const int step = r.designPoints[p] + k;
        const auto bit = std::uint64_t{1} << (step & 63);
        if ((events[step >> 6] & bit) == 0)
            eventStages[step] = 0;
        events[step >> 6] |= bit;
        eventStages[step] |= (std::uint16_t)(1u << k);
    };
    for (int k = 0; k < r.numStages && r.numDesignPoints > 0; ++k)
    {
        const int l = 2 * k;
        const BiquadCoefficients* const targets = r.targets + k * r.targetStride;
        const BiquadCoefficients held{lanes.target[0][l], lanes.target[1][l], lanes.target[2][l], lanes.target[3][l], lanes.target[4][l]};
        if (!lanes.initialised[k] || !(targets[0] == held))
            markEvent (k, 0);
        // The later points against the one before, five coefficients at once
        // (the same == on each: a NaN differs, -0 equals 0).
        auto previous = T::coefficients (targets[0]);
        for (int p = 1; p < r.numDesignPoints; ++p)
        {
            const auto next = T::coefficients (targets[p]);
            if (!T::allOf (T::eq (next, previous)))
                markEvent (k, p);
            previous = next;
        }
    }

    // New targets reach a stage just before it works on their sample; the
    // glides start from the coefficients in use, in registers. The state is
    // only ever indexed by constants, so it can stay in registers.
    const auto takeTargets = [&] (int i) __attribute__ ((always_inline))
    {
        const unsigned stages = eventStages[i];
#pragma GCC unroll 4
        for (int g = 0; g < numGroups; ++g)
        {
            for (unsigned inGroup = stages >> (4 * g) & 15u; inGroup != 0; inGroup &= inGroup - 1)
            {
                const int k = 4 * g + std::countr_zero (inGroup);
                const auto& next = r.targets[k * r.targetStride + pointAt[i - k]];
                const auto m = T::eq (T::stagesOf (g), T::set1 ((double)k));
                if (takeCascadeTarget<T> (lanes, st.k[g], g, k, m, next))
                {
                    st.rampSteps[g] = std::max (st.rampSteps[g], RampedBiquadSection<2>::rampLength);
                    st.due[g] = T::select (m, T::set1 ((double)(i + RampedBiquadSection<2>::rampLength)), st.due[g]);
                    st.moving[g] = T::either (st.moving[g], m);
                    finishing[i + RampedBiquadSection<2>::rampLength - 1] |= (std::uint8_t)(1u << g);
                }
            }
        }
    };

    const auto eventAt = [&events] (int i) { return (events[i >> 6] >> (i & 63) & 1u) != 0; };

    // The first step from i on (before end) where a target arrives, or end.
    const auto nextEvent = [&events] (int i, int end)
    {
        for (int w = i >> 6; w << 6 < end; ++w)
        {
            const auto bits = w == i >> 6 ? events[w] & ~std::uint64_t{0} << (i & 63) : events[w];
            if (bits != 0)
                return std::min (end, (w << 6) + std::countr_zero (bits));
        }
        return end;
    };

    const int steadyFrom = last, steadyTo = std::max (last, r.numSamples);

    for (int i = 0; i < std::min (steadyFrom, numSteps); ++i)
    {
        if (eventAt (i))
            takeTargets (i);
        cascadeStep<T, numGroups, carryFrom, true, checked, true> (r, st, finishing, i);
        if (i >= last)
            T::storeStage (r.out[i - last].data(), st.value[lastGroup], last % 4);
    }

    // The steady steps: while a group glides, one by one, taking targets as
    // they come; else in stretches up to the next step that takes targets,
    // without glides, so the stretches hold nothing but the steps.
    const auto glidesLeft = [&st] () __attribute__ ((always_inline))
    {
        int steps = 0;
        for (int g = 0; g < numGroups; ++g)
            steps = std::max (steps, st.rampSteps[g]);
        return steps;
    };
    for (int g = 0; g < numGroups; ++g)
    {
        const V remaining = T::load (&lanes.remaining[8 * g]);
        st.due[g] = T::add (remaining, T::set1 ((double)steadyFrom));
        st.moving[g] = T::gt (remaining, T::set1 (0.0));
        if (!T::any (st.moving[g]))
            continue;
        alignas (64) double counts[8];
        T::store (counts, remaining);
        for (const double count : counts)
            if (count >= 1.0 && count <= (double)maxSteps)
                finishing[steadyFrom + (int)count - 1] |= (std::uint8_t)(1u << g);
    }
    for (int i = steadyFrom; i < steadyTo;)
    {
        if (eventAt (i))
            takeTargets (i);
        if (glidesLeft() > 0)
        {
            cascadeStep<T, numGroups, carryFrom, false, checked, true> (r, st, finishing, i);
            T::storeStage (r.out[i - last].data(), st.value[lastGroup], last % 4);
            ++i;
            continue;
        }
        for (const int stretchEnd = nextEvent (i + 1, steadyTo); i < stretchEnd; ++i)
        {
            cascadeStep<T, numGroups, carryFrom, false, checked, false> (r, st, finishing, i);
            T::storeStage (r.out[i - last].data(), st.value[lastGroup], last % 4);
        }
    }

    for (int g = 0; g < numGroups; ++g)
    {
        const V end = T::set1 ((double)steadyTo);
        T::store (&lanes.remaining[8 * g], T::keep (T::gt (st.due[g], end), T::sub (st.due[g], end)));
    }

    for (int i = std::max (steadyFrom, steadyTo); i < numSteps; ++i)
    {
        if (eventAt (i))
            takeTargets (i);
        cascadeStep<T, numGroups, carryFrom, true, checked, true> (r, st, finishing, i);
        T::storeStage (r.out[i - last].data(), st.value[lastGroup], last % 4);
    }

    bool finite = true;
    for (int g = 0; g < numGroups; ++g)
    {
        T::store (&lanes.s1[8 * g], st.s1[g]);
        T::store (&lanes.s2[8 * g], st.s2[g]);
        for (int c = 0; c < 5; ++c)
            T::store (&lanes.k[c][8 * g], st.k[g][c]);
        const V zero = T::set1 (0.0);
        finite = finite && T::allOf (T::eq (T::sub (st.s1[g], st.s1[g]), zero)) && T::allOf (T::eq (T::sub (st.s2[g], st.s2[g]), zero));
    }
    return finite;
}

// The group of the first stage that starts a carry (numGroups if none).
inline int firstCarryGroup (const VantorWideKernels::CascadeRun& r, int numGroups) noexcept
{
    for (int l = 0; l < 8 * numGroups; ++l)
        if (std::bit_cast<std::uint64_t> (r.startsCarry[l]) != 0)
            return l / 8;
    return numGroups;
}

template <class T, int numGroups> void runCascade (const VantorWideKernels::CascadeRun& r) noexcept
{
    // The rare checked run takes every group's carried values.
    if (r.checkEveryStep)
    {
        runCascadeSteps<T, numGroups, 0, true> (r);
        return;
    }

    // The signal path's low-pass cascade starts its carry in group 1 or 2.
    bool finite = true;
    const int carryFrom = std::min (firstCarryGroup (r, numGroups), 2);
    if (numGroups > 2 && carryFrom == 2)
        finite = runCascadeSteps<T, numGroups, std::min (2, numGroups - 1), false> (r);
    else if (numGroups > 1 && carryFrom >= 1)
        finite = runCascadeSteps<T, numGroups, std::min (1, numGroups - 1), false> (r);
    else
        finite = runCascadeSteps<T, numGroups, 0, false> (r);

    if (!finite && r.leftNonFinite != nullptr)
        *r.leftNonFinite = true;
}

template <class T> void runCascadeGroups (const VantorWideKernels::CascadeRun& r) noexcept
{
    switch ((r.numStages + 3) / 4)
    {
    case 1:
        return runCascade<T, 1> (r);
    case 2:
        return runCascade<T, 2> (r);
    case 3:
        return runCascade<T, 3> (r);
    default:
        return runCascade<T, 4> (r);
    }
}
