/*
 * Decides, at each control tick, which engine kind one band runs in and fills that band's control
 * record for the kind. update tracks runs of host automation and rising LFO depth to ask the
 * caller to switch smooth fold on, and runs the fold LFO into lfoOut. It also moves still
 * bell-family bands onto a fast path while they are being moved: they render as the smooth-fold
 * kind and are excluded from the kernel. The record's fastPath, fadeDir and fadeTarget are shared
 * with whatever renders the slot. The static helpers depend only on their arguments and need no
 * instance.
 */
#include "BandControl.h"

#include "dsp/BandResponse.h"
#include "params/Parameters.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
using namespace params;
constexpr double twoPi = 6.283185307179586;

// Truncates toward zero, so a negative input keeps its sign: frac(-1.25) is -0.25. runLfo wraps
// that case into [0, 1).
double frac (double x) noexcept { return x - std::trunc (x); }

// These shapes take their own engine kinds in candidateKind, are never watched for the fast path
// and are never switched to smooth fold.
bool isWanderer (int shape) noexcept { return shape == brownian || shape == runawayRes; }
} // namespace

float BandControl::foldRange (int foldMode, int range, float rangeMs, float rangeHz) noexcept
{
    // Range indices 0 to 3 pick a preset, 4 the custom value clamped, and anything else a
    // fallback. For example, Freq Shift with index 4 and rangeHz 5000 gives 2000; Time with index
    // 2 gives 20 ms.
    switch (foldMode)
    {
        case foldFreqShift:
        {
            static constexpr float hz[] = { 5.0f, 20.0f, 100.0f, 200.0f };
            if (range >= 0 && range <= 3)
                return hz[range];
            return range == 4 ? std::clamp (rangeHz, 1.0f, 2000.0f) : 5.0f;
        }
        case foldShep:
        {
            static constexpr float rate[] = { 0.05f, 0.15f, 0.4f, 1.0f };
            if (range >= 0 && range <= 3)
                return rate[range];
            // The custom Shep rate is the Hz field over 100, so rangeHz 50 gives 0.5 cycles per
            // second.
            return range == 4 ? std::clamp (rangeHz / 100.0f, 0.01f, 5.0f) : 0.15f;
        }
        case foldFft: return 1.0f;
        default:
        {
            static constexpr float ms[] = { 5.0f, 10.0f, 20.0f, 100.0f };
            if (range >= 0 && range <= 3)
                return ms[range];
            return range == 4 ? std::clamp (rangeMs, 1.0f, 1000.0f) : 5.0f;
        }
    }
}

// Presets give orders 9 to 12 (512 to 4096 frames) and unknown indices give 11. A custom frame
// rounds up to a power of two within 2^7 to 2^14: rangeHz 3000 steps the loop from 7 to 12, giving
// 4096 frames.
int BandControl::fftOrder (int range, float rangeHz) noexcept
{
    if (range >= 0 && range <= 3)
        return 9 + range;
    if (range != 4)
        return 11;
    const float frame = std::clamp (rangeHz, 128.0f, 16384.0f);
    int order = 7;
    while (order < 14 && frame > (float) (1 << order))
        ++order;
    return order;
}

SlotStorageNeed BandControl::storageNeed (const BandInputs& in, bool serial, double latencyMs, double sampleRate) noexcept
{
    SlotStorageNeed need;
    if (! in.used)
        return need;
    // The band is evaluated as if switched on, so a band that is off still reserves what it would
    // need when switched on.
    auto on = in;
    on.on = true;
    const int kind = candidateKind (on, serial);
    // Freq Shift, Shep, Transient and FFT folds delay by the latency only; every other kind (the
    // kernel's fast path included) by the latency plus a fold time within the range.
    const bool foldsInTime = kind != kindFreqShift && kind != kindShep && kind != kindTransient && kind != kindFftFold;
    const double foldMs = std::max (0.0, latencyMs) + (foldsInTime ? foldRange (in.foldMode, in.range, in.rangeMs, in.rangeHz) : 0.0);
    // Frames at the rate, rounded up, plus two spare. For example, 10 ms latency plus a 20 ms fold
    // at 48 kHz gives 1440 + 2 = 1442 frames.
    auto frames = [sampleRate] (double ms) { return (int) std::ceil (ms * 0.001 * sampleRate) + 2; };
    need.foldFrames = frames (foldMs);
    need.alignFrames = frames (std::max (0.0, latencyMs));
    need.fftOrder = kind == kindFftFold ? fftOrder (in.range, in.rangeHz) : 0;
    return need;
}

