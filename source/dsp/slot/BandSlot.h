#pragma once

#include "BandControlRecord.h"
#include "BandFilterNetwork.h"
#include "BrownianWander.h"
#include "FftFold.h"
#include "dsp/FoldDispersion.h"
#include "FreqShifter.h"
#include "dsp/GlidingBiquad.h"
#include "dsp/GlidingDelay.h"
#include "dsp/KernelShareRamp.h"
#include "MultiTapBandDelay.h"
#include "ModelCascade.h"
#include "RunawayRes.h"
#include "ShepFold.h"
#include "SlotSettings.h"
#include "SlotStorage.h"
#include "TransientFold.h"

#include <atomic>

namespace varneq
{
// One band's engine slot. The control tick chooses the slot's engine kind (0 = the band is rendered
// by the FIR kernel or not at all) and writes its control record; the audio thread asks every slot
// whose kind is not 0 to add its contribution to the block.
//
// The slot plays from storage made for what its band needs (SlotStorage): the control tick makes
// it off the audio thread and posts it; the slot takes it at the start of a block and hands the old
// one back for the tick to free. A slot without storage is silent.
//
// Kind 7 is the smooth time-domain fold: a split network (BandFilterNetwork) isolates the band,
// moves it by its fold delay and adds the difference between the moved and the aligned band. The
// other kinds form a band signal, limit it softly and pass it through the fold delay (kind 4 also
// through the alignment delay, mixing half and half). Every delay time glides; nothing jumps.
class BandSlot
{
public:
    BandSlot();
    ~BandSlot();
    BandSlot (const BandSlot&) = delete;
    BandSlot& operator= (const BandSlot&) = delete;

    // Takes the rate, clears every state, reseeds the Brownian generator (so a render from the start
    // is reproducible) and frees the storage, which was sized for the old rate: the control tick
    // provides new storage before the next block. Host thread, audio stopped.
    void prepare (double newSampleRate);

    // Control tick's thread: makes sure storage reaching `need` is posted (allocating it here when
    // what was posted falls short, or holds far more than needed), and frees what the audio thread
    // handed back. Without a need the storage goes. When the allocation fails the slot keeps what it
    // has (its delays are cut to it) and the next call tries again.
    void provideStorage (const SlotStorageNeed& need);
    // Bytes of the storage last posted (the tick's thread).
    std::size_t getStorageBytes() const noexcept { return posted != nullptr ? posted->bytes() : 0; }

    // Control tick's thread: designs the cascade a smooth (kind 7) band's aligned part follows, for
    // the band's response as the model gives it (ModelCascade), and posts it when the band has changed
    // since the last post; the audio thread takes the newest at the start of its next block. A design
    // costs tens of microseconds to a few milliseconds, so it never runs on the audio thread. Call it
    // before the record that asks for the band, so that the slot finds both. A changed band gets the
    // plain design, the same band on a later call the refined one. Returns the work the design took
    // (ModelCascade::designWork), 0 if there was nothing to design.
    int provideModel (const Band& band);

    // Control tick's thread, after the record is written: designs the all-pass cascade that plays a
    // smooth bell's late fold (FoldDispersion) for `band`, its time the fold in ms (0 or less for
    // none, as for feedback, which echoes through the plain delay), and posts it when it has changed.
    // The audio thread takes the newest at the start of its next block.
    void provideDispersion (const Band& band);

    // Control tick's thread: how many samples the slot may still sound after its input falls silent,
    // from its record as the tick last wrote it and the designs it last posted, until a ring that
    // starts `decayDb` above the level it must end below has died away. 0 for a slot in the kernel.
    int ringSamples (double decayDb) const noexcept;

    // Which of the 20 bands this is: seeds the Brownian generator. Call before prepare.
    void setSlotIndex (int index) noexcept { slotIndex = index; }

    // The FIR stage's crossfade position and dry blend, sample by sample (KernelShareRamp), which the
    // kind 7 slot fade follows in the fast path: the kernel's share of the band is the position (or
    // its complement) of what is not dry. Null restores the slot's own, position 1 and blend 0.
    void setKernelShare (const KernelShareRamp* ramp) noexcept { kernelShare = ramp != nullptr ? ramp : &ownShare; }

