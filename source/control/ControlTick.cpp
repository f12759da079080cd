#include "control/ControlTick.h"

#include "modulation/SourceClock.h"

#include <cmath>
#include <limits>

namespace varneq
{
namespace
{
// The offline clock's first block ticks at once; a counter this high also marks a stale clock whose
// step is taken as one tick period rather than the samples counted.
constexpr int64_t kOfflineFirstTickCounter = int64_t (1) << 30;
constexpr int64_t kOfflineStaleCounter = int64_t (1) << 29;
} // namespace

ControlTick::ControlTick (const ParameterCache& parametersToRead, ModulationModel& model, BlockFlow& flow,
                          const TickLock& lock, const std::atomic<bool>& editorShown)
    : parameters (parametersToRead), modulation (model), blockFlow (flow), tickLock (lock), editorOpen (editorShown)
{
    for (int i = 0; i < kNumBands; ++i)
        order[(size_t) i].store (i);
    holdOffAutoSmoothing();
}

int ControlTick::prepare (double newSampleRate)
{
    jassert (tickLock.isHeldByCurrentThread());
    sampleRate = newSampleRate;
    updateLatency();
    const int samples = (int) std::lround (latencyMs.load() * 0.001 * sampleRate);
    latencySamples.store (samples);
    kernelDirty.store (true);
    return samples;
}

void ControlTick::provideBandStorage()
{
    jassert (tickLock.isHeldByCurrentThread());
    readBands();
    const bool anyAssignments = ! modulation.assignments().empty();
    const bool serial = serialFlag.load();
    for (int b = 0; b < kNumBands; ++b)
    {
        const auto inputs = snapshots[(size_t) b].controlInputs (anyAssignments, automationCounters[(size_t) b].load());
        blockFlow.slot (b).provideStorage (BandControl::storageNeed (inputs, serial, latencyMs.load(), sampleRate));
        if (BandControl::mayRunSmooth (inputs, serial))
            blockFlow.slot (b).provideModel (toBand (snapshots[(size_t) b].view));
    }
}

void ControlTick::tickAtStart()
{
    jassert (tickLock.isHeldByCurrentThread());
    run (1.0 / 30.0, juce::Time::getMillisecondCounter());
    samplesSincePlacedTick = 0;
    placedTickLast.store (true);
}

void ControlTick::setSerialOrder (const std::array<int, kNumBands>& newOrder) noexcept
{
    for (size_t i = 0; i < newOrder.size(); ++i)
        order[i].store (newOrder[i]);
}

void ControlTick::publishTransport (bool playing, std::optional<double> timeSeconds, std::optional<double> bpm) noexcept
{
    if (timeSeconds)
        hostTimeSeconds.store (*timeSeconds);
    if (bpm)
        hostBpm.store (juce::jlimit (20.0, 999.0, *bpm));
    hostPlaying.store (playing);
}

void ControlTick::noteHostChange (int band) noexcept
{
    if (gestureCounters[(size_t) band].load() == 0)
        automationCounters[(size_t) band].fetch_add (1);
}

void ControlTick::noteGesture (int band, bool starting) noexcept
{
    auto& counter = gestureCounters[(size_t) band];
    const int step = starting ? 1 : -1;
    if (counter.fetch_add (step) + step < 0)
        counter.store (0);
}

//==================================================================================================
void ControlTick::runFromTimer (unsigned int nowMs, bool audioRan)
{
    jassert (tickLock.isHeldByCurrentThread());
    if (lastTickMs == 0)
        lastTickMs = nowMs;
    placedTickLast.store (false);
    run (audioRan ? juce::jlimit (0.0, 0.2, (nowMs - lastTickMs) * 0.001) : 0.0, nowMs);
}

void ControlTick::runOffline (double dt, unsigned int nowMs)
{
    jassert (tickLock.isHeldByCurrentThread());
    run (std::min (dt, 0.2), nowMs);
}

int ControlTick::tickOfflineIfDue (bool offline)
{
    if (offline != offlineFlag.load (std::memory_order_relaxed))
    {
        offlineFlag.store (offline);
        if (offline)
        {
            offlineClockMs = juce::Time::getMillisecondCounter();
            // The last tick fell at a known audio position (the start, say): the render goes on from
            // it, at the positions an offline render from there has its ticks.
            offlineSampleCounter = placedTickLast.load() ? samplesSincePlacedTick : kOfflineFirstTickCounter;
        }
    }

    if (! offline)
        return std::numeric_limits<int>::max();

    if (loaded.load (std::memory_order_relaxed))
        offlineSampleCounter = std::max (offlineSampleCounter, kOfflineFirstTickCounter);

    const auto interval = (int64_t) std::max (64, (int) std::floor (sampleRate / 30.0));
    if (offlineSampleCounter >= interval)
    {
        const double dt = offlineSampleCounter >= kOfflineStaleCounter ? 1.0 / 30.0
                                                                       : (double) offlineSampleCounter / sampleRate;
        {
            const TickLock::ScopedLockType lock (tickLock);
            runOffline (dt, (unsigned int) (juce::int64) offlineClockMs);
        }
        offlineTickCount.fetch_add (1);
        offlineSampleCounter = 0;
        samplesSincePlacedTick = 0;
        placedTickLast.store (true);
    }
    return (int) (interval - offlineSampleCounter);
}

void ControlTick::advanceOfflineClock (int numSamples)
{
    samplesSincePlacedTick += numSamples;
    if (! offlineFlag.load (std::memory_order_relaxed))
        return;
    offlineSampleCounter += numSamples;
    offlineClockMs += numSamples / sampleRate * 1000.0;
}

void ControlTick::run (double dt, unsigned int nowMs)
{
    if (loaded.exchange (false))
    {
        blockFlow.fir().getKernelCheck().restartGlides();
        for (auto& control : bandControls)
            control.forgetMovement();
    }
    updateLatency();
    lastTickMs = nowMs;

    const bool playing = hostPlaying.load();
    const double hostTime = hostTimeSeconds.load();
    serialFlag.store (parameters.globalOn (params::Global::bandsSerial));

    // Transport start: every LFO, the modulation ones and the bands' own, restarts at phase 0.
    if (playing && ! wasPlaying)
    {
        sourceclock::restartLfos (modulation);
        for (auto& control : bandControls)
            control.restartLfo();
    }
    wasPlaying = playing;

    bool movement = modulation.anyActive();
    sourceclock::advanceLfos (modulation, dt, playing, hostTime, hostBpm.load());
    // Everything below reads the sources as they stand after this tick's LFO step.
    modulation.collectSums (sums);
    applyGlobalModulation();
    sourceclock::updateFollowerTimes (modulation, sums);

    readBands();
    movement = runBandControl (dt, nowMs, playing, hostTime) || movement;
    writeSoloSettings();
    runKernelCheck (movement);

    tickCount.fetch_add (1);
}

// Output gain and mix offsets for the audio thread, and which followers have to run.
void ControlTick::applyGlobalModulation()
{
    outGainModDb.store ((float) juce::jlimit (-18.0, 18.0, 24.0 * sums.forGlobal (params::Global::outGain)));
    // The output stage clamps mix + sum to 0..1, so a sum beyond +-1 changes nothing; holding it
    // there keeps absurd stored depths from reaching the audio thread as infinities.
    mixModSum.store ((float) juce::jlimit (-1.0, 1.0, sums.forGlobal (params::Global::mix)));
    sourceclock::updateFollowersInUse (modulation, editorOpen.load());
}

void ControlTick::readBands()
{
    for (int b = 0; b < kNumBands; ++b)
    {
        snapshots[(size_t) b] = {};
        snapshots[(size_t) b].read (parameters, b, sums);
    }
}

// A smooth band's late fold as its record now sets it, for the all-pass design: a plain bell (not a
// notch) or a shelf without feedback; any other band asks for none (time 0).
Band ControlTick::dispersionBand (const BandView& view, const BandControlRecord& record) noexcept
{
    auto band = toBand (view);
    const int type = record.filterType.load();
    const bool plainBell = type == 0 && record.shapeFoldAmount.load() < 0.0f;
    const bool shelf = type == 1 || type == 2;
    band.time = (plainBell || shelf) && record.feedback.load() <= 0.0f ? record.delayMs.load() - record.latencyMs.load() : 0.0f;
    return band;
}

bool ControlTick::runBandControl (double dt, unsigned int nowMs, bool playing, double hostTime)
{
    TickContext ctx;
    ctx.nowMs = nowMs;
    ctx.dt = dt;
    ctx.playing = playing;
    ctx.hostTimeSeconds = hostTime;
    ctx.serial = serialFlag.load();
    ctx.zeroLatency = parameters.globalOn (params::Global::zeroLat);
    ctx.latencyMs = latencyMs.load();
    ctx.sampleRate = sampleRate;
    ctx.displayDrag = displayDrag.load();
    // A kernel still on its way in: posted and not yet crossfaded, or crossfaded behind the dry signal
    // and still fading out of it. The slots' fades follow it until it is in.
    const float dryBlend = blockFlow.fir().dryBlendSource().load (std::memory_order_relaxed);
    ctx.crossfadePending = blockFlow.fir().isPending() || (dryBlend > 0.0f && dryBlend < 1.0f);
    ctx.guardTimeMs = autoSmoothHoldOff.load();

    const bool anyAssignments = ! modulation.assignments().empty();
    const bool earlyFoldsImpossible = ctx.zeroLatency || parameters.globalOn (params::Global::bandsSerial);
    const auto& kernelCheck = blockFlow.fir().getKernelCheck();

    // The smooth bands' model cascades first, before the records that play them. A fit costs tens of
    // microseconds to a few milliseconds (Flat Bell, Ripple, a refinement), so one tick spends at most
    // modelWorkPerTick units of design work (ModelCascade::designWork), starting where the last tick
    // stopped: with every band modulated at once each is refitted every few ticks (its coefficients
    // glide in between) and the tick stays short. The work is counted, not clocked, so offline
    // renders stay reproducible.
    int work = 0;
    for (int i = 0; i < kNumBands && work < modelWorkPerTick; ++i)
    {
        const int b = (nextModelBand + i) % kNumBands;
        const auto inputs = snapshots[(size_t) b].controlInputs (anyAssignments, automationCounters[(size_t) b].load());
        if (BandControl::mayRunSmooth (inputs, ctx.serial))
        {
            work += blockFlow.slot (b).provideModel (toBand (snapshots[(size_t) b].view));
            if (work >= modelWorkPerTick)
                nextModelBand = (b + 1) % kNumBands;
        }
    }

    bool movement = false;
    for (int b = 0; b < kNumBands; ++b)
    {
        auto& snapshot = snapshots[(size_t) b];
        auto& control = bandControls[(size_t) b];
        auto inputs = snapshot.controlInputs (anyAssignments, automationCounters[(size_t) b].load());
        inputs.excludedAtPost = kernelCheck.wasExcludedAtPost (b);

        // The storage first: the slot finds it when it sees the record this tick writes.
        blockFlow.slot (b).provideStorage (BandControl::storageNeed (inputs, ctx.serial, ctx.latencyMs, sampleRate));
        auto& slot = blockFlow.slot (b);
        const auto result = control.update (inputs, ctx, slot.control);
        if (slot.getKind() == kindSmoothFold)
            slot.provideDispersion (dispersionBand (snapshot.view, slot.control));
        movement = movement || result.movement;
        if (result.kernelDirty)
            kernelDirty.store (true);
        if (result.switchSmoothFoldOn)
            parameters.setBandThroughHost (b, params::smoothFold, 1.0f);

        snapshot.resolveFoldTime (control.getLfoOut(), earlyFoldsImpossible);
    }
    return movement;
}

// The solo's settings for the band the user asks to hear soloed: its selection, and its fold time as
// its engine plays it (a slot's own delay beyond the latency, the kernel's fold time for a kernel
// band, none for the fold modes that move a band in other ways than time).
void ControlTick::writeSoloSettings()
{
    const auto listen = blockFlow.listenRequest().get();
    if (! listen.isSolo())
        return;
    const int b = listen.band;
    const auto& view = snapshots[(size_t) b].view;
    const auto& slot = blockFlow.slot (b);
    const int kind = slot.getKind();
    float foldMs = view.foldMode == params::foldTime ? view.effectiveTime : 0.0f;
    if (kind == kindBrownian || kind == kindRunawayRes || kind == kindParallelFold || kind == kindSmoothFold)
        foldMs = slot.control.delayMs.load() - slot.control.latencyMs.load();
    blockFlow.soloRecord().store (SoloSettings::forBand (b, view, foldMs, slot.getDrift()));
}

void ControlTick::runKernelCheck (bool movement)
{
    std::array<BandView, kNumBands> views;
    std::array<bool, kNumBands> excluded {};
    for (int b = 0; b < kNumBands; ++b)
    {
        auto& snapshot = snapshots[(size_t) b];
        const auto& slot = blockFlow.slot (b);
        snapshot.readSlot (slot.getDrift(), slot.getRunawayLevel());
        views[(size_t) b] = snapshot.view;
        excluded[(size_t) b] = bandControls[(size_t) b].isExcluded();
    }

    FirCheckInputs in;
    in.views = views.data();
    in.excluded = excluded.data();
    in.sampleRate = sampleRate;
    in.latencySamples = latencySamples.load();
    in.maxFoldRangeMs = maxFoldRangeMs;
    in.linearPhase = parameters.globalOn (params::Global::linPhase);
    in.serial = serialFlag.load();
    in.movement = movement;

    const auto result = blockFlow.fir().check (in, kernelDirty);
    // The kernel's part of a delta follows the kernel the check has just designed.
    const auto listen = blockFlow.listenRequest().get();
    blockFlow.deltaKernel().update (listen.isDelta() ? listen.band : -1, blockFlow.fir().getKernelCheck(), sampleRate);
    for (int b = 0; b < kNumBands; ++b)
        if (result.fadeDir[(size_t) b] != 0)
            blockFlow.slot (b).control.fadeDir.store (result.fadeDir[(size_t) b]);
    tailSamples.store (computeTailSamples());
}

int ControlTick::computeTailSamples() const noexcept
{
    // What still sounds after the input stops, beyond the latency: the kernel, and every band in a slot
    // with its delays and its slowest ring, until it is below -120 dBFS from a ring that started as
    // loud as the plug-in lets it (+36 dBFS).
    constexpr double decayDb = 156.0;
    int tail = blockFlow.fir().getKernelLength();
    for (int b = 0; b < kNumBands; ++b)
        tail = std::max (tail, blockFlow.slot (b).ringSamples (decayDb));
    return tail + 1024;
}

// The latency follows the bands: at least 10 ms of fold look-ahead (unless zero latency is on), the
// longest fold range of a used band, or the frame of an FFT fold that plays.
void ControlTick::updateLatency()
{
    using namespace params;
    double foldMs = 5.0;
    double fftMs = 0.0;
    for (int b = 0; b < kNumBands; ++b)
    {
        const auto value = [&] (BandParam p) { return parameters.bandValue (b, p); };
        if (value (used) <= 0.5f)
            continue;

        const int mode = (int) value (foldMode);
        const int rangeIndex = (int) value (range);
        if (mode != foldFreqShift)
            foldMs = std::max (foldMs, (double) BandControl::foldRange (foldTime, rangeIndex, value (rangeMs), value (rangeHz)));

        if (mode == foldFft && value (on) > 0.5f)
        {
            const int fftOrder = BandControl::fftOrder (rangeIndex, value (rangeHz));
            fftMs = std::max (fftMs, (1 << fftOrder) / sampleRate * 1000.0);
        }
    }
    maxFoldRangeMs = foldMs;
    fftFoldInUse.store (fftMs > 0.0);

    const double a = parameters.globalOn (Global::zeroLat) ? 0.0 : std::max (10.0, foldMs);
    const double newLatency = std::max (a, fftMs);
    if (std::abs (newLatency - latencyMs.load()) > 0.01)
    {
        latencyMs.store (newLatency);
        const int samples = (int) std::lround (newLatency * 0.001 * sampleRate);
        latencySamples.store (samples);
        if (onLatencyChanged)
            onLatencyChanged (samples);
        kernelDirty.store (true);
    }
}

//==================================================================================================
void ControlTick::readBandViews (BandView* out) const
{
    jassert (tickLock.isHeldByCurrentThread() || juce::MessageManager::existsAndIsCurrentThread());

    ModulationSums now;
    modulation.collectSums (now);
    const bool earlyFoldsImpossible = parameters.globalOn (params::Global::zeroLat)
                                      || parameters.globalOn (params::Global::bandsSerial);
    for (int b = 0; b < kNumBands; ++b)
    {
        BandSnapshot snapshot;
        snapshot.read (parameters, b, now);
        snapshot.resolveFoldTime (bandControls[(size_t) b].getLfoOut(), earlyFoldsImpossible);
        const auto& slot = blockFlow.slot (b);
        snapshot.readSlot (slot.getDrift(), slot.getRunawayLevel());

        // The FFT frame is only filled in for FFT folds; otherwise the caller's value stays.
        const int callersFftSize = out[b].fftSize;
        out[b] = snapshot.view;
        if (snapshot.view.foldMode != params::foldFft)
            out[b].fftSize = callersFftSize;
    }
}
} // namespace varneq
