/*
 * Tests of BandControl, the per-band decision step that picks an engine kind and fills a
 * BandControlRecord. The static helpers candidateKind, foldRange and fftOrder are checked against
 * tables. Rig checks update over time: each call moves a TickContext clock forward and then
 * updates one control into one record. Later cases depend on state that update keeps between
 * calls, such as automation runs, the LFO depth guard, LFO phase and the exclusion of a dragged or
 * automated band from the kernel. So a case that builds on earlier ticks must reuse its Rig rather
 * than start a new one.
 */
#include "control/BandControl.h"
#include "params/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace varneq;

namespace
{
// Short names for the shared shape and fold mode numbers, as the cases below read best.
constexpr int Bell = params::bell, Ripple = params::ripple, LowShelf = params::lowShelf, Tilt = params::tilt,
              Brownian = params::brownian, Runaway = params::runawayRes, LowCut = params::lowCut,
              HighCut = params::highCut, Notch = params::notch;
constexpr int Time = params::foldTime, FreqShift = params::foldFreqShift, Shep = params::foldShep,
              Fft = params::foldFft, Transient = params::foldTransient;

// Baseline every case starts from: a used, switched-on band with smooth fold off and every other
// field at its BandInputs default, which the first kind case shows selects kind 0.
BandInputs firBell()
{
    BandInputs in;
    in.used = true;
    in.on = true;
    // Set explicitly so cases that expect kind 0 do not depend on the struct's default for this
    // flag.
    in.smoothFold = false;
    return in;
}

// One band's control across ticks 33 ms apart.
struct Rig
{
    BandControl control;
    // Passed by reference to every update, so tests read the outcome of the last tick from here.
    BandControlRecord record;
    TickContext ctx;

    // The clock starts at 10000 ms, and the guard-time test sets its guard relative to this value.
    Rig() { ctx.nowMs = 10000; ctx.dt = 0.033; }

    BandControlResult tick (const BandInputs& in, unsigned int stepMs = 33)
    {
        // The clock advances before update, so each call sees a later nowMs; dt is the same step
        // in seconds, e.g. 50 ms gives 0.05.
        ctx.nowMs += stepMs;
        ctx.dt = stepMs * 0.001;
        return control.update (in, ctx, record);
    }
};
} // namespace

TEST (BandControl, EngineKindFollowsShapeModeAndSwitches)
{
    const struct
    {
        const char* what;
        void (*setup) (BandInputs&);
        bool serial;
        int kind;
    } cases[] = {
        { "still bell, smooth fold off", [] (BandInputs&) {}, false, 0 },
        { "unused band", [] (BandInputs& in) { in.used = false; in.smoothFold = true; }, false, 0 },
        { "band switched off", [] (BandInputs& in) { in.on = false; in.shape = Brownian; }, false, 0 },
        { "smooth fold on", [] (BandInputs& in) { in.smoothFold = true; }, false, 7 },
        { "serial routing", [] (BandInputs&) {}, true, 7 },
        { "notch", [] (BandInputs& in) { in.shape = Notch; }, false, 7 },
        { "feedback 0.01", [] (BandInputs& in) { in.fb = 0.01f; }, false, 7 },
        { "feedback 0.005", [] (BandInputs& in) { in.fb = 0.005f; }, false, 0 },
        { "brownian in any mode", [] (BandInputs& in) { in.shape = Brownian; in.foldMode = Shep; }, false, 1 },
        { "runaway res", [] (BandInputs& in) { in.shape = Runaway; }, false, 2 },
        { "freq shift", [] (BandInputs& in) { in.foldMode = FreqShift; }, false, 3 },
        { "parallel time fold", [] (BandInputs& in) { in.parallel = true; }, false, 4 },
        { "parallel fold in serial routing", [] (BandInputs& in) { in.parallel = true; }, true, 4 },
        { "shep", [] (BandInputs& in) { in.foldMode = Shep; }, false, 5 },
        { "fft", [] (BandInputs& in) { in.foldMode = Fft; }, false, 6 },
        { "transient", [] (BandInputs& in) { in.foldMode = Transient; }, false, 8 },
    };
    // Each case gets a fresh Rig so no run, guard or exclusion state carries over; the static
    // choice and the kind written by one update must agree.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto in = firBell();
        c.setup (in);
        Rig rig;
        // Routing goes into the context as well as into candidateKind, so both checks see the same
        // serial flag.
        rig.ctx.serial = c.serial;
        rig.tick (in);
        EXPECT_EQ (BandControl::candidateKind (in, c.serial), c.kind);
        EXPECT_EQ (rig.record.kind.load(), c.kind);
    }
}