bool BandControl::mayRunSmooth (const BandInputs& in, bool serial) noexcept
{
    const int kind = candidateKind (in, serial);
    // A used, switched-on FIR band can be moved onto the fast path, which renders it as the
    // smooth-fold kind. candidateKind also returns FIR for unused or off bands, hence the extra
    // checks.
    return kind == kindSmoothFold || (kind == kindFir && in.used && in.on);
}

// The order of the checks sets precedence. Off beats everything, wanderer shapes beat the fold
// mode, the fold mode beats parallel, and parallel beats the smooth-fold triggers. A non-parallel
// notch in Time fold therefore runs smooth even with smoothFold off.
int BandControl::candidateKind (const BandInputs& in, bool serial) noexcept
{
    if (! in.used || ! in.on)
        return kindFir;
    if (in.shape == brownian)
        return kindBrownian;
    if (in.shape == runawayRes)
        return kindRunawayRes;
    switch (in.foldMode)
    {
        case foldFreqShift: return kindFreqShift;
        case foldShep: return kindShep;
        case foldFft: return kindFftFold;
        case foldTransient: return kindTransient;
        default: break;
    }
    if (in.parallel)
        return kindParallelFold;
    if (in.shape == notch || serial || in.smoothFold || in.fb > 0.005f)
        return kindSmoothFold;
    return kindFir;
}

float BandControl::runLfo (const BandInputs& in, const TickContext& ctx, float range)
{
    // While the LFO is inactive the phase is not advanced, so a stopped transport resumes from the
    // same phase.
    if (! (in.used && in.on && in.lfoDepthMod > 0.0001f))
        return 0.0f;

    const double rate = in.lfoRateMod;
    // While playing, the phase is derived from host time so it follows the transport. For example,
    // rate 0.25 at 6 s gives phase 0.5. When stopped, the phase free-runs by dt.
    if (ctx.playing)
    {
        lfoPhase = frac (rate * ctx.hostTimeSeconds);
        if (lfoPhase < 0.0)
            lfoPhase += 1.0;
    }
    else
        lfoPhase = frac (lfoPhase + rate * ctx.dt);

    const double p = lfoPhase;
    double wave;
    // 1 is a triangle from -1 at phase 0 to +1 at 0.5; 2 is a rising saw; 3 is a falling saw; 4 is
    // a square; anything else is a sine.
    switch (in.lfoWave)
    {
        case 1: wave = 1.0 - 4.0 * std::abs (p - 0.5); break;
        case 2: wave = 2.0 * p - 1.0; break;
        case 3: wave = 1.0 - 2.0 * p; break;
        case 4: wave = p < 0.5 ? 1.0 : -1.0; break;
        default: wave = std::sin (twoPi * p); break;
    }
    // The result is in range units: depth 0.5 on a 20 ms range at the triangle's peak gives 10 ms.
    return (float) (wave * in.lfoDepthMod * range);
}

bool BandControl::detectMovement (const BandInputs& in, const TickContext& ctx, float range)
{
    // The same time offset writeRecord uses, but unclamped. It reads the lfoOut that update stored
    // earlier this tick.
    const double t = in.time + lfoOut.load (std::memory_order_relaxed) + 2.0 * range * in.timeModSum;
    // Frequencies are floored at 20 Hz so the log stays finite. The threshold of 0.0004 octaves is
    // roughly 0.5 cents.
    const double octaves = std::log2 (std::max ((double) in.freq, 20.0) / std::max (lastFreq, 20.0));
    const bool moved = hasLastValues
                       && (std::abs (octaves) > 0.0004 || std::abs (in.gain - lastGain) > 0.01
                           || std::abs (in.q - lastQ) > 0.002 || std::abs (t - lastTime) > 0.01);
    lastFreq = in.freq;
    lastGain = in.gain;
    lastQ = in.q;
    lastTime = t;
    hasLastValues = true;
    // Each movement extends the hold to 300 ms past the latest change.
    if (moved)
        holdUntil = ctx.nowMs + 300;
    return moved;
}

