// Paint time of the editor's whole content into a software image of the window's size, as JUCE's
// Linux renderer paints a window: at 1080 x 705 and at the largest size, 2160 x 1410.
#include "PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
void paintWholeEditor (benchmark::State& state)
{
    const int width = (int) state.range (0);
    VarnEQProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    VarnEQEditor editor (processor);
    editor.setSize (width, juce::roundToInt (width * 705.0 / 1080.0));
    if (auto* content = editor.getContent())
        content->runFrame();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
} // namespace

BENCHMARK (paintWholeEditor)->Arg (1080)->Arg (2160)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
