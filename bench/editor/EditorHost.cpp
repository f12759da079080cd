// A minimal host for CPU measurements: the editor in a window on the desktop, like a plug-in
// window, with or without noise playing through the processor on an audio thread paced like a
// sound card (48 kHz, blocks of 512). After a second of settling it measures this process's CPU
// time (all threads) over the given number of seconds and prints it as a percentage of one core.
//
//   varneq-editor-host [--width 1080] [--seconds 10] [--play] [--no-editor]
//
// --no-editor shows an empty window of the same size: the processor's own share of the figure.
// --gl renders the editor through OpenGL ("glUI" on); --skin picks the skin.
//
// It is a JUCE application like the Standalone, so its message loop is JUCE's own.
#include "PluginEditor.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace
{
double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec * 1e-6;
}

// Blocks of noise at the pace a 48 kHz device asks for them.
class PacedNoise
{
public:
    explicit PacedNoise (VarnEQProcessor& p) : processor (p) { thread = std::thread ([this] { run(); }); }
    ~PacedNoise()
    {
        stop.store (true);
        thread.join();
    }

private:
    void run()
    {
        constexpr int block = 512;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (7);
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds (1000000LL * block / 48000);
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
            processor.processBlock (buffer, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    VarnEQProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace

// The editor in a plain window, the measurement on a timer, then quit.
class EditorHostApp : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "varneq-editor-host"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String& commandLine) override
    {
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--width" && i + 1 < args.size())
                width = args[++i].getIntValue();
            else if (args[i] == "--seconds" && i + 1 < args.size())
                seconds = juce::jmax (1, args[++i].getIntValue());
            else if (args[i] == "--play")
                play = true;
            else if (args[i] == "--no-editor")
                withEditor = false;
            else if (args[i] == "--gl")
                openGl = true;
            else if (args[i] == "--skin" && i + 1 < args.size())
                skin = args[++i].getIntValue();
            else
            {
                std::cerr << "usage: varneq-editor-host [--width N] [--seconds N] [--play] [--no-editor] [--gl] [--skin N]\n";
                setApplicationReturnValue (2);
                quit();
                return;
            }
        }

        processor = std::make_unique<VarnEQProcessor>();
        processor->prepareToPlay (48000.0, 512);
        auto root = processor->getParameterState().state;
        root.setProperty ("glUI", openGl ? 1 : 0, nullptr);
        root.setProperty ("skinIdx", skin, nullptr);
        if (play)
            noise = std::make_unique<PacedNoise> (*processor);

        window = std::make_unique<juce::DocumentWindow> ("Varn EQ", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (false);
        if (withEditor)
        {
            editor = std::make_unique<VarnEQEditor> (*processor);
            editor->setSize (width, juce::roundToInt (width * 705.0 / 1080.0));
            window->setContentNonOwned (editor.get(), true);
        }
        else
            window->setSize (width, juce::roundToInt (width * 705.0 / 1080.0));
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);
        startTimer (1000); // settle first
    }

    void shutdown() override
    {
        stopTimer();
        window.reset();
        editor.reset();
        noise.reset();
        processor.reset();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    void timerCallback() override
    {
        if (! measuring)
        {
            measuring = true;
            cpuStart = cpuSeconds();
            wallStart = std::chrono::steady_clock::now();
            startTimer (seconds * 1000);
            return;
        }
        stopTimer();
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        const double cpu = cpuSeconds() - cpuStart;
        std::cout << (withEditor ? "editor " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight())
                                 : juce::String ("no editor"))
                  << (play ? ", playing" : ", idle") << ": CPU " << juce::String (100.0 * cpu / wall, 2)
                  << " % of one core over " << juce::String (wall, 1) << " s";
        if (openGl && editor != nullptr)
            std::cout << (editor->getGlContext() != nullptr && editor->getGlContext()->isActive()
                              ? ", through OpenGL"
                              : ", OpenGL did not start (software rendering)");
        std::cout << std::endl;
        quit();
    }

    int width = 1080, seconds = 10;
    bool play = false, measuring = false, withEditor = true, openGl = false;
    int skin = 0;
    double cpuStart = 0.0;
    std::chrono::steady_clock::time_point wallStart;
    std::unique_ptr<VarnEQProcessor> processor;
    std::unique_ptr<PacedNoise> noise;
    std::unique_ptr<VarnEQEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION (EditorHostApp)
