// Band engine slots at 48 kHz stereo: one slot per kind, and the heavy scenes (20 smooth bells with
// folds, 20 bands over every kind, one FFT fold at the largest frame). The counter cpu_ms_per_s is
// the CPU time spent per second of audio.
#include "dsp/slot/BandSlot.h"
#include "params/Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using Writer = void (*) (varneq::BandControlRecord&, int band);

void common (varneq::BandControlRecord& r, int kind, int band)
{
    r.kind = kind;
    r.freqMod = 200.0f * std::pow (1.3f, (float) band);
    r.qMod = 1.5f;
    r.aux1Mod = 0.5f;
    r.aux2Mod = 0.5f;
    r.gainMinusOne = 0.5f;
    r.latencyMs = 10.0f;
    r.foldTime = 0.5f;
    r.delayMs = 15.0f;
    r.fftOrder = 11;
    r.transientSetting = 3;
    r.feedback = 0.0f;
}

void bellFold (varneq::BandControlRecord& r, int band)
{
    common (r, 7, band);
    r.filterType = 0;
    r.shapeFoldAmount = -1.0f;
    const float w = 0.5f / r.qMod.load();
    const float offsets[4] = { -0.75f, -0.25f, 0.25f, 0.75f };
    for (size_t k = 0; k < 4; ++k)
    {
        r.subFreq[k] = r.freqMod.load() * std::exp2 (offsets[k] * w);
        r.subDelay[k] = 10.0f + 5.0f * (k == 1 || k == 2 ? 0.9692332f : 0.7548396f);
    }
    r.subQ = 3.0f * r.qMod.load();
}

void splitFold (varneq::BandControlRecord& r, int band, int filterType)
{
    common (r, 7, band);
    r.filterType = filterType;
    r.cutOrder = 4;
    r.shapeFoldAmount = filterType >= 4 ? 1.0f : -1.0f;
    r.feedback = 0.3f;
}

// A Flat Bell (aux2 0.9) or Ripple (3 ripples) band's model, for a bell record (the family's network).
struct BellFamily
{
    int shape = varneq::params::bell;
    double ripples = 1.0, flatness = 0.5;
};

// A smooth band's model cascade, designed as the control tick would for the record.
void provideModel (varneq::BandSlot& slot, BellFamily family)
{
    const auto& r = slot.control;
    if (r.kind.load() != varneq::kindSmoothFold)
        return;
    static constexpr int shapes[] = { varneq::params::bell,   varneq::params::lowShelf, varneq::params::highShelf,
                                      varneq::params::tilt,   varneq::params::lowCut,   varneq::params::highCut };
    varneq::Band band;
    band.active = true;
    band.shape = shapes[std::clamp (r.filterType.load(), 0, 5)];
    band.freq = r.freqMod.load();
    band.q = r.qMod.load();
    band.gain = 20.0 * std::log10 (1.0 + (double) r.gainMinusOne.load());
    band.slope = 12.0 * r.cutOrder.load();
    if (band.shape == varneq::params::bell)
    {
        band.shape = family.shape;
        band.ripples = family.ripples;
        band.flatness = family.flatness;
    }
    slot.provideModel (band);
    slot.provideModel (band); // a band that holds still: its refined design
}

