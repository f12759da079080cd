// The built LV2 plug-in in the lilv host, stereo 48 kHz in blocks of 512: the cost of the whole
// plug-in (format wrapper, processBlock, its own message thread) per second of audio, measured as the
// process's CPU time.

#include "Lv2Host.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace
{
constexpr const char* kUri = "https://brasksound.com/plugins/varneq";
constexpr double kRate = 48000.0;

void BM_Lv2Host (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const bool oneBand = state.range (1) != 0;
    varneq::lv2host::Lv2Host host (VARNEQ_LV2_BUNDLE, kUri);
    if (! host.error().empty() || ! host.start (kRate, blockSize))
    {
        state.SkipWithError (host.error().empty() ? "the plug-in did not start" : host.error().c_str());
        return;
    }
    if (oneBand)
    {
        host.setParameter ("b0_used", 1.0f);
        host.setParameter ("b0_gain", 6.0f);
        host.setParameter ("b0_smoothFold", 0.0f);
    }

    // A second of noise, run whole per iteration.
    const int length = (int) kRate - (int) kRate % blockSize;
    std::vector<std::vector<float>> noise (2, std::vector<float> ((size_t) length));
    std::mt19937 random (1);
    std::uniform_real_distribution<float> amplitude (-0.25f, 0.25f);
    for (auto& channel : noise)
        for (auto& x : channel)
            x = amplitude (random);
    for (int i = 0; i < 3; ++i)
        benchmark::DoNotOptimize (host.run (noise, blockSize)); // past the first kernel and fades

    for (auto _ : state)
        benchmark::DoNotOptimize (host.run (noise, blockSize));
    state.counters["cpu_per_audio_s"] = benchmark::Counter ((double) state.iterations() * length / kRate,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_Lv2Host)
    ->ArgsProduct ({ { 64, 512 }, { 0, 1 } })
    ->ArgNames ({ "block", "band" })
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