TEST (BandControl, FoldRangesAndFftOrders)
{
    const struct
    {
        int mode, range;
        float customMs, customHz, expected;
    } ranges[] = {
        { Time, 3, 5.0f, 50.0f, 100.0f },      { Time, 4, 2500.0f, 50.0f, 1000.0f }, { Time, 7, 5.0f, 50.0f, 5.0f },
        { FreqShift, 2, 5.0f, 50.0f, 100.0f }, { FreqShift, 4, 5.0f, 5000.0f, 2000.0f },
        { Shep, 1, 5.0f, 50.0f, 0.15f },       { Shep, 4, 5.0f, 50.0f, 0.5f },       { Shep, 9, 5.0f, 50.0f, 0.15f },
        { Fft, 3, 5.0f, 50.0f, 1.0f },         { Transient, 1, 5.0f, 50.0f, 10.0f },
    };
    // Rows show the range table overriding the custom values except where range 4 uses them: Time
    // range 4 with 2500 ms yields 1000, FreqShift range 4 with 5000 Hz yields 2000, and the
    // out-of-table Time range 7 and Shep range 9 give 5 and 0.15.
    for (const auto& r : ranges)
        EXPECT_FLOAT_EQ (BandControl::foldRange (r.mode, r.range, r.customMs, r.customHz), r.expected)
            << "mode " << r.mode << ", range " << r.range;

    // For range 4 the custom size is rounded up to a power of two and clamped to orders 7..14: 129
    // gives 256 (order 8), 300 gives 512 (order 9), 8193 and 1e6 both give 14.
    const struct
    {
        int range;
        float custom;
        int order;
    } orders[] = { { 0, 0, 9 },     { 3, 0, 12 },      { 4, 1, 7 },       { 4, 128, 7 },  { 4, 129, 8 },
                   { 4, 300, 9 },   { 4, 4096, 12 },   { 4, 8193, 14 },   { 4, 1e6f, 14 }, { 6, 0, 11 } };
    for (const auto& o : orders)
        EXPECT_EQ (BandControl::fftOrder (o.range, o.custom), o.order) << o.range << " " << o.custom;
}

TEST (BandControl, HostAutomationRunSwitchesSmoothFoldOnAtTheFourthChange)
{
    Rig rig;
    auto in = firBell();
    int switchedAt = -1;
    // Changes come 50 ms apart; the loop stops at the first switch, and the run length must equal
    // the number of changes seen so far.
    for (int change = 1; change <= 6 && switchedAt < 0; ++change)
    {
        in.automationCount = change;
        if (rig.tick (in, 50).switchSmoothFoldOn)
            switchedAt = change;
        EXPECT_EQ (rig.control.getAutomationRunLength(), change);
    }
    EXPECT_EQ (switchedAt, 4);

    // The host applies it; then the user switches it off while the automation goes on.
    in.smoothFold = true;
    rig.tick (in, 50);
    in.smoothFold = false;
    for (int change = 7; change < 20; ++change)
    {
        in.automationCount = change;
        EXPECT_FALSE (rig.tick (in, 50).switchSmoothFoldOn) << change;
    }

    // A pause of at least 301 ms ends the run; a new run switches it on again.
    EXPECT_FALSE (rig.tick (in, 320).switchSmoothFoldOn);
    EXPECT_EQ (rig.control.getAutomationRunLength(), 0);
    int switchedAgainAt = -1;
    for (int change = 20; change < 26 && switchedAgainAt < 0; ++change)
    {
        in.automationCount = change;
        if (rig.tick (in, 50).switchSmoothFoldOn)
            switchedAgainAt = change - 19;
    }
    EXPECT_EQ (switchedAgainAt, 4);
}

// Ten changes spaced 250 ms apart must never raise the switch, unlike the same count at 50 ms
// spacing.
TEST (BandControl, SlowAutomationDoesNotSwitch)
{
    Rig rig;
    auto in = firBell();
    for (int change = 1; change <= 10; ++change)
    {
        in.automationCount = change;
        EXPECT_FALSE (rig.tick (in, 250).switchSmoothFoldOn);
    }
}

