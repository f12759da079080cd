#pragma once

#include "dsp/slot/BandControlRecord.h"
#include "dsp/slot/SlotStorage.h"

#include <atomic>

namespace varneq
{
// What the band control needs to know about one band at one tick: its raw parameters, their
// modulated values and the modulation of its fold time, gathered by the processor.
struct BandInputs
{
    bool used = false, on = true;
    int shape = 0, foldMode = 0, range = 2, lfoWave = 0;
    float rangeMs = 5.0f, rangeHz = 50.0f;
    bool parallel = false, smoothFold = true;
    float fb = 0.0f;                   // raw: decides the engine
    float freq = 1000.0f, gain = 0.0f, q = 1.0f, time = 0.0f, aux2 = 0.5f;
    float lfoDepth = 0.0f;             // raw: the rising-edge rule looks at what the user set
    float lfoDepthMod = 0.0f, lfoRateMod = 0.25f;
    float freqMod = 1000.0f, gainMod = 0.0f, qMod = 1.0f, aux1Mod = 0.0f, aux2Mod = 0.5f, fbMod = 0.0f;
    float timeModSum = 0.0f;           // sum of effDepth x unipolar source value over the band's time assignments
    bool anyAssignments = false;       // the modulation model has at least one assignment
    int automationCount = 0;           // host changes of freq/time outside gestures, ever
    bool excludedAtPost = false;       // the kernel posted last was designed without this band
};

// What holds for every band at one tick.
struct TickContext
{
    unsigned int nowMs = 0;
    double dt = 0.0;
    bool playing = false;
    double hostTimeSeconds = 0.0;
    bool serial = false;
    bool zeroLatency = false;
    double latencyMs = 10.0;
    double sampleRate = 48000.0;
    bool displayDrag = false;      // the user is dragging a band on the display
    bool crossfadePending = false; // a kernel has been posted but is not yet all that sounds
    unsigned int guardTimeMs = 0;  // before this the LFO-depth rule does not switch smooth fold on
};

struct BandControlResult
{
    bool kernelDirty = false;      // the kernel must be rebuilt (band entered or left the fast path)
    bool movement = false;         // the band's own LFO moves it
    bool switchSmoothFoldOn = false; // the caller sets the band's smoothFold through the host
};

// Chooses one band's engine at each control tick, moves still FIR bands into a slot while they are
// being moved and back when they settle, runs the band's own fold LFO and writes the band's control
// record. Runs on the control tick's thread only, except for the atomics other threads read.
class BandControl
{
public:
    BandControlResult update (const BandInputs& in, const TickContext& ctx, BandControlRecord& record);

    // Fold range of the band as the engine uses it: ms for Time and Transient, Hz for Freq Shift,
    // cycles per second for Shep, 1 for FFT.
    static float foldRange (int foldMode, int range, float rangeMs, float rangeHz) noexcept;
    // log2 of the FFT fold's frame length for a `range` index and custom value.
    static int fftOrder (int range, float rangeHz) noexcept;
    // The engine kind the band's settings ask for, leaving the fast path aside.
    static int candidateKind (const BandInputs& in, bool serial) noexcept;
    // What the band's slot must be able to reach at this latency, whatever engine the band moves to
    // (the fast path, a fold mode's own kind); nothing for a band that is not used. A band switched
    // off keeps its storage, so switching it on again needs no wait.
    static SlotStorageNeed storageNeed (const BandInputs& in, bool serial, double latencyMs, double sampleRate) noexcept;
    // Whether the band can run in the smooth engine (kind 7) this tick, by itself or through the fast
    // path, and so needs the model cascade of its aligned part (which follows the band's snapshot as
    // toBand describes it).
    static bool mayRunSmooth (const BandInputs& in, bool serial) noexcept;

    void restartLfo() noexcept { lfoPhase = 0.0; }
    // New settings were loaded: the band's next values are where it is, not a movement to follow.
    void forgetMovement() noexcept { hasLastValues = false; }
    float getLfoOut() const noexcept { return lfoOut.load (std::memory_order_relaxed); }
    bool isExcluded() const noexcept { return excluded.load (std::memory_order_relaxed); }
    // Changes in the current run of host automation (0 once it has paused for 301 ms); any thread.
    int getAutomationRunLength() const noexcept { return publishedRunLength.load (std::memory_order_relaxed); }

private:
    float runLfo (const BandInputs& in, const TickContext& ctx, float range);
    bool detectMovement (const BandInputs& in, const TickContext& ctx, float range);
    void writeRecord (int kind, const BandInputs& in, const TickContext& ctx, float range, BandControlRecord& r) const;

    double lfoPhase = 0.0;
    std::atomic<float> lfoOut { 0.0f };    // tick writes, band snapshots read
    std::atomic<bool> excluded { false };  // tick writes, kernel design reads
    std::atomic<int> publishedRunLength { 0 }; // tick writes, the editor's engine switch reads
    unsigned int holdUntil = 0;
    double lastFreq = 1000.0, lastGain = 0.0, lastQ = 1.0, lastTime = 0.0;
    bool hasLastValues = false; // the first look at a band is not a movement
    int counterSeen = 0, runLength = 0;
    unsigned int lastChangeMs = 0;
    bool userSwitchedOff = false;
    bool previousSmoothFold = true;
    bool seenBefore = false; // edges need a previous tick
    float previousLfoDepth = 0.0f;
};
} // namespace varneq