BandControlResult BandControl::update (const BandInputs& in, const TickContext& ctx, BandControlRecord& record)
{
    BandControlResult result;
    const unsigned int now = ctx.nowMs;

    // A run of host automation: changes each within 200 ms of the previous one.
    if (in.automationCount != counterSeen)
    {
        // Unsigned subtraction keeps this right across counter wrap. For example, changes at 0,
        // 150, 320 and 500 ms give run lengths 1, 2, 3 and 4, which asks for smooth fold. A gap of
        // 200 ms or more restarts the run at 1.
        runLength = (now - lastChangeMs < 200) ? runLength + 1 : 1;
        counterSeen = in.automationCount;
        lastChangeMs = now;
    }
    else if (now - lastChangeMs >= 301)
    {
        runLength = 0;
        userSwitchedOff = false;
    }
    publishedRunLength.store (runLength, std::memory_order_relaxed);

    // Turning smooth fold off during an automation run blocks the automatic switch-on until the
    // run pauses for 301 ms.
    if (seenBefore && previousSmoothFold && ! in.smoothFold && runLength >= 1)
        userSwitchedOff = true;
    previousSmoothFold = in.smoothFold;
    seenBefore = true;

    // Only an edge of the raw depth from about zero counts, and not before guardTimeMs.
    const bool rising = previousLfoDepth <= 0.0001f && in.lfoDepth > 0.0001f && now >= ctx.guardTimeMs;
    previousLfoDepth = in.lfoDepth;

    if ((runLength >= 4 || rising) && ! userSwitchedOff && in.used && in.on && in.foldMode == foldTime
        && ! in.parallel && ! isWanderer (in.shape) && ! in.smoothFold)
        result.switchSmoothFoldOn = true;

    const float range = foldRange (in.foldMode, in.range, in.rangeMs, in.rangeHz);

    const bool lfoRuns = in.used && in.on && in.lfoDepthMod > 0.0001f;
    lfoOut.store (runLfo (in, ctx, range), std::memory_order_relaxed);
    result.movement = lfoRuns && ! isWanderer (in.shape);

    // Still bell-family FIR bands are watched for movement: while they move (and for 300 ms after, or
    // while the display drag lasts) they run in a slot instead, so the kernel need not follow them.
    enum class Transition
    {
        enter,
        leave,
        keep
    };
    // The kind the settings ask for; the transition below may replace it with the smooth-fold
    // kind.
    const int k0 = candidateKind (in, ctx.serial);
    bool fastPath = record.fastPath.load();
    auto transition = Transition::leave;

    const bool watched = in.used && in.on && ! ctx.serial && in.foldMode == foldTime && ! in.parallel
                         && ! in.smoothFold
                         && (in.shape == bell || in.shape == flatBell || in.shape == ripple);
    if (watched)
    {
        detectMovement (in, ctx, range);
        // The signed cast compares across wrap of the millisecond counter.
        const bool held = (int) (now - holdUntil) < 0;
        // While held, a band that would be FIR enters the fast path. A drag keeps an existing fast
        // path but never starts one. Unwatched bands default to leave.
        if (held)
            transition = k0 != kindFir ? Transition::keep : Transition::enter;
        else if (ctx.displayDrag && fastPath)
            transition = k0 == kindFir ? Transition::enter : Transition::keep;
    }

    int kind = k0;
    if (transition == Transition::enter)
    {
        // On first entry the record is marked fast path with fade target 0 and no pending
        // direction.
        if (! fastPath)
        {
            fastPath = true;
            record.fastPath.store (true);
            record.fadeTarget.store (0.0f);
            record.fadeDir.store (0);
        }
        kind = kindSmoothFold;
        // Only the change of exclusion dirties the kernel, so one entry causes one rebuild.
        if (! excluded.load())
        {
            excluded.store (true);
            result.kernelDirty = true;
        }
    }
    else if (transition == Transition::leave && fastPath)
    {
        if (excluded.load())
        {
            excluded.store (false);
            result.kernelDirty = true;
        }
        // The band keeps rendering in the slot until the posted kernel includes it again and its
        // fade has come to rest at 0.01 or below.
        if (k0 == kindFir)
        {
            // Keep rendering in the slot until the kernel that holds the band again has faded in.
            kind = kindSmoothFold;
            if (! in.excludedAtPost && record.fadeDir.load() == 0 && record.fadeTarget.load() <= 0.01f)
            {
                kind = kindFir;
                fastPath = false;
                record.fastPath.store (false);
            }
        }
        else
        {
            // If the settings now ask for a non-FIR kind, the band leaves at once: the target is 1
            // if it stays smooth fold, else 0.
            record.fadeDir.store (0);
            record.fadeTarget.store (k0 == kindSmoothFold ? 1.0f : 0.0f);
            fastPath = false;
            record.fastPath.store (false);
        }
    }

    // Once no crossfade is pending, a requested fade direction becomes a fixed target (positive
    // gives 1, otherwise 0) and is cleared.
    if (fastPath && ! ctx.crossfadePending && record.fadeDir.load() != 0)
    {
        record.fadeTarget.store (record.fadeDir.load() > 0 ? 1.0f : 0.0f);
        record.fadeDir.store (0);
    }
    // A band in smooth fold by its own settings sounds fully from the slot.
    if (kind == kindSmoothFold && ! fastPath)
    {
        record.fadeDir.store (0);
        record.fadeTarget.store (1.0f);
    }
    // FIR bands get only their kind; the record's other values are left as they were.
    if (kind == kindFir)
    {
        record.kind.store (kindFir);
        return result;
    }

    writeRecord (kind, in, ctx, range, record);
    record.kind.store (kind);
    return result;
}

