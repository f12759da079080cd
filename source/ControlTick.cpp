// The processor's control-rate step: modulation sources, latency, band control and the kernel
// check, about 30 times a second (message thread in real time, audio thread while rendering offline).

#include "PluginProcessor.h"

#include "PluginState.h"
#include "modulation/LfoClock.h"

#include <cmath>

using namespace varneq;

void VarnEQProcessor::controlTick (double dt, unsigned int nowMs)
{
    // A negative dt marks a call from the message thread, which measures its own elapsed time from
    // nowMs; offline callers pass the span they rendered.
    const bool onMessageThread = dt < 0.0;
    if (onMessageThread)
        attachTreeListener();

    // Latency goes first, so the band control and the kernel check below read this tick's
    // latencyMs and maxFoldRangeMs.
    updateLatency();

    if (dt >= 0.0)
        dt = std::min (dt, 0.2);
    else
    {
        // The first message-thread tick gets dt 0 instead of the whole counter value.
        if (lastTickMs == 0)
            lastTickMs = nowMs;
        // The unsigned difference survives a counter wrap; example: a 33 ms gap gives 0.033, a 2 s
        // stall is held at 0.2.
        dt = juce::jlimit (0.0, 0.2, (nowMs - lastTickMs) * 0.001);
    }
    // Offline ticks also set lastTickMs, so the next message-thread tick measures from the last
    // tick of either kind.
    lastTickMs = nowMs;

    const bool playing = hostPlaying.load();
    const double hostTime = hostTimeSeconds.load();
    // Stored before band control and the kernel check, which both read serialFlag.
    serialFlag.store (pBandsSerial->load() > 0.5f);
    // The state tree is only read on the message thread; offline renders keep the last order.
    if (onMessageThread)
        refreshSerialOrder();

    // Transport start: every LFO, the modulation ones and the bands' own, restarts at phase 0.
    if (playing && ! wasPlaying)
    {
        for (int k = 0; k < mod::kNumLfos; ++k)
            modulation.lfo (k).phase.store (0.0);
        for (auto& control : bandControls)
            control.restartLfo();
    }
    wasPlaying = playing;

    // Taken before the LFOs advance; it is combined with the band control's own movement for the
    // kernel check.
    bool movement = modulation.anyActive();
    advanceLfos (dt, playing, hostTime);
    applyGlobalModulation();
    updateFollowerTimes();

    // runBandControl stands first in the expression, so it runs every tick whatever movement
    // already holds.
    movement = runBandControl (dt, nowMs, playing, hostTime) || movement;
    runKernelCheck (movement);

    tickCount.fetch_add (1);
}

void VarnEQProcessor::advanceLfos (double dt, bool playing, double hostTime)
{
    const double bpm = hostBpm.load();
    for (int k = 0; k < mod::kNumLfos; ++k)
    {
        auto& lfo = modulation.lfo (k);
        const int sync = lfo.sync.load();
        const int feel = lfo.smod.load();
        // The rate is in cycles per second, since phase is rate times seconds.
        double rate = lfoclock::baseRate (sync, lfo.rate.load(), feel, bpm);

        // Rate modulation: LFOs with a lower index have already moved in this tick.
        const juce::String target = "grate" + juce::String (k);
        bool rateModulated = false;
        double mod = 0.0;
        for (const auto& a : modulation.assignments())
            if (a.isActive() && a.param == target)
            {
                rateModulated = true;
                // Each active assignment to this LFO's rate adds its effective depth times the
                // source's unipolar value; the sum is clamped to -1..1 before it bends the rate.
                mod += (double) modulation.effDepth (a) * modulation.unipolarValue (a.source);
            }
        if (rateModulated)
            rate = lfoclock::modulatedRate (sync, lfo.rate.load(), feel, bpm, juce::jlimit (-1.0, 1.0, mod));

        double phase;
        // An unmodulated LFO while playing is locked to host time, so a given host position always
        // gives the same phase; example: rate 2 at 1.25 s gives phase 0.5. A negative host time
        // can give a negative fraction, e.g. -0.25 becomes 0.75. Stopped or rate-modulated LFOs
        // instead integrate rate times dt from the stored phase.
        if (! rateModulated && playing)
        {
            phase = lfoclock::frac (rate * hostTime);
            if (phase < 0.0)
                phase += 1.0;
        }
        else
            phase = lfoclock::frac (lfo.phase.load() + rate * dt);

        lfo.phase.store (phase);
        lfo.value.store (lfoclock::waveValue (lfo.wave.load(), phase, lfo.table));
    }
}

