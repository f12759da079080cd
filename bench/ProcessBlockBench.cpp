#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// Stereo processBlock at 48 kHz for one scene. The scene callback sets parameters before playback.
template <typename Scene>
void runProcessBlock (benchmark::State& state, Scene&& scene)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = (int) state.range (0);
    VarnEQProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    scene (processor);
    processor.prepareToPlay (48000.0, blockSize);
    processor.controlTick (0.0, 0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void setParam (VarnEQProcessor& p, const char* id, float plain)
{
    auto* param = p.getParameterState().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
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
} // namespace

BENCHMARK (BM_NoBand)->Arg (64)->Arg (512);
BENCHMARK (BM_Bypass)->Arg (64)->Arg (512);
BENCHMARK (BM_OutputStageBusy)->Arg (64)->Arg (512);

BENCHMARK_MAIN();
