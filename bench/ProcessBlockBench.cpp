#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;

// Stereo processBlock at 48 kHz for one scene, in steady state. The scene callback sets parameters
// before preparation; one control tick then writes the band records and posts the first kernel,
// which is loaded, crossfaded in and left to settle (the idle convolution's keep-alive runs out)
// before anything is timed.
// The host plays blocks of range(0) samples, prepared for preparedSize (0: the same).
template <typename Scene>
void runProcessBlock (benchmark::State& state, Scene&& scene, int preparedSize = 0)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = (int) state.range (0);
    if (preparedSize <= 0)
        preparedSize = blockSize;
    VarnEQProcessor processor;
    processor.setPlayConfigDetails (2, 2, kRate, preparedSize);
    scene (processor);
    processor.prepareToPlay (kRate, preparedSize);
    processor.runOfflineTick (0.0, 0);

    // A second of noise, played round in blocks, so filling a block costs only a copy.
    const int noiseLength = 48000 - 48000 % blockSize;
    juce::AudioBuffer<float> noise (2, noiseLength);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noiseLength; ++i)
            noise.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int readPos = 0;
    auto play = [&]
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, noise, c, readPos, blockSize);
        readPos = (readPos + blockSize) % noiseLength;
        processor.processBlock (buffer, midi);
    };

    // Bypassed, the FIR stage does not run and its first kernel stays posted.
    const auto& fir = processor.getFirEngine();
    const bool bypassed = processor.getParameterState().getRawParameterValue ("bypassAll")->load() > 0.5f;
    for (int block = 0; ! bypassed && block < 20000 && (fir.isPending() || fir.getConvolution().getSwapCount() == 0);
         ++block)
    {
        play();
        juce::Thread::sleep (1); // the kernel loads on its own thread, as it would in real time
    }
    for (int block = 0; block < (int) (0.4 * kRate) / blockSize + 1; ++block)
        play();
    if (fir.isPending() && ! bypassed)
        state.SkipWithError ("kernel never swapped in");

    for (auto _ : state)
    {
        play();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["kernel"] = fir.getKernelLength();
    // CPU seconds per second of stereo audio (x1000: ms per second).
    state.counters["cpu_per_audio_s"] = benchmark::Counter ((double) state.iterations() * blockSize / kRate,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void setParam (VarnEQProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.getParameterState().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

struct Band
{
    int shape = 0;
    float freq = 1000.0f, gain = 0.0f, q = 1.0f, time = 0.0f;
    int range = 1; // +/- 10 ms
    bool smooth = false;
    int foldMode = 0;
    bool parallel = false;
    float aux2 = 0.5f;
};

void setBand (VarnEQProcessor& p, int b, const Band& s)
{
    auto id = [b] (const char* name) { return VarnEQProcessor::bandParamID (b, name); };
    setParam (p, id ("used"), 1.0f);
    setParam (p, id ("shape"), (float) s.shape);
    setParam (p, id ("freq"), s.freq);
    setParam (p, id ("gain"), s.gain);
    setParam (p, id ("q"), s.q);
    setParam (p, id ("range"), (float) s.range);
    setParam (p, id ("time"), s.time);
    setParam (p, id ("smoothFold"), s.smooth ? 1.0f : 0.0f);
    setParam (p, id ("foldMode"), (float) s.foldMode);
    setParam (p, id ("parallel"), s.parallel ? 1.0f : 0.0f);
    setParam (p, id ("aux2"), s.aux2);
}

// Bells spread from 40 Hz upwards, alternately boosting and cutting.
Band spreadBell (int b, int count)
{
    Band s;
    s.freq = 40.0f * std::pow (16000.0f / 40.0f, (float) b / (float) std::max (1, count - 1));
    s.gain = b % 2 == 0 ? 4.0f : -3.0f;
    s.q = 1.5f;
    return s;
}

void BM_NoBand (benchmark::State& state)
{
    runProcessBlock (state, [] (VarnEQProcessor&) {});
}

void BM_Bypass (benchmark::State& state)
{
    runProcessBlock (state, [] (VarnEQProcessor& p) { setParam (p, "bypassAll", 1.0f); });
}

void BM_OutputStageBusy (benchmark::State& state)
{
    runProcessBlock (state, [] (VarnEQProcessor& p) {
        setParam (p, "agc", 1.0f);
        setParam (p, "clipOn", 1.0f);
        setParam (p, "mix", 50.0f);
    });
}

// Bells in the kernel: latency 10 ms, N = 4096.
void setTwentyBells (VarnEQProcessor& p)
{
    for (int b = 0; b < 20; ++b)
        setBand (p, b, spreadBell (b, 20));
}

// The same twenty bells played in blocks of range(0), prepared for range(1): hosts that split blocks
// at automation points or run tiny blocks.
void BM_FirBells20Split (benchmark::State& state)
{
    runProcessBlock (state, setTwentyBells, (int) state.range (1));
}

void BM_FirBells8 (benchmark::State& state)
{
    runProcessBlock (state, [] (VarnEQProcessor& p) {
        for (int b = 0; b < 8; ++b)
            setBand (p, b, spreadBell (b, 8));
    });
}

void BM_FirBells20 (benchmark::State& state)
{
    runProcessBlock (state, [] (VarnEQProcessor& p) {
        for (int b = 0; b < 20; ++b)
            setBand (p, b, spreadBell (b, 20));
    });
}

// Eight kernel bells with a +/- 100 ms fold range, two of them folding by 60 ms: latency 100 ms and
// a kernel of 16384.
void BM_FirFoldRange100ms (benchmark::State& state)
{
    runProcessBlock (state, [] (VarnEQProcessor& p) {
        for (int b = 0; b < 8; ++b)
        {
            auto s = spreadBell (b, 8);
            s.range = 3;
            s.time = b == 2 ? 60.0f : (b == 5 ? -60.0f : 0.0f);
            setBand (p, b, s);
        }
    });
}

// Twenty kind 7 bells, each folding (alternately 5 ms later and earlier).
void BM_SmoothBells20 (benchmark::State& state)
{
    runProcessBlock (state, [] (VarnEQProcessor& p) {
        for (int b = 0; b < 20; ++b)
        {
            auto s = spreadBell (b, 20);
            s.smooth = true;
            s.time = b % 2 == 0 ? 5.0f : -5.0f;
            setBand (p, b, s);
        }
    });
}

// Every engine at once: kernel bells, every slot kind and every kind 7 family.
void BM_MixedKinds (benchmark::State& state)
{
    runProcessBlock (state, [] (VarnEQProcessor& p) {
        const Band bands[] = {
            { 0, 100.0f, 4.0f, 1.0f },                          // kernel
            { 0, 400.0f, -3.0f, 1.5f },                         // kernel
            { 0, 5000.0f, 2.0f, 1.0f },                         // kernel
            { 6, 300.0f, 6.0f, 2.0f },                          // Brownian
            { 7, 700.0f, 6.0f, 6.0f },                          // Runaway Res
            { 0, 1200.0f, 6.0f, 1.0f, 30.0f, 2, false, 1 },     // Freq Shift
            { 0, 1500.0f, 6.0f, 1.0f, 5.0f, 1, false, 0, true },// parallel fold
            { 0, 2000.0f, 6.0f, 1.0f, 0.5f, 1, false, 2 },      // Shep
            { 0, 2500.0f, 3.0f, 1.0f, 0.5f, 2, false, 3 },      // FFT, 2048
            { 0, 4000.0f, 3.0f, 1.0f, 0.5f, 1, false, 4 },      // Transient
            { 0, 3000.0f, -6.0f, 2.0f, -4.0f, 1, true },        // kind 7 bell
            { 3, 150.0f, 3.0f, 0.7f, 2.0f, 1, true },           // kind 7 low shelf
            { 4, 8000.0f, -3.0f, 0.7f, -2.0f, 1, true },        // kind 7 high shelf
            { 5, 1000.0f, 2.0f, 0.7f, 3.0f, 1, true },          // kind 7 tilt
            { 8, 40.0f, 0.0f, 0.707f, 4.0f, 1, true, 0, false, 0.375f },  // kind 7 low cut
            { 9, 15000.0f, 0.0f, 0.707f, 4.0f, 1, true, 0, false, 1.0f }, // kind 7 high cut
            { 10, 6000.0f, 0.0f, 4.0f, 3.0f },                  // notch: kernel and kind 7
        };
        int b = 0;
        for (const auto& s : bands)
            setBand (p, b++, s);
    });
}
} // namespace

BENCHMARK (BM_NoBand)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Bypass)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OutputStageBusy)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FirBells8)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FirBells20)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FirBells20Split)
    ->Args ({ 16, 1024 })
    ->Args ({ 1, 1024 })
    ->Args ({ 16, 16 })
    ->Args ({ 1, 1 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FirFoldRange100ms)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SmoothBells20)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MixedKinds)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
