// FIR engine costs: the audio stage in steady state (kernel swapped in, no crossfade running) and
// one kernel design, alone and with its partition spectra: the control tick's cost of a rebuild.
#include "dsp/BandView.h"
#include "dsp/DryDelayRing.h"
#include "dsp/fir/FirEngine.h"
#include "dsp/fir/FirKernelDesign.h"
#include "dsp/fir/PartitionedConvolver.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <array>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Scene
{
    int bells = 8;
    double foldMs = 0.0;      // every bell folds by this much (range and latency follow)
    bool longestKernel = false;
};

void fillViews (std::array<varneq::BandView, 20>& views, const Scene& scene)
{
    for (int b = 0; b < scene.bells; ++b)
    {
        auto& v = views[(size_t) b];
        v.used = v.on = true;
        v.shape = 0;
        v.freq = v.freqMod = 40.0f * std::pow (1.4f, (float) b);
        v.gain = v.gainMod = (b % 2 == 0 ? 4.0f : -3.0f);
        v.q = v.qMod = 1.5f;
        v.range = (float) std::max (10.0, scene.foldMs);
        v.time = v.requestedTime = v.effectiveTime = (float) (b % 2 == 0 ? scene.foldMs : -scene.foldMs);
        v.aux2 = v.aux2Mod = 0.5f;
    }
    if (scene.longestKernel)
    {
        auto& v = views[19]; // a narrow notch at 20 Hz rings for the full 1.2 s
        v.used = v.on = true;
        v.shape = 10;
        v.freq = v.freqMod = 20.0f;
        v.q = v.qMod = 40.0f;
        v.aux2 = v.aux2Mod = 0.5f;
    }
}

void BM_FirStage (benchmark::State& state, Scene scene)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::ScopedNoDenormals noDenormals; // as in processBlock
    const double rangeMs = std::max (10.0, scene.foldMs);
    const int latency = (int) std::lround (rangeMs * 0.001 * kRate);

    std::array<varneq::BandView, 20> views {};
    fillViews (views, scene);
    std::array<bool, 20> excluded {};
    std::atomic<bool> dirty { true };

    varneq::FirEngine engine;
    varneq::DryDelayRing dry;
    engine.prepare (kRate, kBlock, 2, latency);
    dry.prepare (kRate, kBlock);

    varneq::FirCheckInputs in;
    in.views = views.data();
    in.excluded = excluded.data();
    in.sampleRate = kRate;
    in.latencySamples = latency;
    in.maxFoldRangeMs = rangeMs;
    engine.check (in, dirty);

    // A second of noise, played round in blocks, so filling a block costs only a copy.
    juce::AudioBuffer<float> noise (2, 48000 - 48000 % kBlock);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    juce::AudioBuffer<float> buffer (2, kBlock);
    int readPos = 0;
    auto fill = [&]
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, noise, c, readPos, kBlock);
        readPos = (readPos + kBlock) % noise.getNumSamples();
        dry.writeBlock (buffer.getReadPointer (0), buffer.getReadPointer (1), kBlock);
    };

    // Swap the kernel in, then let the idle convolution's keep-alive run out: steady state.
    for (int block = 0; block < 4000 && (engine.isPending() || block < 100); ++block)
    {
        fill();
        engine.process (buffer, 2, kBlock, dry, latency);
    }
    for (int block = 0; block < (int) (0.4 * kRate / kBlock); ++block)
    {
        fill();
        engine.process (buffer, 2, kBlock, dry, latency);
    }
    if (engine.isPending())
        state.SkipWithError ("kernel never swapped in");

    for (auto _ : state)
    {
        fill();
        engine.process (buffer, 2, kBlock, dry, latency);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["kernel"] = engine.getKernelLength();
    // CPU seconds per second of stereo audio at 48 kHz (x1000 for ms per second).
    state.counters["cpu_per_audio_s"] = benchmark::Counter ((double) state.iterations() * kBlock / kRate,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE (BM_FirStage, bells8_n4096, Scene { 8, 0.0, false })->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_FirStage, bells20_n4096, Scene { 20, 0.0, false })->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_FirStage, fold100ms, Scene { 8, 100.0, false })->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_FirStage, n262144, Scene { 8, 1000.0, true })->Unit (benchmark::kMicrosecond);

// One kernel of N samples from eight bells (two folding), linear or minimum phase: the design alone,
// and all steps to a kernel the convolution can play (the design and its partitions' spectra).
std::vector<varneq::Band> eightBells()
{
    std::vector<varneq::Band> bands;
    for (int b = 0; b < 8; ++b)
    {
        varneq::Band band;
        band.active = true;
        band.freq = 40.0 * std::pow (1.4, b);
        band.gain = b % 2 == 0 ? 4.0 : -3.0;
        band.q = 1.5;
        band.time = b < 2 ? 5.0 : 0.0;
        bands.push_back (band);
    }
    return bands;
}

varneq::FirKernelLayout designLayout (int n, bool minimumPhase)
{
    varneq::FirKernelLayout layout;
    layout.length = n;
    layout.spectrumSize = n < 32768 ? 4 * n : 2 * n;
    layout.reachMs = 10.0;
    layout.minimumPhase = minimumPhase;
    return layout;
}

void BM_FirDesign (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto bands = eightBells();
    const auto layout = designLayout (n, state.range (1) != 0);
    varneq::FirKernelDesigner designer;
    std::vector<float> kernel ((size_t) n);
    for (auto _ : state)
    {
        designer.design (layout, bands.data(), (int) bands.size(), kRate, 10.0, kernel.data());
        benchmark::DoNotOptimize (kernel.data());
    }
}

void BM_FirKernelAllSteps (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto bands = eightBells();
    const auto layout = designLayout (n, state.range (1) != 0);
    varneq::FirKernelDesigner designer;
    varneq::PartitionedConvolver convolver;
    if (! convolver.prepare (n, 2))
    {
        state.SkipWithError ("no plan");
        return;
    }
    auto playable = convolver.makeKernel();
    std::vector<float> kernel ((size_t) n);
    for (auto _ : state)
    {
        designer.design (layout, bands.data(), (int) bands.size(), kRate, 10.0, kernel.data());
        playable->set (kernel.data(), n);
        benchmark::DoNotOptimize (playable.get());
    }
}

BENCHMARK (BM_FirDesign)
    ->ArgsProduct ({ { 4096, 16384, 65536, 262144 }, { 0, 1 } })
    ->ArgNames ({ "N", "minPhase" })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FirKernelAllSteps)
    ->ArgsProduct ({ { 4096, 262144 }, { 0, 1 } })
    ->ArgNames ({ "N", "minPhase" })
    ->Unit (benchmark::kMillisecond);
} // namespace