    int getKind() const noexcept { return control.kind.load (std::memory_order_acquire); }
    void setKind (int newKind) noexcept { control.kind.store (newKind, std::memory_order_release); }

    // The band's control record: written by the control tick, read by this slot's engine.
    BandControlRecord control;

    // Snaps the fold delays and tap settings to their targets and clears the feedback memory,
    // so that a change of routing does not glide from settings made for the other routing. Takes
    // effect at the start of the slot's next block, on the targets of that block.
    void resetFoldGlide() noexcept
    {
        snapPending = true;
        ++routingResets;
    }
    int getRoutingResetCount() const noexcept { return routingResets; }

    // The block flow skipped this slot for a while (bypass): its rings and filters hold sound from
    // before the pause, so its next block starts afresh, as after a block of kind 0. Audio thread.
    void pause() noexcept { lastKind = kindFir; }

    // Runs one block. `in` is what the band reads (parallel routing: the input; serial: the signal as
    // the bands before it left it). A smooth (kind 7) band shapes `chain` in place with its aligned
    // part and puts its fold there too; the other kinds add what they contribute (a resonance, a
    // shifted band, ...) to `add`. In serial
    // routing all three are the same buffer. numChannels is 1 or 2. A call with kind 0 only notes the
    // pause: the next kind starts afresh.
    void process (const float* const* in, float* const* chain, float* const* add, int numChannels,
                  int numSamples) noexcept;

    // Published after each block for the band snapshot (audio thread writes, any thread reads):
    // the Brownian drift in octaves and the Runaway Res level 0..1.
    float getDrift() const noexcept { return publishedDrift.load (std::memory_order_relaxed); }
    float getRunawayLevel() const noexcept { return publishedLevel.load (std::memory_order_relaxed); }

    // Inspection for tests (audio thread state, read while the slot is idle).
    const BrownianWander& getBrownian() const noexcept { return brownian; }
    const RunawayRes& getRunaway() const noexcept { return runaway; }

private:
    // The band-pass signal of the parallel fold (kind 4).
    struct ParallelBand
    {
        GlidingBiquad bandPass;
        void beginBlock (const SlotSettings& s) noexcept { bandPass.setBandPass (s.freq, s.q); }
        void beginSample (float) noexcept { bandPass.glide(); }
        float process (int c, float x, float) noexcept { return bandPass.processBandPass (c, x); }
    };

    // What the kind 7 slot fade heads for at each sample of a block. Outside the fast path, 1. In it,
    // the kernel's share of the band: of the part of the FIR stage's output that is not the dry
    // signal, the old kernel's (dir 1: the band leaves the kernel) or the new one's (dir -1: it
    // returns); with no handover under way, the fixed target the control tick set.
    struct FadeGoal
    {
        KernelShareRamp::Values share;
        int dir = 0;
        float fixed = 1.0f;

        float at (int i) const noexcept
        {
            if (dir == 0)
                return fixed;
            const float position = share.positionAt (i);
            const float wet = 1.0f - std::clamp (share.blendAt (i), 0.0f, 1.0f);
            return dir > 0 ? 1.0f - wet * (1.0f - position) : 1.0f - wet * position;
        }

        bool isConstantOne() const noexcept { return dir == 0 ? fixed == 1.0f : share.isConstant() && at (0) == 1.0f; }
    };

    void takeStorage() noexcept;
    void takeModel() noexcept;
    void takeDispersion() noexcept;
    void freeStorage() noexcept;
    bool hasStorage() const noexcept { return current != nullptr && ! current->isEmpty(); }
    void enterKind (const SlotSettings& s) noexcept;
    void healState (int kind) noexcept;
    void runSmoothFold (const SlotSettings& s, const float* const* in, float* const* chain, int numChannels,
                        int numSamples) noexcept;
    template <int family, int channels, bool withFeedback, int mode = 0>
    void smoothFoldLoopFor (bool steady, const SlotSettings& s, const FadeGoal& fade, const float* const* in,
                            float* const* chain, int numSamples) noexcept;
    template <int family, int channels, bool withFeedback, bool steady, int mode>
    void smoothFoldLoop (const SlotSettings& s, const FadeGoal& fade, const float* const* in, float* const* chain,
                         int numSamples) noexcept;
    // The smooth fold loop works in chunks of this many samples.
    static constexpr int foldChunk = 64;
    // Plays sample j of a chunk through the fold's all-pass cascade (see runSmoothFold).
    template <int channels, int mode>
    void disperseChain (const float* source, float* shaped, float (*folds)[foldChunk], int j) noexcept;
    template <bool scaleByGain, bool halfAligned, typename Kind>
    void singlePath (Kind& kind, const SlotSettings& s, const float* const* in, float* const* out, int numChannels,
                     int numSamples) noexcept;