void VarnEQProcessor::updateFollowerTimes()
{
    for (int k = 0; k < mod::kNumFollowers; ++k)
    {
        auto& f = modulation.follower (k);
        const double attack = f.attack.load();
        const double release = f.release.load();
        const double atkMod = modulation.modulationSum ("envatk" + juce::String (k));
        const double relMod = modulation.modulationSum ("envrel" + juce::String (k));

        // Full positive modulation reaches 1 s attack or 5 s release, full negative 1 ms or 50 ms.
        const double a = atkMod != 0.0 ? attack * std::pow (atkMod < 0.0 ? attack / 0.001 : 1.0 / attack, atkMod) : attack;
        // Example: release 0.5 s with modulation -1 gives 0.5 × 0.1 = 0.05 s, with 1 gives 5 s.
        const double r = relMod != 0.0 ? release * std::pow (relMod < 0.0 ? release / 0.05 : 5.0 / release, relMod)
                                       : release;
        f.attackEff.store ((float) juce::jlimit (0.001, 1.0, std::isfinite (a) ? a : attack));
        f.releaseEff.store ((float) juce::jlimit (0.05, 5.0, std::isfinite (r) ? r : release));
    }
}

BandInputs VarnEQProcessor::bandInputs (int band) const
{
    using namespace params;
    BandInputs in;
    in.used = bandValue (band, used) > 0.5f;
    in.on = bandValue (band, on) > 0.5f;
    in.shape = (int) bandValue (band, shape);
    in.foldMode = (int) bandValue (band, foldMode);
    in.range = (int) bandValue (band, range);
    in.lfoWave = (int) bandValue (band, lfoWave);
    in.rangeMs = bandValue (band, rangeMs);
    in.rangeHz = bandValue (band, rangeHz);
    in.parallel = bandValue (band, parallel) > 0.5f;
    in.smoothFold = bandValue (band, smoothFold) > 0.5f;
    in.fb = bandValue (band, fb);
    in.freq = bandValue (band, freq);
    in.gain = bandValue (band, gain);
    in.q = bandValue (band, q);
    in.time = bandValue (band, params::time);
    in.aux2 = bandValue (band, aux2);
    in.lfoDepth = bandValue (band, lfoDepth);
    // The band control reads this counter of host changes to freq and time.
    in.automationCount = automationCounters[(size_t) band].load();

    in.anyAssignments = ! modulation.assignments().empty();
    // Without assignments, every modulated field copies its plain value and timeModSum is not
    // written.
    if (! in.anyAssignments)
    {
        in.lfoDepthMod = in.lfoDepth;
        in.lfoRateMod = bandValue (band, lfoRate);
        in.freqMod = in.freq;
        in.gainMod = in.gain;
        in.qMod = in.q;
        in.aux1Mod = bandValue (band, aux1);
        in.aux2Mod = in.aux2;
        in.fbMod = in.fb;
        return in;
    }

    in.lfoDepthMod = modulatedBandValue (band, "lfoDepth", in.lfoDepth);
    in.lfoRateMod = modulatedBandValue (band, "lfoRate", bandValue (band, lfoRate));
    in.freqMod = modulatedBandValue (band, "freq", in.freq);
    in.gainMod = modulatedBandValue (band, "gain", in.gain);
    in.qMod = modulatedBandValue (band, "q", in.q);
    in.aux1Mod = modulatedBandValue (band, "aux1", bandValue (band, aux1));
    in.aux2Mod = modulatedBandValue (band, "aux2", in.aux2);
    in.fbMod = modulatedBandValue (band, "fb", in.fb);
    // The time sum is passed raw; getBandViews scales it by twice the fold range.
    in.timeModSum = (float) modulation.modulationSum (bandParamID (band, "time"));
    return in;
}

bool VarnEQProcessor::runBandControl (double dt, unsigned int nowMs, bool playing, double hostTime)
{
    TickContext ctx;
    ctx.nowMs = nowMs;
    ctx.dt = dt;
    ctx.playing = playing;
    ctx.hostTimeSeconds = hostTime;
    ctx.serial = serialFlag.load();
    ctx.zeroLatency = pZeroLat->load() > 0.5f;
    ctx.latencyMs = latencyMs.load();
    ctx.sampleRate = currentSampleRate;
    ctx.displayDrag = displayDrag.load();
    ctx.crossfadePending = firEngine.isPending();
    ctx.guardTimeMs = autoSmoothHoldOff.load();

    bool movement = false;
    for (int b = 0; b < kNumBands; ++b)
    {
        // Each band updates against its own slot's control; the LFO output stored next is what
        // getBandViews adds to the requested fold time.
        const auto result = bandControls[(size_t) b].update (bandInputs (b), ctx, slots[(size_t) b]->control);
        bandLfoTimeOffset[(size_t) b].store (bandControls[(size_t) b].getLfoOut());
        movement = movement || result.movement;
        if (result.kernelDirty)
            kernelDirty.store (true);
        if (result.switchSmoothFoldOn)
            if (auto* p = apvts.getParameter (bandParamID (b, "smoothFold")))
            {
                // Through the host with a gesture, so the switch is recorded like a user's.
                p->beginChangeGesture();
                p->setValueNotifyingHost (1.0f);
                p->endChangeGesture();
            }
    }
    return movement;
}

