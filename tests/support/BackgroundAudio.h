#pragma once

#include "PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace varneq::test
{
// Processes stereo blocks of noise on its own thread until told to stop, as a host's audio thread
// (or an offline render, with no pause between blocks) does, and notes whether every output sample
// was finite.
class BackgroundAudio
{
public:
    BackgroundAudio (VarnEQProcessor& p, int blockSize, std::chrono::microseconds pauseBetweenBlocks, int seed)
        : processor (p), block (blockSize), pause (pauseBetweenBlocks), random (seed)
    {
        thread = std::thread ([this] { run(); });
    }
    ~BackgroundAudio() { finish(); }

    void finish()
    {
        stop.store (true);
        if (thread.joinable())
            thread.join();
    }

    int blocksDone() const noexcept { return blocks.load(); }
    bool outputWasFinite() const noexcept { return outputFinite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        outputFinite.store (false);
            blocks.fetch_add (1);
            if (pause.count() > 0)
                std::this_thread::sleep_for (pause);
        }
    }

    VarnEQProcessor& processor;
    const int block;
    const std::chrono::microseconds pause;
    juce::Random random;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> outputFinite { true };
    std::thread thread;
};
} // namespace varneq::test