    double sampleRate = 48000.0;
    int slotIndex = 0;
    bool prepared = false;
    bool snapPending = false;
    int routingResets = 0; // audio thread only
    int lastKind = 0;

    // The time machinery shared by the kinds.
    GlidingDelay foldDelay, alignDelay;
    MultiTapBandDelay tapDelay;
    float feedbackMemory[2] {};
    float gainSmoothed = 0.0f;   // smoothed gainMinusOne (4 ms)
    float foldAmount = 0.0f;     // smoothed shapeFoldAmount (4 ms), kind 7
    float slotFade = 1.0f;       // kind 7 output gain (5 ms)
    float foldWeight = 0.0f;     // kind 7: how far a fold takes its region from the chain, 0..1 (4 ms)
    float dispersionMix = 0.0f;  // kind 7 bells: the all-pass fold's share against the delayed band (4 ms)
    float dispersionTarget = 0.0f; // what dispersionMix heads for in this block
    bool dispersionWanted = false; // audio thread: the latest design builds the fold as an all-pass
    float a4 = 0.0052f, a5 = 0.0042f;

    // The kinds.
    BandFilterNetwork network;
    ParallelBand parallelBand;
    BrownianWander brownian;
    RunawayRes runaway;
    FreqShifter shifter;
    ShepFold shep;
    FftFold fftFold;
    TransientFold transient;

    // Storage: the audio thread plays `current`; the tick posts to `incoming` and frees `retired`.
    SlotStorage* current = nullptr;                  // audio thread
    SlotStorage* posted = nullptr;                   // tick's thread: the newest storage it posted
    std::atomic<SlotStorage*> incoming { nullptr };  // tick -> audio
    std::atomic<SlotStorage*> retired { nullptr };   // audio -> tick

    // Model cascades, three-way: the tick designs into models[modelWrite] and swaps it with the middle
    // (marked fresh); the audio thread swaps the fresh middle with models[modelRead]. Neither ever
    // waits, and neither touches the buffer the other works on.
    static constexpr int freshModel = 4;
    std::array<ModelCascade, 3> models {};
    int modelWrite = 0;                      // tick's thread
    int modelRead = 1;                       // audio thread
    std::atomic<int> modelMiddle { 2 };      // index, plus freshModel when not yet taken
    Band postedBand;                         // tick's thread: the band the last post was made for
    double postedRate = 0.0;                 // and the rate (0: nothing posted)
    bool postedRefined = false;              // whether that post was the refined design
    double postedRing = 0.0;                 // tick's thread: the slowest decay of that design, in samples per neper

    KernelShareRamp ownShare;
    const KernelShareRamp* kernelShare = &ownShare; // the FIR stage writes, this slot reads after it
    // The fold's all-pass designs, passed three-way like the model cascades.
    std::array<FoldDispersion, 3> dispersions {};
    int dispersionWrite = 0;                 // tick's thread
    int dispersionRead = 1;                  // audio thread
    std::atomic<int> dispersionMiddle { 2 }; // index, plus freshModel when not yet taken
    Band dispersedBand;                      // tick's thread: the band the last design was made for
    double dispersedRate = 0.0;              // and the rate (0: nothing posted)
    bool dispersionRefined = false;          // whether that post was the refined design
    double dispersedRing = 0.0;              // tick's thread: the slowest decay of that design, in samples per neper

    std::atomic<float> publishedDrift { 0.0f };                 // audio thread writes, snapshots read
    std::atomic<float> publishedLevel { 0.0f };                 // audio thread writes, snapshots read
};
} // namespace varneq
