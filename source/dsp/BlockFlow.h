#pragma once

#include "dsp/AnalyserRing.h"
#include "dsp/DryDelayRing.h"
#include "dsp/ListenFader.h"
#include "dsp/ListenTarget.h"
#include "dsp/OutputDuck.h"
#include "dsp/OutputStage.h"
#include "dsp/SoloSelection.h"
#include "dsp/fir/DeltaKernel.h"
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
//
// Listening: instead of the mix the output can play one band's solo (SoloSelection, from the input)
// or its delta (the output with the band minus the output without it). A delta has two parts: what
// the kernel gains from the band (DeltaKernel), and what the band's slot does, with the slot run
// after every other band (what it changes in the chain, plus what it adds). ListenFader moves
// between the mix and the listening without a click, and OutputDuck silences the output while a
// whole sound state changes.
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

    // Listening (threads as noted) ---------------------------------------------------------------------
    // What the editor or a render asks to hear: message thread writes, control tick and audio read.
    ListenRequest& listenRequest() noexcept { return listenAsked; }
    const ListenRequest& listenRequest() const noexcept { return listenAsked; }
    // The solo's settings for the band asked for: the control tick writes, the audio thread reads.
    SoloSelection::Record& soloRecord() noexcept { return soloSettings; }
    // The kernel's part of a delta: the control tick updates it, the audio thread runs it.
    DeltaKernel& deltaKernel() noexcept { return kernelPartOfDelta; }
    // What the output plays as its last block began (off while it plays the mix, also while it fades
    // back to it): the audio thread writes, any thread reads.
    ListenTarget getPlayingListen() const noexcept { return ListenTarget::decode (playingListen.load (std::memory_order_relaxed)); }
    // How far the listening and the mix are heard (0..1 positions of their fades): audio thread.
    const ListenFader& getListenFader() const noexcept { return listenFader; }
    // The output's duck for sound-state switches (its own threads' rules).
    OutputDuck& duck() noexcept { return outputDuck; }
    const OutputDuck& duck() const noexcept { return outputDuck; }

private:
    void passDelayed (float* const* ch, int numChannels, int numSamples, int latencySamples) noexcept;
    // `deltaBand` (-1: none) runs after every other band, and its delta goes to `listening`.
    void runBandSlots (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const BlockSettings& settings,
                       int deltaBand) noexcept;
    // Runs the solo's selection for this block (into `listening`) when a solo plays or gets ready.
    void runSolo (ListenTarget playing, ListenTarget requested, int numChannels, int numSamples, int latencySamples) noexcept;
    // Runs the kernel's part of a delta (added to `listening`) when a delta plays or gets ready.
    void runDeltaKernel (ListenTarget playing, ListenTarget requested, int numChannels, int numSamples) noexcept;
    // The output from the mix and the listening, with the fader's gains.
    void crossfadeListening (float* const* ch, int numChannels, int numSamples) noexcept;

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
    // What the user listens to (a solo or a delta), what a delta band adds beside the chain, and the
    // kernel's part of a delta.
    juce::AudioBuffer<float> listening, deltaAdded, kernelDelta;
    double sampleRate = 48000.0;

    ListenRequest listenAsked;
    SoloSelection::Record soloSettings;
    SoloSelection solo;                // audio thread (prepared on the host thread)
    DeltaKernel kernelPartOfDelta;     // its own threads' rules
    SoloSettings soloPlaying;          // audio thread: the settings the running selection last had
    ListenFader listenFader;           // audio thread
    OutputDuck outputDuck;
    std::atomic<int> playingListen { 0 }; // audio thread writes (ListenTarget::encode), any thread reads

    bool previousSerialRouting = false; // audio thread only
    bool engineSkipped = false;         // audio thread only: a bypassed block left the engine out
};
} // namespace varneq