void BandControl::writeRecord (int kind, const BandInputs& in, const TickContext& ctx, float range,
                               BandControlRecord& r) const
{
    r.freqMod.store (in.freqMod);
    r.qMod.store (in.qMod);
    r.aux1Mod.store (in.aux1Mod);
    r.aux2Mod.store (in.aux2Mod);
    r.parallel.store (in.parallel);
    // Converts dB to linear minus one: 6 dB gives about 0.995, and 0 dB gives 0.
    r.gainMinusOne.store (std::pow (10.0f, in.gainMod / 20.0f) - 1.0f);

    // Clamped to plus or minus the range twice, before and after adding time modulation. With
    // range 20, time 15 and LFO 10, the result is 20.
    float t = std::clamp (in.time + lfoOut.load (std::memory_order_relaxed), -range, range);
    if (in.anyAssignments)
        t = std::clamp (t + 2.0f * range * in.timeModSum, -range, range);
    if (ctx.serial)
        t = std::max (t, 0.0f); // serial bands cannot fold earlier

    // Serial bands are delayed by the fold time alone.
    const float latency = ctx.serial ? 0.0f : (float) ctx.latencyMs;
    r.latencyMs.store (latency);

    switch (kind)
    {
        case kindFreqShift:
        case kindShep:
        case kindTransient:
            r.foldTime.store (t);
            r.delayMs.store (latency);
            if (kind == kindTransient)
                r.transientSetting.store (std::clamp (in.range, 0, 3));
            return;
        case kindFftFold:
        {
            const int order = fftOrder (in.range, in.rangeHz);
            r.foldTime.store (t);
            r.fftOrder.store (order);
            // The FFT frame's own length is taken from the latency, not going below zero. With 10
            // ms latency, order 9 at 48 kHz is 10.67 ms, so the delay is 0.
            r.delayMs.store (std::max (0.0f, latency - (float) ((1 << order) / ctx.sampleRate * 1000.0)));
            return;
        }
        default: break;
    }

    // Kinds 1, 2, 4 and 7: a plain delay by the fold time (never earlier without latency).
    const float tPrime = ctx.zeroLatency ? std::max (t, 0.0f) : t;
    r.delayMs.store (latency + tPrime);
    if (kind != kindSmoothFold)
        return;

    switch (in.shape)
    {
        case lowShelf:
        case highShelf:
        case tilt:
            // lowShelf maps to type 1; highShelf and tilt map by their offset from lowShelf.
            r.filterType.store (in.shape - lowShelf + 1);
            r.shapeFoldAmount.store (-1.0f);
            break;
        case lowCut:
        case highCut:
        {
            r.filterType.store (in.shape == lowCut ? 4 : 5);
            const float slope = cutSlopeOf (in.aux2);
            // Slope over 12, rounded, kept within 1 to 4: 24 gives 2, and 60 gives 4.
            r.cutOrder.store (std::clamp ((int) std::lround (slope / 12.0f), 1, 4));
            // Half the absolute fold time, within 0 to 1: a fold time of 1.2 gives 0.6.
            r.shapeFoldAmount.store (std::clamp (std::abs (tPrime) * 0.5f, 0.0f, 1.0f));
            break;
        }
        default:
        {
            r.filterType.store (0);
            // Q is floored at 0.3, and the sub-bands sit at offsets times 0.5/q octaves. Q 1 puts
            // them at ±0.125 and ±0.375 octaves around freqMod, each with Q 3.
            const float q = in.qMod > 0.3f ? in.qMod : 0.3f;
            const float w = 0.5f / q;
            static constexpr float offsets[] = { -0.75f, -0.25f, 0.25f, 0.75f };
            // Sub-band delays follow a Gaussian across the band, so its centre moves furthest.
            static constexpr float weights[] = { 0.7548396f, 0.9692332f, 0.9692332f, 0.7548396f };
            for (size_t i = 0; i < 4; ++i)
            {
                r.subFreq[i].store (in.freqMod * std::exp2 (offsets[i] * w));
                // For example, a fold time of 10 and latency of 10 give outer sub-delays of 17.55
                // and inner ones of 19.69.
                r.subDelay[i].store (tPrime * weights[i] + latency);
            }
            r.subQ.store (3.0f * q);
            r.shapeFoldAmount.store (in.shape == notch ? std::clamp (std::abs (tPrime) * 0.5f, 0.0f, 1.0f)
                                                            : -1.0f);
        }
    }
    // Feedback applies only to a positive fold time above 0.01, capped at 0.98.
    r.feedback.store (tPrime > 0.01f ? std::clamp (in.fbMod, 0.0f, 0.98f) : 0.0f);
}
} // namespace varneq
