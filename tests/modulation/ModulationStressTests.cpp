// Modulation pushed to its extremes through the whole processor: every source drives every kind of
// target at full depth with auxiliary sources, the LFOs run at 20 Hz and the envelope followers
// listen to a loud sidechain. The output must stay finite and bounded, and the FIR kernel must be
// rebuilt no more often than its throttle allows however much the modulation moves.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using varneq::GrandAssign;

namespace
{
void setPlain (VarnEQProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getParameterState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

void setBand (VarnEQProcessor& p, int band, std::initializer_list<std::pair<const char*, float>> values)
{
    setPlain (p, VarnEQProcessor::bandParamID (band, "used"), 1.0f);
    for (const auto& [name, value] : values)
        setPlain (p, VarnEQProcessor::bandParamID (band, name), value);
}

// One band per engine: the FIR kernel (several shapes, with and without fold), every slot kind and
// a Notch, which lives in both. Band 17 folds over a custom range of 100 ms or, for a long kernel,
// 1000 ms.
void useEveryEngine (VarnEQProcessor& p, bool longFold)
{
    setBand (p, 0, { { "shape", 0 }, { "smoothFold", 0 }, { "gain", 12 } });
    setBand (p, 1, { { "shape", 1 }, { "smoothFold", 0 }, { "time", -5 }, { "aux2", 1 } });
    setBand (p, 2, { { "shape", 2 }, { "smoothFold", 0 }, { "aux1", 1 }, { "gain", -12 } });
    setBand (p, 3, { { "shape", 3 }, { "smoothFold", 0 }, { "gain", 9 }, { "freq", 120 } });
    setBand (p, 4, { { "shape", 4 }, { "smoothFold", 1 }, { "gain", 6 }, { "time", 8 } });
    setBand (p, 5, { { "shape", 5 }, { "smoothFold", 1 }, { "fb", 0.9f }, { "time", 15 } });
    setBand (p, 6, { { "shape", 6 }, { "aux1", 1 }, { "aux2", 1 } });
    setBand (p, 7, { { "shape", 7 }, { "aux1", 0.5f }, { "aux2", 0.5f } });
    setBand (p, 8, { { "shape", 8 }, { "smoothFold", 0 }, { "aux2", 1 }, { "freq", 40 }, { "q", 6 } });
    setBand (p, 9, { { "shape", 9 }, { "smoothFold", 1 }, { "aux2", 1 }, { "time", -4 } });
    setBand (p, 10, { { "shape", 10 }, { "smoothFold", 0 }, { "freq", 20 }, { "q", 6 }, { "time", 3 } });
    setBand (p, 11, { { "foldMode", 1 }, { "time", 100 }, { "range", 3 } });
    setBand (p, 12, { { "parallel", 1 }, { "time", -10 }, { "gain", 10 } });
    setBand (p, 13, { { "foldMode", 2 }, { "time", 1 }, { "range", 3 } });
    setBand (p, 14, { { "foldMode", 3 }, { "time", 0.8f }, { "range", 3 } });
    setBand (p, 15, { { "foldMode", 4 }, { "time", -1 }, { "range", 2 } });
    setBand (p, 16, { { "shape", 9 }, { "smoothFold", 0 }, { "freq", 8000 }, { "aux2", 0.5f } });
    setBand (p, 17, { { "shape", 0 }, { "smoothFold", 0 }, { "range", 4 }, { "rangeMs", longFold ? 1000.0f : 100.0f }, { "time", 50 } });
    setBand (p, 18, { { "shape", 0 }, { "smoothFold", 1 }, { "gain", 30 }, { "q", 6 }, { "freq", 3000 } });
    setBand (p, 19, { { "shape", 5 }, { "smoothFold", 0 }, { "gain", -30 } });
}

// Every band parameter the modulation acts on, every pseudo-target and global target, each driven
// by every source at depth +1 or -1, with an auxiliary source pulling the other way.
std::vector<GrandAssign> everySourceOnEveryTarget()
{
    static const char* const bandTargets[] = { "freq", "gain", "q", "time", "aux1", "aux2", "lfoDepth", "lfoRate", "fb" };
    juce::StringArray globalTargets { "outGain", "mix", "inGain", "macro1", "macro2", "macro3", "macro4" };
    for (int k = 0; k < 5; ++k)
        globalTargets.add ("grate" + juce::String (k));
    for (int k = 0; k < 3; ++k)
    {
        globalTargets.add ("envatk" + juce::String (k));
        globalTargets.add ("envrel" + juce::String (k));
    }

    std::vector<GrandAssign> rows;
    int n = 0;
    const auto add = [&] (int source, const juce::String& param)
    {
        GrandAssign a;
        a.source = source;
        a.param = param;
        a.depth = (n % 2 == 0) ? 1.0f : -1.0f;
        a.auxSrc = (source + 1 + n % 11) % 12;
        a.auxAmt = (n % 3 == 0) ? -1.0f : 1.0f;
        rows.push_back (a);
        ++n;
    };
    for (int source = 0; source < 12; ++source)
    {
        for (const auto& target : globalTargets)
            add (source, target);
        // Each source reaches every band parameter of some band; across the sources every band gets
        // every parameter modulated.
        for (int band = source % 4; band < 20; band += 4)
            for (const auto* name : bandTargets)
                add (source, VarnEQProcessor::bandParamID (band, name));
    }
    return rows;
}

void fastSources (VarnEQProcessor& p)
{
    for (int k = 0; k < 5; ++k)
    {
        auto& lfo = p.getGrandLfo (k);
        // Fast, and not a whole fraction of the 30 Hz tick rate, so ticks see the waves' extremes.
        lfo.rate.store (19.0f);
        lfo.wave.store (k); // sine, triangle, saws and square: the square jumps between its extremes
    }
    for (int k = 0; k < 3; ++k)
    {
        auto& follower = p.getEnvFollower (k);
        follower.sidechain.store (true);
        follower.attack.store (0.001f);
        follower.release.store (0.05f);
        follower.mode.store (k == 1 ? varneq::EnvFollower::transientPops : varneq::EnvFollower::level);
    }
}

struct Scene
{
    const char* name;
    double sampleRate;
    int blockSize;
    int mainChannels;
    bool serial;
    bool offline;
    bool longFold;
};

// Ticks between kernel rebuilds while something moves, by kernel length.
int throttleTicks (int kernelLength)
{
    return kernelLength <= 8192 ? 1 : kernelLength <= 32768 ? 3 : kernelLength <= 131072 ? 6 : 10;
}

struct Measured
{
    bool finite = true;
    float peak = 0.0f;
    int64_t ticks = 0;
    std::vector<std::pair<int64_t, int>> posts; // (control tick, kernel length) of every kernel posted
    std::array<bool, 9> kindSeen {};
    float followerPeak = 0.0f;
    float lfoLow = 0.0f, lfoHigh = 0.0f;
};

// Runs `seconds` of noise at -12 dBFS on the main bus and bursts at +6 dBFS on the sidechain; in real
// time the control tick is called every 33 ms of audio, as the processor's timer would.
Measured runScene (const Scene& scene, double seconds)
{
    VarnEQProcessor p;
    auto layout = p.getBusesLayout();
    const auto mainSet = scene.mainChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.getReference (0) = mainSet;
    layout.outputBuses.getReference (0) = mainSet;
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (p.setBusesLayout (layout));

    useEveryEngine (p, scene.longFold);
    setPlain (p, "bandsSerial", scene.serial ? 1.0f : 0.0f);
    fastSources (p);
    p.editGrandAssigns().replaceAll (everySourceOnEveryTarget());
    p.writeGrandToState (nullptr);

    p.setNonRealtime (scene.offline);
    p.prepareToPlay (scene.sampleRate, scene.blockSize);

    const int channels = scene.mainChannels + 2;
    juce::AudioBuffer<float> buffer (channels, scene.blockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);
    Measured m;

    const auto ticksBefore = p.getControlTickCount();
    auto posted = p.getFirEngine().getPostedKernelCount();
    const auto notePosts = [&]
    {
        const auto now = p.getFirEngine().getPostedKernelCount();
        if (now != posted)
            m.posts.emplace_back (p.getControlTickCount() - ticksBefore, p.getFirEngine().getKernelLength());
        posted = now;
    };

    // Past the processor's one-second guard, so band LFOs may switch bands to the smooth engine.
    auto nowMs = juce::Time::getMillisecondCounter() + 5000u;
    const int tickInterval = (int) (scene.sampleRate * VarnEQProcessor::kTimerIntervalMs / 1000.0);
    int sinceTick = tickInterval;
    const auto total = (int64_t) (seconds * scene.sampleRate);
    for (int64_t done = 0; done < total; done += scene.blockSize)
    {
        if (! scene.offline && sinceTick >= tickInterval)
        {
            p.runTimerTick (nowMs);
            notePosts();
            nowMs += VarnEQProcessor::kTimerIntervalMs;
            sinceTick -= tickInterval;
        }
        for (int i = 0; i < scene.blockSize; ++i)
        {
            const auto t = done + i;
            const bool burst = (t / (int64_t) (scene.sampleRate * 0.05)) % 3 == 0;
            for (int c = 0; c < scene.mainChannels; ++c)
                buffer.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
            for (int c = scene.mainChannels; c < channels; ++c)
                buffer.setSample (c, i, burst ? ((t / 37) % 2 == 0 ? 2.0f : -2.0f) : 0.0f);
        }

        p.processBlock (buffer, midi);
        notePosts();
        sinceTick += scene.blockSize;

        for (int c = 0; c < scene.mainChannels; ++c)
            for (int i = 0; i < scene.blockSize; ++i)
            {
                const float y = buffer.getSample (c, i);
                m.finite = m.finite && std::isfinite (y);
                m.peak = std::max (m.peak, std::abs (y));
            }
        for (int b = 0; b < VarnEQProcessor::kNumBands; ++b)
            m.kindSeen[(size_t) juce::jlimit (0, 8, p.getSlot (b).getKind())] = true;
        for (int k = 0; k < 3; ++k)
            m.followerPeak = std::max (m.followerPeak, p.getEnvFollower (k).value.load());
        m.lfoLow = std::min (m.lfoLow, p.getGrandLfo (0).value.load());
        m.lfoHigh = std::max (m.lfoHigh, p.getGrandLfo (0).value.load());
    }
    m.ticks = p.getControlTickCount() - ticksBefore;
    return m;
}
} // namespace

TEST (ModulationStress, EverySourceOnEveryTargetStaysFiniteBoundedAndThrottled)
{
    const Scene scenes[] = {
        { "parallel, stereo, 48 kHz, 512", 48000.0, 512, 2, false, false, false },
        { "serial, mono, 44.1 kHz, 64", 44100.0, 64, 1, true, false, false },
        { "parallel, stereo, 48 kHz, 256, long kernel", 48000.0, 256, 2, false, false, true },
        { "parallel, stereo, 96 kHz, 1024, offline, long kernel", 96000.0, 1024, 2, false, true, true },
    };
    const float ceiling = juce::Decibels::decibelsToGain (36.0f);
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        const auto m = runScene (scene, 4.0);

        EXPECT_TRUE (m.finite);
        EXPECT_LT (m.peak, ceiling);
        EXPECT_GT (m.peak, 0.01f); // the modulation did not just silence everything

        // The scene really ran every engine and the sources really moved.
        for (int kind = 1; kind <= 8; ++kind)
            EXPECT_TRUE (m.kindSeen[(size_t) kind]) << "kind " << kind;
        EXPECT_GT (m.followerPeak, 0.9f);
        EXPECT_LT (m.lfoLow, -0.9f);
        EXPECT_GT (m.lfoHigh, 0.9f);
        EXPECT_GT (m.ticks, 80);

        // The kernel follows the modulation, but a new one comes at most every few ticks: the
        // throttle for the length of the kernel in force (every tick only for kernels of 8192 samples
        // or less), and never while a crossfade is pending.
        ASSERT_GE (m.posts.size(), 2u);
        for (size_t i = 1; i < m.posts.size(); ++i)
            EXPECT_GE (m.posts[i].first - m.posts[i - 1].first, throttleTicks (m.posts[i - 1].second))
                << "kernel " << i << " of " << m.posts[i - 1].second << " samples";
        EXPECT_LE ((int64_t) m.posts.size(), m.ticks);
    }
}