// Renders blocks of the given size through `count` slots written by `write`, as the block flow does
// in parallel routing (every slot reads the input copy and adds into the buffer).
void runSlots (benchmark::State& state, int count, Writer write, BellFamily family = {})
{
    const int block = (int) state.range (0);
    std::vector<std::unique_ptr<varneq::BandSlot>> slots;
    for (int b = 0; b < count; ++b)
    {
        slots.push_back (std::make_unique<varneq::BandSlot>());
        slots.back()->setSlotIndex (b);
        slots.back()->prepare (fs);
        // Storage as the control tick would provide it for these records (folds and latencies well
        // under 0.2 s, any FFT frame).
        slots.back()->provideStorage ({ (int) (0.2 * fs), (int) (0.05 * fs), varneq::FftFold::maxOrder });
        write (slots.back()->control, b);
        provideModel (*slots.back(), family);
    }

    juce::Random random (1);
    std::vector<float> input (2 * (size_t) block * 64);
    for (auto& v : input)
        v = random.nextFloat() * 0.5f - 0.25f;
    std::vector<float> left ((size_t) block), right ((size_t) block);
    std::vector<float> addLeft ((size_t) block), addRight ((size_t) block);

    juce::ScopedNoDenormals noDenormals;
    size_t offset = 0;
    for (auto _ : state)
    {
        const float* in[2] = { input.data() + offset, input.data() + offset + (size_t) block };
        offset = (offset + 2 * (size_t) block) % input.size();
        std::copy (in[0], in[0] + block, left.begin());
        std::copy (in[1], in[1] + block, right.begin());
        float* out[2] = { left.data(), right.data() };
        float* add[2] = { addLeft.data(), addRight.data() };
        for (auto& slot : slots)
            slot->process (in, out, add, 2, block);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    const double audioSeconds = (double) state.iterations() * block / fs;
    state.counters["cpu_ms_per_s"] = benchmark::Counter (audioSeconds / 1000.0, benchmark::Counter::kIsRate
                                                                                   | benchmark::Counter::kInvert);
}

void BM_Brownian (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { common (r, 1, b + 8); }); }
void BM_RunawayRes (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { common (r, 2, b + 8); r.qMod = 6.0f; }); }
void BM_FreqShift (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { common (r, 3, b + 8); r.foldTime = 100.0f; }); }
void BM_ParallelFold (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { common (r, 4, b + 8); }); }
void BM_Shep (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { common (r, 5, b + 8); r.foldTime = 1.0f; }); }
void BM_FftFold (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { common (r, 6, b + 8); }); }
void BM_SmoothBell (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { bellFold (r, b + 8); }); }
void BM_SmoothShelf (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { splitFold (r, b + 8, 1); }); }
void BM_SmoothHighCut (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { splitFold (r, b + 8, 5); }); }
void BM_Transient (benchmark::State& s) { runSlots (s, 1, [] (auto& r, int b) { common (r, 8, b + 8); }); }

void BM_TwentyBellFolds (benchmark::State& s) { runSlots (s, 20, bellFold); }
void BM_TwentyBellFoldsWithFeedback (benchmark::State& s)
{
    runSlots (s, 20, [] (auto& r, int b) {
        bellFold (r, b);
        r.feedback = 0.5f;
    });
}

// One smooth band of the bell family at +18 dB, whose model cascades hold the most sections: a
// Ripple shares its loud lobes among several peaks.
void loudBellFold (varneq::BandControlRecord& r, int band)
{
    bellFold (r, band + 8);
    r.gainMinusOne = std::pow (10.0f, 18.0f / 20.0f) - 1.0f;
}
void BM_SmoothRippleLoud (benchmark::State& s) { runSlots (s, 1, loudBellFold, { varneq::params::ripple, 3.0, 0.5 }); }
void BM_SmoothFlatBellLoud (benchmark::State& s) { runSlots (s, 1, loudBellFold, { varneq::params::flatBell, 1.0, 0.9 }); }
void BM_SmoothBellLoud (benchmark::State& s) { runSlots (s, 1, loudBellFold); }

void BM_TwentyMixedKinds (benchmark::State& s)
{
    runSlots (s, 20, [] (auto& r, int b) {
        const int kind = 1 + b % 8;
        if (kind == 7)
            b % 16 == 6 ? bellFold (r, b) : splitFold (r, b, 1 + b % 5);
        else
            common (r, kind, b);
    });
}

void BM_FftFoldLargestFrame (benchmark::State& s)
{
    runSlots (s, 1, [] (auto& r, int b) {
        common (r, 6, b + 8);
        r.fftOrder = 14;
        r.foldTime = 0.5f;
    });
}
} // namespace

BENCHMARK (BM_Brownian)->Arg (64)->Arg (512);
BENCHMARK (BM_RunawayRes)->Arg (64)->Arg (512);
BENCHMARK (BM_FreqShift)->Arg (64)->Arg (512);
BENCHMARK (BM_ParallelFold)->Arg (64)->Arg (512);
BENCHMARK (BM_Shep)->Arg (64)->Arg (512);
BENCHMARK (BM_FftFold)->Arg (64)->Arg (512);
BENCHMARK (BM_SmoothBell)->Arg (64)->Arg (512);
BENCHMARK (BM_SmoothShelf)->Arg (64)->Arg (512);
BENCHMARK (BM_SmoothHighCut)->Arg (64)->Arg (512);
BENCHMARK (BM_Transient)->Arg (64)->Arg (512);
BENCHMARK (BM_SmoothBellLoud)->Arg (512);
BENCHMARK (BM_SmoothFlatBellLoud)->Arg (512);
BENCHMARK (BM_SmoothRippleLoud)->Arg (512);
BENCHMARK (BM_TwentyBellFolds)->Arg (64)->Arg (512);
BENCHMARK (BM_TwentyBellFoldsWithFeedback)->Arg (64)->Arg (512);
BENCHMARK (BM_TwentyMixedKinds)->Arg (64)->Arg (512);
BENCHMARK (BM_FftFoldLargestFrame)->Arg (64)->Arg (512);
