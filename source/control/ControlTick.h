#pragma once

#include "control/BandControl.h"
#include "control/BandSnapshot.h"
#include "dsp/BandResponse.h"
#include "dsp/BlockFlow.h"
#include "modulation/ModulationModel.h"
#include "modulation/TickLock.h"
#include "params/ParameterCache.h"

#include <array>
#include <atomic>
#include <functional>
#include <optional>

namespace varneq
{
// The control-rate half of the engine, about 30 times a second: advances the modulation sources,
// keeps the latency in step with the bands, reads every band once into a snapshot, chooses each
// band's engine and writes its slot's control record, and rebuilds the FIR kernel when needed.
//
// Two clocks drive it. In real time the processor's timer calls runFromTimer on the message thread;
// while a host renders offline, the audio thread counts samples (tickOfflineIfDue,
// advanceOfflineClock) and runs a tick every max(64, rate / 30) samples. Either way a tick runs under the tick lock, so the
// two never overlap, and everything it hands to the audio thread is an atomic.
class ControlTick
{
public:
    static constexpr int kNumBands = params::kNumBands;
    static constexpr int kTimerIntervalMs = 33;

    ControlTick (const ParameterCache& parameters, ModulationModel& modulation, BlockFlow& blockFlow,
                 const TickLock& tickLock, const std::atomic<bool>& editorOpen);

    // Called on the tick's thread when the latency the host must hear about changes.
    std::function<void (int latencySamples)> onLatencyChanged;

    // Host thread, under the tick lock (the audio thread is stopped) ----------------------------------
    // Takes the new sample rate and brings the latency up to date at once, so a host that reads it
    // after preparation gets the value playback will use. Returns the latency in samples.
    int prepare (double sampleRate);
    // After the block flow is prepared (which frees the slots' storage): gives every used band's slot
    // storage for its settings at once, so the first block plays them.
    void provideBandStorage();
    // Last in a preparation: the first tick, so that the first block plays the settings (kernel and
    // all) whichever clock then drives the ticks, and a render that turns out to run offline or ahead
    // of the clock goes on from it at the same audio positions as any other render of the same audio.
    void tickAtStart();

    // Message thread -----------------------------------------------------------------------------------
    // One tick of the real-time clock, dt measured from the millisecond counter. Tick lock held.
    // Without audio since the last tick (`audioRan` false: a host that stopped calling, a Standalone
    // without a sound card) the LFOs stand still: nothing is heard, and a moving picture of them
    // would keep an idle editor drawing.
    void runFromTimer (unsigned int nowMs, bool audioRan = true);
    // The serial band order from the state tree (only the message thread reads the tree).
    void setSerialOrder (const std::array<int, kNumBands>& order) noexcept;

    // Audio thread -------------------------------------------------------------------------------------
    // The host's transport at the start of a block (values the host did not give keep their last).
    void publishTransport (bool playing, std::optional<double> timeSeconds, std::optional<double> bpm) noexcept;
    // Offline (a host's offline render, or audio running ahead of the wall clock): runs a tick (taking
    // the tick lock) when one is due at this point of the render and returns how many samples may pass
    // before the next one, so that the caller can cut its block there: ticks then fall on the same
    // audio positions whatever the host's block size, and so does everything they change. A render
    // that starts while the last tick fell at a known audio position (the tick at the start, or an
    // offline one) goes on from it at its audio positions; otherwise the first offline samples tick at
    // once, as do the first after new settings were loaded. In real time it only notes that rendering is not offline (and returns the largest int).
    int tickOfflineIfDue (bool offline);
    // Counts the samples of the block just rendered (the offline clock moves only offline).
    void advanceOfflineClock (int numSamples);
    bool isRenderingOffline() const noexcept { return offlineFlag.load(); }

    // Tick lock held -----------------------------------------------------------------------------------
    // One tick of dt seconds (capped at 0.2 s), as the offline clock runs it.
    void runOffline (double dt, unsigned int nowMs);

    // Message thread, or tick lock held --------------------------------------------------------------
    // Every band's snapshot now, from the live parameters and the current modulation.
    void readBandViews (BandView* out) const;

