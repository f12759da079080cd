// The control tick on its own: twenty smooth-engine bands (so no kernel is designed while timing),
// with and without modulation assignments spread over their parameters and the global targets.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void setPlain (VarnEQProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.getParameterState().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Fifty (source, target) pairs: every band's frequency, gain or Q from the LFOs, the followers and
// the macros, plus output gain, mix, LFO rates and follower times.
void assignFifty (VarnEQProcessor& p)
{
    static const char* const bandTargets[] = { "freq", "gain", "q", "aux1", "time" };
    int made = 0;
    for (int b = 0; b < VarnEQProcessor::kNumBands && made < 40; ++b)
        for (int k = 0; k < 2 && made < 40; ++k, ++made)
            p.addGrandAssign ((b + k) % 12, VarnEQProcessor::bandParamID (b, bandTargets[(b + k) % 5]), 0.0f);
    for (auto* target : { "outGain", "mix", "grate1", "grate2", "grate3", "envatk0", "envrel1", "macro2" })
        p.addGrandAssign (made++ % 5, target, 0.0f);
    p.addGrandAssign (9, "b3_lfoRate", 0.0f);
    p.addGrandAssign (10, "b4_fb", 0.0f);
}

void BM_ControlTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VarnEQProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    for (int b = 0; b < VarnEQProcessor::kNumBands; ++b)
    {
        setPlain (processor, VarnEQProcessor::bandParamID (b, "used"), 1.0f);
        setPlain (processor, VarnEQProcessor::bandParamID (b, "freq"), 40.0f + 800.0f * (float) b);
        setPlain (processor, VarnEQProcessor::bandParamID (b, "gain"), b % 2 == 0 ? 4.0f : -3.0f);
        setPlain (processor, VarnEQProcessor::bandParamID (b, "smoothFold"), 1.0f);
    }
    if (state.range (0) > 0)
        assignFifty (processor);
    processor.prepareToPlay (48000.0, 512);

    unsigned int nowMs = 1000;
    for (int i = 0; i < 30; ++i)
        processor.runOfflineTick (1.0 / 30.0, nowMs += 33);

    for (auto _ : state)
        processor.runOfflineTick (1.0 / 30.0, nowMs += 33);
    state.counters["assignments"] = (double) processor.getGrandAssigns().size();
}
} // namespace

BENCHMARK (BM_ControlTick)->Arg (0)->Arg (50)->Unit (benchmark::kMicrosecond);
