// The curve display's costs: a frame at 2x (2064 x 1044 px) with 20 bands, 5 folded and 3 selected
// over a live spectrum; a timer tick that finds nothing changed; the fit of a long stroke.
#include "PluginEditor.h"
#include "editor/display/DrawFit.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
// Takes the value in the parameter's own units and converts it with convertTo0to1, because
// setValueNotifyingHost expects the normalised 0..1 form.
void setParam (VarnEQProcessor& p, int band, const char* name, float value)
{
    auto* param = p.getParameterState().getParameter (VarnEQProcessor::bandParamID (band, name));
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A processor with 20 bands of every shape, 5 of them folded, playing noise into the analyser.
struct BusyDisplay
{
    VarnEQProcessor processor;
    std::unique_ptr<VarnEQEditor> editor;
    // Points into the editor's content, so it is valid only while editor is alive.
    EqDisplay* display = nullptr;

    // The parameters are set before the editor is built so that it opens on them, and play runs
    // last so that the display already has analyser data when a benchmark starts.
    BusyDisplay()
    {
        processor.prepareToPlay (48000.0, 512);
        for (int b = 0; b < 20; ++b)
        {
            setParam (processor, b, "used", 1.0f);
            // Frequencies are spaced logarithmically as 30 * 600^(b/19): band 0 sits at 30 Hz and
            // band 19 at 18 kHz.
            setParam (processor, b, "freq", 30.0f * std::pow (600.0f, (float) b / 19.0f));
            // (b % 7 - 3) * 2 gives -6..+6 dB in steps of 2, for example b = 0 gives -6, b = 3
            // gives 0 and b = 6 gives +6.
            setParam (processor, b, "gain", (float) ((b % 7) - 3) * 2.0f);
            // Cycling b % 11 over 20 bands reaches every shape index from 0 to 10.
            setParam (processor, b, "shape", (float) (b % 11));
            setParam (processor, b, "q", 0.7f + 0.1f * (float) b);
            // This picks bands 1, 5, 9, 13 and 17. Bands 1, 9 and 17 (b % 8 == 1) get 12, and
            // bands 5 and 13 get -7.
            if (b % 4 == 1)
                setParam (processor, b, "time", b % 8 == 1 ? 12.0f : -7.0f);
        }
        editor = std::make_unique<VarnEQEditor> (processor);
        editor->setSize (2160, 1410);
        display = &editor->getContent()->getDisplay();
        // Selects bands 2, 5 and 9, with band 5 as the anchor.
        Selection s;
        s.selected[2] = s.selected[5] = s.selected[9] = true;
        s.anchor = 5;
        display->setSelection (s);
        play();
    }

    // Noise through the processor until the analyser has heard it (the kernel loads on its own thread).
    void play()
    {
        // 512 samples, matching the block size given to prepareToPlay.
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 512);
        juce::MidiBuffer midi;
        // A fixed seed, so every run plays the same noise.
        juce::Random random (3);
        std::vector<float> ring (4096);
        for (int block = 0; block < 400; ++block)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (buffer, midi);
            processor.getAnalyserRing().copyOrdered (ring.data());
            // The loop ends after block 8 once any analyser sample exceeds 0.01 in magnitude. At
            // 0.3 amplitude, that happens soon after the analyser starts receiving audio.
            if (block > 8 && std::any_of (ring.begin(), ring.end(), [] (float v) { return std::abs (v) > 0.01f; }))
                break;
            // With 400 blocks and 5 ms pauses, the wait is capped at about two seconds.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        // One tick makes the display take in the audio and the selection before anything is
        // measured.
        display->tick();
    }
};

void displayFrameAt2x (benchmark::State& state)
{
    BusyDisplay busy;
    auto& d = *busy.display;
    // Twice the display's size; the scale transform below makes the paint fill it as a 2x screen
    // would.
    juce::Image image (juce::Image::ARGB, d.getWidth() * 2, d.getHeight() * 2, true);
    for (auto _ : state)
    {
        // A fresh Graphics each iteration, so the scale transform never accumulates.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        d.paintEntireComponent (g, true);
        // Reading a pixel keeps the paint from being optimised away.
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
    state.counters["width"] = image.getWidth();
    state.counters["height"] = image.getHeight();
}

void idleTick (benchmark::State& state)
{
    BusyDisplay busy;
    auto& d = *busy.display;
    // Ticks until tick reports nothing to repaint, capped at 1000, so the measured loop starts
    // from an idle display.
    for (int i = 0; i < 1000 && d.tick(); ++i)
    {
    }
    int repaints = 0;
    for (auto _ : state)
        repaints += d.tick() ? 1 : 0;
    state.counters["repaints"] = repaints;
    // Any repaint in the measured loop fails the benchmark, because it measures only ticks that
    // find nothing changed.
    if (repaints != 0)
        state.SkipWithError ("an idle tick repainted");
}

// 2,000 points across the plot: a wavy line with 20 loops, each a circle of radius 13..16 px that
// runs back by its diameter.
std::vector<juce::Point<float>> longStroke (const varneq::eqmap::Plot& plot)
{
    std::vector<juce::Point<float>> s;
    // Each loop adds 60 line points and 40 circle points, so 20 loops give 2,000 points.
    const int loops = 20, lineNow = 60, circle = 40;
    const float span = plot.w / (float) loops;
    for (int l = 0; l < loops; ++l)
    {
        const float left = plot.x0 + span * (float) l;
        // The line follows an 8 dB sine of the distance from the plot's left edge, mapped to
        // pixels by yOfDb.
        auto lineY = [&] (float x) { return plot.yOfDb (8.0 * std::sin (0.02 * (x - plot.x0))); };
        for (int i = 0; i < lineNow; ++i)
        {
            // The line points cover only the first half of each loop's span.
            const float x = left + span * 0.5f * (float) i / (float) lineNow;
            s.push_back ({ x, lineY (x) });
        }
        // The circle is centred at the span's midpoint on the line; its radius grows from 13 px
        // for loop 0 to 15.85 px for loop 19.
        const float cx = left + span * 0.5f, cy = lineY (cx), r = 13.0f + 0.15f * (float) l;
        for (int i = 0; i < circle; ++i)
        {
            const float a = juce::MathConstants<float>::twoPi * (float) i / (float) circle;
            // At a = 0 the point lies on the line, and it rises to 2r above it at the half turn.
            // The 0.3 px per point adds an 11.7 px rightward drift over 40 points, so the circle
            // does not close on itself.
            s.push_back ({ cx + r * std::sin (a) + 0.3f * (float) i, cy - r * (1.0f - std::cos (a)) });
        }
    }
    return s;
}

void fitLongStroke (benchmark::State& state)
{
    // A plot of the display's 1x size, 1032 by 522.
    const auto plot = varneq::eqmap::Plot::forSize (1032.0f, 522.0f, 18.0f, -18.0f);
    const auto stroke = longStroke (plot);
    size_t loops = 0, bands = 0;
    for (auto _ : state)
    {
        const auto fit = varneq::drawfit::fitStroke (stroke, plot);
        // Kept from the last iteration and reported as counters, which shows what the fit made of
        // the stroke.
        loops = fit.loops.size();
        bands = fit.bands.size();
        benchmark::DoNotOptimize (fit.bands.data());
    }
    state.counters["points"] = (double) stroke.size();
    state.counters["loops"] = (double) loops;
    state.counters["bands"] = (double) bands;
}
} // namespace

BENCHMARK (displayFrameAt2x)->Unit (benchmark::kMillisecond);
BENCHMARK (idleTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (fitLongStroke)->Unit (benchmark::kMillisecond);