    // Any thread ---------------------------------------------------------------------------------------
    void markKernelDirty() noexcept { kernelDirty.store (true); }
    // New settings were loaded (a state or a preset): the next tick designs the kernel for them at
    // once, without gliding from the old ones, and offline the next block ticks before its audio.
    void settingsLoaded() noexcept
    {
        kernelDirty.store (true);
        loaded.store (true);
    }
    bool isKernelDirty() const noexcept { return kernelDirty.load(); }
    double getLatencyMs() const noexcept { return latencyMs.load(); }
    // The length of band `band`'s current host automation run (any thread; 0 for a band out of range).
    int getAutomationRunLength (int band) const noexcept
    {
        return band >= 0 && band < kNumBands ? bandControls[(size_t) band].getAutomationRunLength() : 0;
    }
    int getLatencySamples() const noexcept { return latencySamples.load (std::memory_order_relaxed); }
    int getTailSamples() const noexcept { return tailSamples.load(); }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isFftFoldInUse() const noexcept { return fftFoldInUse.load(); }
    bool isSerialRouting() const noexcept { return serialFlag.load(std::memory_order_relaxed); }
    const std::array<std::atomic<int>, kNumBands>& serialOrder() const noexcept { return order; }
    float getOutGainModDb() const noexcept { return outGainModDb.load (std::memory_order_relaxed); }
    float getMixModSum() const noexcept { return mixModSum.load (std::memory_order_relaxed); }
    bool isHostPlaying() const noexcept { return hostPlaying.load(); }
    double getHostTimeSeconds() const noexcept { return hostTimeSeconds.load(); }
    double getHostBpm() const noexcept { return hostBpm.load(); }
    int64_t getTickCount() const noexcept { return tickCount.load(); }
    int64_t getOfflineTickCount() const noexcept { return offlineTickCount.load(); }

    // The user drags a band on the display: a moving FIR band stays in its slot meanwhile.
    void setDisplayDrag (bool dragging) noexcept { displayDrag.store (dragging); }
    bool isDisplayDrag() const noexcept { return displayDrag.load(); }
    // Until this millisecond counter value the band control does not switch smoothFold on by itself.
    juce::uint32 getAutoSmoothHoldOff() const noexcept { return autoSmoothHoldOff.load(); }
    void holdOffAutoSmoothing() noexcept { autoSmoothHoldOff.store (juce::Time::getMillisecondCounter() + 1000); }

    // Host changes of a band's frequency or fold time: outside a gesture they count as automation.
    void noteHostChange (int band) noexcept;
    void noteGesture (int band, bool starting) noexcept;
    int getAutomationCount (int band) const noexcept { return automationCounters[(size_t) band].load(); }
    int getGestureCount (int band) const noexcept { return gestureCounters[(size_t) band].load(); }

private:
    void run (double dt, unsigned int nowMs);
    void updateLatency();
    void readBands();
    int computeTailSamples() const noexcept;
    static Band dispersionBand (const BandView& view, const BandControlRecord& record) noexcept;
    bool runBandControl (double dt, unsigned int nowMs, bool playing, double hostTime);
    void writeSoloSettings();
    void runKernelCheck (bool movement);
    void applyGlobalModulation();

    const ParameterCache& parameters;
    ModulationModel& modulation;
    BlockFlow& blockFlow;
    const TickLock& tickLock;
    const std::atomic<bool>& editorOpen; // editor writes, the tick reads

    // Tick thread only.
    std::array<BandControl, kNumBands> bandControls;
    std::array<BandSnapshot, kNumBands> snapshots;
    ModulationSums sums;
    bool wasPlaying = false;
    unsigned int lastTickMs = 0;
    double maxFoldRangeMs = 10.0; // largest fold range of the used bands, for the kernel length
    static constexpr int modelWorkPerTick = 4;
    int nextModelBand = 0;        // where the next tick's model fits start
    double sampleRate = 48000.0;  // written by prepare only

    // Audio thread only (the offline clock).
    double offlineClockMs = 0.0;
    int64_t offlineSampleCounter = 0;
    int64_t samplesSincePlacedTick = 0; // since the last tick at a known audio position (the start's or an offline one)

    std::atomic<bool> kernelDirty { true };         // anyone raises it, only the tick clears it
    std::atomic<bool> loaded { false };             // state loads raise it, the tick and the offline clock clear it
    std::atomic<double> latencyMs { 10.0 };         // tick writes, audio thread and host read
    std::atomic<int> latencySamples { 480 };        // tick writes, audio thread reads
    std::atomic<int> tailSamples { 4096 };          // tick writes, host reads
    std::atomic<bool> fftFoldInUse { false };       // tick writes, editor reads
    std::atomic<bool> serialFlag { false };         // tick writes, audio thread reads
    std::array<std::atomic<int>, kNumBands> order {}; // message thread writes, audio thread reads
    std::atomic<float> outGainModDb { 0.0f };       // tick writes, audio thread reads
    std::atomic<float> mixModSum { 0.0f };          // tick writes, audio thread reads
    std::atomic<bool> offlineFlag { false };        // audio thread writes, timer reads
    std::atomic<int64_t> tickCount { 0 };
    std::atomic<int64_t> offlineTickCount { 0 };
    std::atomic<bool> placedTickLast { false };     // the last tick fell at a known audio position (not the timer's)
    std::atomic<bool> displayDrag { false };        // editor writes, tick reads
    std::atomic<juce::uint32> autoSmoothHoldOff { 0 }; // state loads write, tick reads
    std::atomic<double> hostTimeSeconds { 0.0 };    // audio thread writes, tick reads
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostBpm { 120.0 };
    std::array<std::atomic<int>, kNumBands> automationCounters {}; // parameter listeners write, tick reads
    std::array<std::atomic<int>, kNumBands> gestureCounters {};    // parameter listeners write, tick reads
};
} // namespace varneq