TEST (BandControl, RaisingLfoDepthSwitchesSmoothFoldOnlyAfterTheGuardTime)
{
    Rig rig;
    // The guard ends 1000 ms after the start, so the first tick, which sees the restored depth of
    // 0.5, must not switch.
    rig.ctx.guardTimeMs = rig.ctx.nowMs + 1000;
    auto in = firBell();
    in.lfoDepth = in.lfoDepthMod = 0.5f; // as restored from a state
    EXPECT_FALSE (rig.tick (in).switchSmoothFoldOn);

    in.lfoDepth = in.lfoDepthMod = 0.0f;
    // 40 ticks of 33 ms advance the clock by 1320 ms, past the guard; raising the depth from 0 to
    // 0.3 then switches.
    for (int i = 0; i < 40; ++i)
        rig.tick (in);
    in.lfoDepth = in.lfoDepthMod = 0.3f;
    EXPECT_TRUE (rig.tick (in).switchSmoothFoldOn);

    // Brownian and Runaway Res bands never switch.
    Rig other;
    auto wanderer = firBell();
    wanderer.shape = Brownian;
    // The first tick sets a zero-depth baseline, so the next tick's rise to 0.4 is a real raise
    // that is still ignored for this shape.
    other.tick (wanderer);
    wanderer.lfoDepth = 0.4f;
    EXPECT_FALSE (other.tick (wanderer).switchSmoothFoldOn);
}

TEST (BandControl, BandLfoFollowsTheHostClockWhilePlaying)
{
    Rig rig;
    auto in = firBell();
    in.smoothFold = true;
    in.range = 2; // 20 ms
    in.lfoDepthMod = 0.5f;
    in.lfoRateMod = 1.0f;
    rig.ctx.playing = true;
    // At rate 1 Hz and 10.25 s the phase is 0.25, so the output is depth 0.5 times the 20 ms
    // range, 10 ms.
    rig.ctx.hostTimeSeconds = 10.25; // phase 0.25: a sine at its top
    const auto result = rig.tick (in);
    EXPECT_NEAR (rig.control.getLfoOut(), 0.5f * 20.0f, 1e-4f);
    EXPECT_TRUE (result.movement);
    EXPECT_NEAR (rig.record.delayMs.load(), 10.0f + 10.0f, 1e-4f); // latency + fold time

    // Free-running: a square LFO advances by rate x dt.
    Rig free;
    // With the transport stopped the phase starts at zero and grows by 1 Hz times 0.1 s per tick:
    // 0.1 after one tick and 0.6 after six, putting the square wave in its upper and then its
    // lower half.
    in.lfoWave = 4;
    free.ctx.playing = false;
    free.tick (in, 100); // phase 0.1
    EXPECT_NEAR (free.control.getLfoOut(), 10.0f, 1e-5f);
    for (int i = 0; i < 5; ++i)
        free.tick (in, 100); // phase 0.6
    EXPECT_NEAR (free.control.getLfoOut(), -10.0f, 1e-5f);

    // With zero depth the output must be exactly zero and the tick reports no movement.
    in.lfoDepthMod = 0.0f;
    EXPECT_FALSE (free.tick (in).movement);
    EXPECT_EQ (free.control.getLfoOut(), 0.0f);
}