void VarnEQProcessor::runKernelCheck (bool movement)
{
    // Views are built after band control, so the check sees this tick's LFO offsets and modulated
    // values.
    std::array<BandView, kNumBands> views {};
    getBandViews (views.data());

    std::array<bool, kNumBands> excluded {};
    std::array<bool, kNumBands> excludedAtPost {};
    for (size_t b = 0; b < excluded.size(); ++b)
    {
        excluded[b] = bandControls[b].isExcluded();
        // excludedAtPost is copied out, may be changed by the check, and is written back to each
        // band control afterwards.
        excludedAtPost[b] = bandControls[b].excludedAtPost;
    }

    FirCheckInputs in;
    in.views = views.data();
    in.excluded = excluded.data();
    in.excludedAtPost = excludedAtPost.data();
    in.sampleRate = currentSampleRate;
    in.latencySamples = latencySamplesHeld.load();
    in.maxFoldRangeMs = maxFoldRangeMs;
    in.linearPhase = pLinPhase->load() > 0.5f;
    in.serial = serialFlag.load();
    in.movement = movement;

    const auto result = firEngine.check (in, kernelDirty);
    for (size_t b = 0; b < excluded.size(); ++b)
    {
        bandControls[b].excludedAtPost = excludedAtPost[b];
        // Only a nonzero fade direction is stored, so a zero result leaves the slot's previous
        // direction.
        if (result.fadeDir[b] != 0)
            slots[b]->control.fadeDir.store (result.fadeDir[b]);
    }
    tailSamples.store (firEngine.getKernelLength());
}

void VarnEQProcessor::updateLatency()
{
    using namespace params;
    // Starting at 5 ms gives the fold range a floor of 5 ms even with no used band.
    double foldMs = 5.0;
    double fftMs = 0.0;
    for (int b = 0; b < kNumBands; ++b)
    {
        if (bandValue (b, used) <= 0.5f)
            continue;

        const int mode = (int) bandValue (b, foldMode);
        const int rangeIndex = (int) bandValue (b, range);
        // Every used band except Frequency Shift counts its range as a Time fold, whether or not
        // it is on; FFT folds count only when on.
        if (mode != foldFreqShift)
            foldMs = std::max (foldMs, (double) BandControl::foldRange (foldTime, rangeIndex, bandValue (b, rangeMs),
                                                                        bandValue (b, rangeHz)));

        if (mode == foldFft && bandValue (b, on) > 0.5f)
        {
            const int order = BandControl::fftOrder (rangeIndex, bandValue (b, rangeHz));
            // Example: order 11 at 48 kHz gives 2048 / 48000 × 1000 ≈ 42.7 ms.
            fftMs = std::max (fftMs, (1 << order) / currentSampleRate * 1000.0);
        }
    }
    maxFoldRangeMs = foldMs;
    fftFoldInUse.store (fftMs > 0.0);

    // Example: with zero latency off and the largest fold at 5 ms, latency is 10 ms; an FFT fold
    // at 42.7 ms raises it to 42.7. With zero latency on, only FFT folds add latency.
    const double a = pZeroLat->load() > 0.5f ? 0.0 : std::max (10.0, foldMs);
    const double newLatency = std::max (a, fftMs);
    // Changes below 0.01 ms are ignored, so the host is told and the kernel rebuilt only on a real
    // change; 10 ms at 48 kHz is 480 samples.
    if (std::abs (newLatency - latencyMs.load()) > 0.01)
    {
        latencyMs.store (newLatency);
        const int samples = (int) std::lround (newLatency * 0.001 * currentSampleRate);
        latencySamplesHeld.store (samples);
        setLatencySamples (samples);
        kernelDirty.store (true);
    }
}

void VarnEQProcessor::attachTreeListener()
{
    // The listener sits on the value-tree state's own handle, which follows the tree object that
    // replaceState installs; registering again is a no-op, so one listener call per change remains.
    if (listenedTree == apvts.state)
        return;
    apvts.state.addListener (this);
    listenedTree = apvts.state;
}

void VarnEQProcessor::refreshSerialOrder()
{
    const auto order = state::resolveSerialOrder (getSerialOrderStr());
    for (size_t i = 0; i < order.size(); ++i)
        serialOrder[i].store (order[i]);
}

// Steps of the tick that read the assignment list for targets outside the bands: output gain, mix
// and which followers have to run. Runs under the tick lock, so the list cannot change meanwhile.
void VarnEQProcessor::applyGlobalModulation()
{
    if (modulation.assignments().empty())
    {
        // Without assignments, output gain and mix carry no modulation.
        outGainModDb.store (0.0f);
        mixModSum.store (0.0f);
    }
    else
    {
        // 24 dB per unit of modulation sum: 0.5 gives 12 dB, 1 would give 24 and is held at 18.
        outGainModDb.store ((float) juce::jlimit (-18.0, 18.0, 24.0 * modulation.modulationSum ("outGain")));
        // The output stage clamps mix + sum to 0..1, so a sum beyond +-1 changes nothing; holding it
        // there keeps absurd stored depths from reaching the audio thread as infinities.
        mixModSum.store ((float) juce::jlimit (-1.0, 1.0, modulation.modulationSum ("mix")));
    }

    const bool editorShown = editorOpen.load();
    for (int k = 0; k < mod::kNumFollowers; ++k)
        modulation.follower (k).inUse.store (modulation.followerInUse (k, editorShown));
}
