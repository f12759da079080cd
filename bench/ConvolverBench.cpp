// The FIR engine's partitioned convolution on its own: stereo at 48 kHz, one kernel, in calls of a
// fixed size. Reported as CPU time per second of audio.

#include "dsp/fir/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

namespace
{
void BM_PartitionedConvolver (benchmark::State& state)
{
    const int kernelLength = (int) state.range (0);
    const int blockSize = (int) state.range (1);
    const juce::ScopedNoDenormals noDenormals; // as in processBlock
    varneq::PartitionedConvolver convolver;
    if (! convolver.prepare (kernelLength, 2))
    {
        state.SkipWithError ("no plan");
        return;
    }
    juce::Random random (1);
    std::vector<float> taps ((size_t) kernelLength);
    for (auto& t : taps)
        t = random.nextFloat() * 0.01f - 0.005f;
    auto kernel = convolver.makeKernel();
    kernel->set (taps.data(), kernelLength);
    convolver.setKernel (0, kernel.get());

    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = random.nextFloat() - 0.5f;
    }
    std::vector<float> outLeft ((size_t) blockSize), outRight ((size_t) blockSize);
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outLeft.data(), outRight.data() };

    // Past the first blocks of the longest level, so every level works while timed.
    for (int done = 0; done < 2 * kernelLength; done += blockSize)
        convolver.process (in, out, nullptr, 2, blockSize);

    for (auto _ : state)
    {
        convolver.process (in, out, nullptr, 2, blockSize);
        benchmark::DoNotOptimize (outLeft.data());
    }
    state.counters["cpu_per_audio_s"] = benchmark::Counter ((double) state.iterations() * blockSize / 48000.0,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_PartitionedConvolver)
    ->Args ({ 4096, 512 })
    ->Args ({ 4096, 64 })
    ->Args ({ 4096, 16 })
    ->Args ({ 16384, 512 })
    ->Args ({ 262144, 512 })
    ->Unit (benchmark::kMicrosecond);