TEST (BandControl, RecordForTheSmoothTimeFold)
{
    Rig rig;
    auto in = firBell();
    in.smoothFold = true;
    in.time = -4.0f;
    in.range = 1; // 10 ms
    in.freqMod = 1000.0f;
    in.qMod = 2.0f;
    in.gainMod = 6.0f;
    in.fbMod = 0.5f;
    rig.ctx.latencyMs = 10.0;
    // The 6 dB gain gives 10^0.3 as a linear factor; the sub-band checks place offsets at plus or
    // minus 0.75 and 0.25 (0.5625 and 0.0625 are their squares), each sub-delay scaling the -4 ms
    // time by a Gaussian weight and adding the 10 ms latency.
    rig.tick (in);
    auto& r = rig.record;
    EXPECT_EQ (r.kind.load(), 7);
    EXPECT_EQ (r.filterType.load(), 0);
    EXPECT_NEAR (r.gainMinusOne.load(), std::pow (10.0f, 0.3f) - 1.0f, 1e-5f);
    const float w = 0.25f;
    EXPECT_NEAR (r.subFreq[0].load(), 1000.0f * std::exp2 (-0.75f * w), 1e-2f);
    EXPECT_NEAR (r.subFreq[3].load(), 1000.0f * std::exp2 (0.75f * w), 1e-2f);
    EXPECT_NEAR (r.subDelay[0].load(), -4.0f * std::exp (-0.5f * 0.5625f) + 10.0f, 1e-4f);
    EXPECT_NEAR (r.subDelay[1].load(), -4.0f * std::exp (-0.5f * 0.0625f) + 10.0f, 1e-4f);
    EXPECT_NEAR (r.subQ.load(), 6.0f, 1e-6f);
    EXPECT_EQ (r.shapeFoldAmount.load(), -1.0f);
    EXPECT_EQ (r.feedback.load(), 0.0f); // feedback only for later folds
    // The delay is the -4 ms fold plus 10 ms of latency.
    EXPECT_NEAR (r.delayMs.load(), 6.0f, 1e-5f);

    in.time = 50.0f; // beyond the range: clamped to +10 ms
    // The 50 ms request is limited to the 10 ms range, giving 10 plus 10 ms of delay; with a later
    // fold the feedback of 0.5 now passes through.
    rig.tick (in);
    EXPECT_NEAR (r.delayMs.load(), 20.0f, 1e-5f);
    EXPECT_NEAR (r.feedback.load(), 0.5f, 1e-6f);
    in.fbMod = 3.0f;
    // A feedback request of 3 is capped at 0.98.
    rig.tick (in);
    EXPECT_NEAR (r.feedback.load(), 0.98f, 1e-6f);
}

TEST (BandControl, EarlyFoldsAreImpossibleInSerialRoutingAndWithoutLatency)
{
    auto in = firBell();
    in.smoothFold = true;
    in.time = -5.0f;
    {
        Rig serial;
        serial.ctx.serial = true;
        // In serial routing both latency and delay stay zero, so the -5 ms fold has nothing to
        // pull ahead of.
        serial.tick (in);
        EXPECT_EQ (serial.record.latencyMs.load(), 0.0f);
        EXPECT_EQ (serial.record.delayMs.load(), 0.0f);
    }
    {
        Rig zero;
        zero.ctx.zeroLatency = true;
        zero.ctx.latencyMs = 10.0; // e.g. an FFT frame elsewhere keeps some latency
        // With zeroLatency set, the delay stays at the latency itself and the -5 ms fold is not
        // applied.
        zero.tick (in);
        EXPECT_EQ (zero.record.delayMs.load(), 10.0f);
    }
}

TEST (BandControl, ShapeSettingsOfTheSmoothFold)
{
    const struct
    {
        int shape;
        float aux2;
        int filterType, cutOrder;
    } cases[] = { { LowShelf, 0.5f, 1, -1 }, { Tilt, 0.5f, 3, -1 },  { LowCut, 0.5f, 4, 3 },
                  { HighCut, 0.0f, 5, 1 },   { HighCut, 1.0f, 5, 4 }, { LowCut, 0.3f, 4, 2 } };
    // Cut shapes map aux2 to a cut order (0 gives 1, 0.3 gives 2, 0.5 gives 3, 1 gives 4) with a
    // fold amount of 1; other shapes record -1.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        Rig rig;
        auto in = firBell();
        in.smoothFold = true;
        in.shape = c.shape;
        in.aux2 = c.aux2;
        in.time = 3.0f;
        rig.tick (in);
        EXPECT_EQ (rig.record.filterType.load(), c.filterType);
        if (c.cutOrder > 0)
        {
            EXPECT_EQ (rig.record.cutOrder.load(), c.cutOrder);
            EXPECT_FLOAT_EQ (rig.record.shapeFoldAmount.load(), 1.0f);
        }
        else
            EXPECT_FLOAT_EQ (rig.record.shapeFoldAmount.load(), -1.0f);
    }

    Rig notch;
    auto in = firBell();
    in.shape = Notch;
    in.time = 1.0f;
    // A notch with smooth fold off still records a fold amount, 0.5 for a time of 1.
    notch.tick (in);
    EXPECT_FLOAT_EQ (notch.record.shapeFoldAmount.load(), 0.5f);
}

