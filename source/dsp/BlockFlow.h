#pragma once

#include "dsp/AnalyserRing.h"
#include "dsp/DryDelayRing.h"
#include "dsp/OutputStage.h"
#include "dsp/fir/FirEngine.h"
#include "dsp/slot/BandSlot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace varneq
{
// One audio block through the engine: input gain, then (after the caller's envelope followers)
// bypass or the dry ring, the FIR stage, the band slots in parallel or serial order, the output stage,
// and the analyser ring for the display. Owns everything that renders audio; reads nothing of the
// parameters itself: each block's settings come in as plain values.
class BlockFlow
{
public:
    static constexpr int kNumBands = 20;

    // What one block needs from the controls, read once at its start.
    struct BlockSettings
    {
        int latencySamples = 0;
        bool bypass = false;                        // the processor's own bypass (the delayed dry signal)
        bool serial = false;                        // serial routing: slots in `serialOrder`, each on the last's output
        const std::array<std::atomic<int>, kNumBands>* serialOrder = nullptr; // required when serial
        bool feedAnalyser = false;                  // the editor shows the spectrum
        OutputStage::Settings output;
    };

    BlockFlow();

    // Host thread, while the audio thread is stopped (the processor holds the tick lock) ------------
    // Sizes every buffer for the rate and largest block, starts the input gain at `inGainDb`, snaps
    // the output stage to `output`, and starts the FIR engine from the pure latency delay.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels, float inGainDb,
                  const OutputStage::Settings& output, int latencySamples);

    // Audio thread ------------------------------------------------------------------------------------
    // Ramps channels [0, numChannels) towards the input gain; both channels share one ramp.
    void applyInputGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float inGainDb) noexcept;
    // The rest of the block, in place on channels [0, numChannels).
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const BlockSettings& settings) noexcept;
    // The host's bypass: the input delayed by the latency, so it stays aligned.
    void processBypassed (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, int latencySamples) noexcept;

    // Any thread (the parts' own rules apply) ----------------------------------------------------------
    BandSlot& slot (int band) noexcept { return *slots[(size_t) band]; }
    const BandSlot& slot (int band) const noexcept { return *slots[(size_t) band]; }
    FirEngine& fir() noexcept { return firEngine; }
    // Bytes of audio memory the flow holds: its buffers, the slots' storage and the FIR engine's
    // (the tick's thread, or with the audio stopped).
    std::size_t allocatedBytes() const noexcept;
    const FirEngine& fir() const noexcept { return firEngine; }
    const AnalyserRing& analyserRing() const noexcept { return analyser; }

private:
    void passDelayed (float* const* ch, int numChannels, int numSamples, int latencySamples) noexcept;
    void runBandSlots (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const BlockSettings& settings) noexcept;

    FirEngine firEngine;
    std::array<std::unique_ptr<BandSlot>, kNumBands> slots;
    DryDelayRing dryRing;
    OutputStage outputStage;
    AnalyserRing analyser;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGain { 1.0f };
    juce::AudioBuffer<float> inputCopy;
    // Parallel routing: what the kinds that contribute by nature add beside the chain of smooth bands,
    // summed here and added once every band has shaped the chain.
    juce::AudioBuffer<float> contributions;
    double sampleRate = 48000.0;

    bool previousSerialRouting = false; // audio thread only
    bool engineSkipped = false;         // audio thread only: a bypassed block left the engine out
};
} // namespace varneq