TEST (BandControl, OtherKindsRecordTheirFoldSettings)
{
    auto in = firBell();
    in.time = 0.5f;
    Rig fft;
    in.foldMode = Fft;
    in.range = 3; // 4096 at 48 kHz: 85.3 ms, more than the latency
    fft.ctx.latencyMs = 100.0;
    // Range 3 is order 12, 4096 samples, which is 85.33 ms at 48 kHz; the delay is the 100 ms
    // latency minus that frame, 14.67 ms.
    fft.tick (in);
    EXPECT_EQ (fft.record.fftOrder.load(), 12);
    EXPECT_NEAR (fft.record.delayMs.load(), 100.0f - 4096.0f / 48.0f, 1e-3f);
    EXPECT_NEAR (fft.record.foldTime.load(), 0.5f, 1e-6f);

    Rig transient;
    in.foldMode = Transient;
    in.range = 4;
    // Transient range 4 records setting 3 and leaves the delay at the 10 ms latency.
    transient.tick (in);
    EXPECT_EQ (transient.record.kind.load(), 8);
    EXPECT_EQ (transient.record.transientSetting.load(), 3);
    EXPECT_NEAR (transient.record.delayMs.load(), 10.0f, 1e-6f);
}

TEST (BandControl, DraggedFirBandTakesTheFastPathAndComesBackAfterTheKernelCrossfade)
{
    Rig rig;
    auto in = firBell();
    rig.tick (in);
    ASSERT_EQ (rig.record.kind.load(), 0);

    // The user starts dragging: the first tick that sees movement takes the band out of the kernel.
    rig.ctx.displayDrag = true;
    in.freq = 1100.0f;
    auto result = rig.tick (in);
    EXPECT_EQ (rig.record.kind.load(), 7);
    EXPECT_TRUE (rig.control.isExcluded());
    EXPECT_TRUE (result.kernelDirty);
    EXPECT_EQ (rig.record.fadeTarget.load(), 0.0f);

    // The kernel without the band is posted and asks the slot to fade in with its crossfade.
    in.excludedAtPost = true;
    rig.record.fadeDir.store (1);
    rig.ctx.crossfadePending = true;
    rig.tick (in);
    EXPECT_EQ (rig.record.fadeTarget.load(), 0.0f);
    rig.ctx.crossfadePending = false;
    rig.tick (in);
    EXPECT_EQ (rig.record.fadeTarget.load(), 1.0f);

    // Held with the mouse down, long after the last movement: still in the slot.
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE (rig.tick (in).kernelDirty);
    EXPECT_EQ (rig.record.kind.load(), 7);

    // Mouse up: back into the kernel, but the slot keeps playing until that kernel has faded in.
    rig.ctx.displayDrag = false;
    // Releasing the mouse puts the band back in the kernel at once, but kind 7 remains until the
    // kernel that includes it is posted.
    result = rig.tick (in);
    EXPECT_TRUE (result.kernelDirty);
    EXPECT_FALSE (rig.control.isExcluded());
    EXPECT_EQ (rig.record.kind.load(), 7);
    rig.tick (in);
    EXPECT_EQ (rig.record.kind.load(), 7); // the kernel with the band is not posted yet

    // The kernel with the band is now posted and the slot is fading out; one tick later the band
    // is kind 0 and the fast path is off.
    in.excludedAtPost = false;
    rig.record.fadeDir.store (-1);
    rig.tick (in);
    EXPECT_EQ (rig.record.fadeTarget.load(), 0.0f);
    rig.tick (in);
    EXPECT_EQ (rig.record.kind.load(), 0);
    EXPECT_FALSE (rig.record.fastPath.load());
}

TEST (BandControl, AutomatedFirBandLeavesThreeHundredMillisecondsAfterItStops)
{
    Rig rig;
    auto in = firBell();
    rig.tick (in);
    in.gain = 3.0f;
    rig.tick (in);
    ASSERT_EQ (rig.record.kind.load(), 7);
    in.excludedAtPost = true;

    int ticksHeld = 0;
    // The cap of 100 ticks stops the loop if the band is never released.
    while (rig.control.isExcluded() && ticksHeld < 100)
    {
        rig.tick (in);
        ++ticksHeld;
    }
    // 300 ms at 33 ms per tick: the band is released on the tenth tick after it stopped.
    EXPECT_EQ (ticksHeld, 10);
}

TEST (BandControl, FirstLookAtABandIsNotAMovement)
{
    Rig rig;
    auto in = firBell();
    in.freq = 5000.0f;
    in.gain = -7.0f;
    // Non-default values on the very first tick must not count as a change, so the kernel stays
    // clean and the kind stays 0.
    const auto result = rig.tick (in);
    EXPECT_FALSE (result.kernelDirty);
    EXPECT_EQ (rig.record.kind.load(), 0);
}
