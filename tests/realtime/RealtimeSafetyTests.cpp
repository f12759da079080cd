// Real-time safety of processBlock: in real-time operation the audio thread allocates nothing,
// frees nothing, takes no lock and never waits, for every engine kind, while the FIR kernel is
// rebuilt and swapped, and while another thread holds the processor's tick lock. The processor runs
// as in a host: an audio thread calls processBlock, the message thread's timer drives the control
// tick, and parameters keep moving. RealtimeChecker.h says how calls are seen.

#include "PluginProcessor.h"
#include "RealtimeChecker.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using varneq::test::RealtimeViolations;
using varneq::test::ScopedRealtimeCheck;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

void setPlain (VarnEQProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

void setBand (VarnEQProcessor& p, int band, std::initializer_list<std::pair<const char*, float>> values)
{
    setPlain (p, VarnEQProcessor::bandParamID (band, "used"), 1.0f);
    for (const auto& [name, value] : values)
        setPlain (p, VarnEQProcessor::bandParamID (band, name), value);
}

// The audio thread: blocks of noise (and a loud sidechain) of varying sizes up to the prepared one;
// after a warm-up every processBlock runs inside a real-time check.
struct AudioThread
{
    VarnEQProcessor& processor;
    int warmUpBlocks;
    int blockSize;
    std::atomic<bool> stop { false };
    std::atomic<int> checkedBlocks { 0 };
    std::mutex resultLock; // taken outside the checked calls only
    RealtimeViolations found;
    std::array<bool, 9> kindsSeen {};
    std::array<bool, 3> listenSeen {}; // off, solo, delta: what the output played as a checked block began
    std::thread thread;

    AudioThread (VarnEQProcessor& p, int warmUp, int maxBlock = kBlock) : processor (p), warmUpBlocks (warmUp), blockSize (maxBlock)
    {
        thread = std::thread ([this] { run(); });
    }
    ~AudioThread() { finish(); }

    void finish()
    {
        stop.store (true);
        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        const int channels = processor.getTotalNumInputChannels();
        juce::AudioBuffer<float> buffer (std::max (2, channels), blockSize);
        juce::MidiBuffer midi;
        juce::Random random (5);
        for (int block = 0; ! stop.load(); ++block)
        {
            const int n = block % 3 == 0 ? blockSize : 1 + random.nextInt (blockSize);
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, (c < 2 ? 0.3f : 1.0f) * (2.0f * random.nextFloat() - 1.0f));

            RealtimeViolations v;
            {
                ScopedRealtimeCheck check;
                processor.processBlock (buffer, midi);
                v = check.violations();
            }

            if (block >= warmUpBlocks)
            {
                const std::lock_guard<std::mutex> lock (resultLock);
                if (found.total() == 0 && v.total() > 0)
                    found.first = v.first;
                found.allocations += v.allocations;
                found.deallocations += v.deallocations;
                found.locks += v.locks;
                found.waits += v.waits;
                for (int b = 0; b < VarnEQProcessor::kNumBands; ++b)
                    kindsSeen[(size_t) juce::jlimit (0, 8, processor.getSlot (b).getKind())] = true;
                listenSeen[(size_t) processor.getPlayingListen().mode] = true;
                checkedBlocks.fetch_add (1);
            }
            // Roughly the pace of a real audio callback, so the timer has its turns.
            std::this_thread::sleep_for (std::chrono::microseconds (n * 1000000 / (int) kRate / 4));
        }
    }
};

std::string describe (const RealtimeViolations& v)
{
    return std::to_string (v.allocations) + " allocations, " + std::to_string (v.deallocations) + " frees, "
           + std::to_string (v.locks) + " locks, " + std::to_string (v.waits) + " waits; first: " + v.first;
}

struct Scene
{
    const char* name;
    int kind;                                    // the slot kind the scene must show (0: FIR bands only)
    std::function<void (VarnEQProcessor&)> setUp; // before preparation
    std::function<void (VarnEQProcessor&, int)> move; // on the message thread, every 10 ms
};

// Prepares the processor with a sidechain, runs the audio thread for a while with the timer ticking
// and the scene moving its parameters, and returns what the checks saw.
struct Run
{
    RealtimeViolations found;
    std::array<bool, 9> kindsSeen {};
    std::array<bool, 3> listenSeen {};
    int64_t swaps = 0;
    int checkedBlocks = 0;
};

Run runScene (const Scene& scene, int rounds = 60, int maxBlock = kBlock)
{
    VarnEQProcessor p;
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (p.setBusesLayout (layout));
    scene.setUp (p);
    p.setNonRealtime (false);
    p.treatAsRealTimePace(); // played flat out, as a real-time host would
    p.prepareToPlay (kRate, maxBlock);

    Run result;
    AudioThread audio (p, 60, maxBlock);
    while (audio.checkedBlocks.load() == 0)
        varneq::test::pumpMessages (5);

    const auto swapsBefore = p.getFirEngine().getSwapCount();
    for (int round = 0; round < rounds; ++round)
    {
        scene.move (p, round);
        varneq::test::pumpMessages (10);
    }
    audio.finish();

    result.found = audio.found;
    result.kindsSeen = audio.kindsSeen;
    result.listenSeen = audio.listenSeen;
    result.swaps = p.getFirEngine().getSwapCount() - swapsBefore;
    result.checkedBlocks = audio.checkedBlocks.load();
    return result;
}

void moveGainAndTime (VarnEQProcessor& p, int band, int round)
{
    setPlain (p, VarnEQProcessor::bandParamID (band, "gain"), (float) (round % 9) - 4.0f);
    setPlain (p, VarnEQProcessor::bandParamID (band, "time"), (float) (round % 7) - 3.0f);
}
} // namespace

TEST (RealtimeSafety, TheCheckerSeesAllocationsLocksAndWaits)
{
    ASSERT_TRUE (varneq::test::realtimeCheckerActive());

    std::mutex m;
    juce::CriticalSection section;
    ScopedRealtimeCheck check;
    {
        // Called as functions, so the compiler cannot leave the pair out as it may for new and delete.
        void* volatile p = ::operator new (16);
        ::operator delete (p);
    }
    std::vector<float> grown (1000);
    m.lock();
    m.unlock();
    {
        const juce::ScopedLock lock (section);
    }
    std::this_thread::yield();
    const auto v = check.violations();
    EXPECT_EQ (v.allocations, 2);
    EXPECT_EQ (v.deallocations, 1); // the vector is still alive
    EXPECT_EQ (v.locks, 2);
    EXPECT_EQ (v.waits, 1);
    EXPECT_STREQ (v.first, "malloc");
}

TEST (RealtimeSafety, ATakenSpinLockIsSeenOnlyWhenContended)
{
    // juce::SpinLock, the kind of the tick lock, spins and yields while another thread holds it.
    juce::SpinLock lock;
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&]
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        held.store (true);
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });
    while (! held.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    RealtimeViolations v;
    {
        ScopedRealtimeCheck check;
        std::thread releaser ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); release.store (true); });
        lock.enter();
        lock.exit();
        v = check.violations();
        releaser.join();
    }
    holder.join();
    EXPECT_GT (v.waits, 0) << describe (v);
}

TEST (RealtimeSafety, EveryEngineKindProcessesWithoutAllocatingLockingOrWaiting)
{
    const Scene scenes[] = {
        { "FIR bands with a kernel rebuilt and swapped", 0,
          [] (VarnEQProcessor& p)
          {
              setBand (p, 0, { { "smoothFold", 0 }, { "gain", 6 }, { "freq", 300 } });
              setBand (p, 1, { { "shape", 3 }, { "smoothFold", 0 }, { "gain", -4 } });
              setBand (p, 2, { { "shape", 8 }, { "smoothFold", 0 }, { "freq", 60 }, { "aux2", 1 } });
          },
          // Gain only: the band stays in the kernel (a Shelf does not take the fast path).
          [] (VarnEQProcessor& p, int round) { setPlain (p, "b1_gain", (float) (round % 9) - 4.0f); } },
        { "Brownian", 1, [] (VarnEQProcessor& p) { setBand (p, 0, { { "shape", 6 }, { "aux1", 1 }, { "aux2", 1 } }); },
          [] (VarnEQProcessor& p, int round) { moveGainAndTime (p, 0, round); } },
        { "Runaway Res", 2, [] (VarnEQProcessor& p) { setBand (p, 0, { { "shape", 7 }, { "aux1", 1 }, { "aux2", 1 } }); },
          [] (VarnEQProcessor& p, int round) { moveGainAndTime (p, 0, round); } },
        { "Freq Shift fold", 3, [] (VarnEQProcessor& p) { setBand (p, 0, { { "foldMode", 1 }, { "range", 3 }, { "time", 50 } }); },
          [] (VarnEQProcessor& p, int round) { setPlain (p, "b0_time", (float) (round % 11) * 10.0f - 50.0f); } },
        { "parallel fold", 4, [] (VarnEQProcessor& p) { setBand (p, 0, { { "parallel", 1 }, { "time", -8 } }); },
          [] (VarnEQProcessor& p, int round) { moveGainAndTime (p, 0, round); } },
        { "Shep fold", 5, [] (VarnEQProcessor& p) { setBand (p, 0, { { "foldMode", 2 }, { "range", 3 }, { "time", 0.7f } }); },
          [] (VarnEQProcessor& p, int round) { setPlain (p, "b0_freq", 200.0f + 50.0f * (float) (round % 9)); } },
        { "FFT fold, frame changing", 6, [] (VarnEQProcessor& p) { setBand (p, 0, { { "foldMode", 3 }, { "time", 0.5f } }); },
          [] (VarnEQProcessor& p, int round)
          {
              setPlain (p, "b0_range", (float) (round / 10 % 4));
              setPlain (p, "b0_time", (float) (round % 5) * 0.4f - 0.8f);
          } },
        { "smooth fold: bell with feedback, shelf, cut and notch", 7,
          [] (VarnEQProcessor& p)
          {
              setBand (p, 0, { { "smoothFold", 1 }, { "time", 6 }, { "fb", 0.7f } });
              setBand (p, 1, { { "shape", 4 }, { "smoothFold", 1 }, { "time", -5 }, { "gain", 6 } });
              setBand (p, 2, { { "shape", 9 }, { "smoothFold", 1 }, { "time", 4 }, { "aux2", 1 } });
              setBand (p, 3, { { "shape", 10 }, { "time", 3 } });
          },
          [] (VarnEQProcessor& p, int round)
          {
              for (int b = 0; b < 4; ++b)
                  moveGainAndTime (p, b, round + b);
          } },
        { "Transient fold", 8, [] (VarnEQProcessor& p) { setBand (p, 0, { { "foldMode", 4 }, { "time", 0.8f }, { "range", 2 } }); },
          [] (VarnEQProcessor& p, int round) { setPlain (p, "b0_range", (float) (round / 15 % 4)); } },
        { "a FIR band dragged into the fast path and back", 7,
          [] (VarnEQProcessor& p) { setBand (p, 0, { { "smoothFold", 0 }, { "gain", 6 } }); },
          [] (VarnEQProcessor& p, int round)
          {
              // Moves for a while, then rests longer than the 300 ms hold, twice.
              if (round % 30 < 10)
                  setPlain (p, "b0_freq", 500.0f + 40.0f * (float) (round % 10));
          } },
    };

    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        const auto run = runScene (scene);
        EXPECT_EQ (run.found.total(), 0) << describe (run.found);
        EXPECT_GT (run.checkedBlocks, 100);
        if (scene.kind > 0)
        {
            EXPECT_TRUE (run.kindsSeen[(size_t) scene.kind]) << "kind " << scene.kind << " never ran";
        }
        else
        {
            EXPECT_GE (run.swaps, 2) << "the kernel was not swapped while checked";
        }
    }
}

TEST (RealtimeSafety, LongHostBlocksConvolveWithoutAllocating)
{
    // A host that prepares for 16384 samples: the convolutions still work in pieces small enough for
    // their transforms to keep their scratch off the heap.
    const Scene scene { "FIR band, blocks up to 16384", 0,
                        [] (VarnEQProcessor& p) { setBand (p, 0, { { "shape", 3 }, { "smoothFold", 0 }, { "gain", 6 } }); },
                        [] (VarnEQProcessor& p, int round) { setPlain (p, "b0_gain", (float) (round % 9) - 4.0f); } };
    const auto run = runScene (scene, 80, 16384);
    EXPECT_EQ (run.found.total(), 0) << describe (run.found);
    EXPECT_GT (run.checkedBlocks, 20);
    EXPECT_GE (run.swaps, 1);
}

TEST (RealtimeSafety, BandStorageGrowsWithoutTheAudioThreadAllocating)
{
    // Storage is made on the tick's thread and handed over: a band switched on during playback, its
    // range raised to +-1000 ms, its fold switched to FFT at the largest frame, then the other
    // nineteen switched on at once.
    const Scene scene { "storage growing", 6, [] (VarnEQProcessor&) {},
                        [] (VarnEQProcessor& p, int round)
                        {
                            if (round == 5)
                                setBand (p, 0, { { "time", 3 } });
                            if (round == 15)
                                setBand (p, 0, { { "range", 4 }, { "rangeMs", 1000 }, { "time", 800 } });
                            if (round == 25)
                                setBand (p, 0, { { "foldMode", 3 }, { "range", 4 }, { "rangeHz", 16384 }, { "time", 0.5f } });
                            if (round == 35)
                                for (int b = 1; b < 20; ++b)
                                    setBand (p, b, { { "range", 4 }, { "rangeMs", 1000 }, { "time", -400 } });
                        } };
    const auto run = runScene (scene, 60);
    EXPECT_EQ (run.found.total(), 0) << describe (run.found);
    EXPECT_TRUE (run.kindsSeen[6]) << "the FFT fold never ran";
    EXPECT_TRUE (run.kindsSeen[7]) << "no smooth fold ran";
    EXPECT_GT (run.checkedBlocks, 100);
}

TEST (RealtimeSafety, EverythingAtOnceWithModulationAndTheTickLockHeldElsewhere)
{
    // All kinds together in serial routing, modulated by LFOs and followers on the sidechain, while
    // a host thread keeps loading states (which holds the tick lock): processBlock must never wait
    // for it.
    const auto setUp = [] (VarnEQProcessor& p)
    {
        setBand (p, 0, { { "smoothFold", 0 }, { "gain", 6 } });
        setBand (p, 1, { { "shape", 6 } });
        setBand (p, 2, { { "shape", 7 }, { "aux1", 0.5f } });
        setBand (p, 3, { { "foldMode", 1 }, { "time", 20 } });
        setBand (p, 4, { { "parallel", 1 }, { "time", -4 } });
        setBand (p, 5, { { "foldMode", 2 }, { "time", 0.3f } });
        setBand (p, 6, { { "foldMode", 3 }, { "time", 0.5f } });
        setBand (p, 7, { { "smoothFold", 1 }, { "time", 5 }, { "fb", 0.5f } });
        setBand (p, 8, { { "foldMode", 4 }, { "time", 0.5f } });
        p.getEnvFollower (0).sidechain.store (true);
        p.getGrandLfo (0).rate.store (8.0f);
        p.addGrandAssign (0, "b7_time", 0.0f);
        p.addGrandAssign (9, "b0_gain", 0.0f);
        p.addGrandAssign (0, "outGain", 0.0f);
    };

    juce::MemoryBlock serialState;
    {
        VarnEQProcessor source;
        setUp (source);
        setPlain (source, "bandsSerial", 1.0f);
        source.getStateInformation (serialState);
    }

    VarnEQProcessor p;
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    setUp (p);
    p.treatAsRealTimePace(); // played flat out, as a real-time host would
    p.prepareToPlay (kRate, kBlock);

    RealtimeViolations found;
    std::array<bool, 9> kinds {};
    {
        AudioThread audio (p, 60);
        std::atomic<bool> hostDone { false };
        std::thread host ([&]
        {
            for (int i = 0; i < 200; ++i)
                p.setStateInformation (serialState.getData(), (int) serialState.getSize());
            hostDone.store (true);
        });
        while (! hostDone.load() || audio.checkedBlocks.load() < 200)
            varneq::test::pumpMessages (5);
        host.join();
        // While the host loads states back to back the timer's tick rarely finds the lock free (on a
        // slow machine perhaps never), and only ticks give the slots their kinds: play on until a
        // hundred more blocks have run with the lock free.
        const int afterHost = audio.checkedBlocks.load() + 100;
        while (audio.checkedBlocks.load() < afterHost)
            varneq::test::pumpMessages (5);
        audio.finish();
        found = audio.found;
        kinds = audio.kindsSeen;
    }
    EXPECT_EQ (found.total(), 0) << describe (found);
    for (int kind = 1; kind <= 8; ++kind)
        EXPECT_TRUE (kinds[(size_t) kind]) << "kind " << kind;
}

TEST (RealtimeSafety, ListeningAndABSwitchesProcessWithoutAllocatingLockingOrWaiting)
{
    // Solo and delta switched on, off and from band to band (a kernel bell, whose delta has its own
    // convolution, a smooth shelf, an FFT fold and a notch), A/B switches and copies with the output
    // ducked, while a gain keeps moving so that the kernel and the delta's kernel are redesigned.
    const Scene scene { "listening and A/B", 7,
                        [] (VarnEQProcessor& p)
                        {
                            setBand (p, 0, { { "smoothFold", 0 }, { "gain", 6 } });
                            setBand (p, 1, { { "shape", 3 }, { "smoothFold", 1 }, { "gain", -4 }, { "time", 3 } });
                            setBand (p, 2, { { "foldMode", 3 }, { "time", 0.5f } });
                            setBand (p, 3, { { "shape", 10 }, { "freq", 3000 }, { "time", 2 } });
                        },
                        [] (VarnEQProcessor& p, int round)
                        {
                            setPlain (p, "b0_gain", (float) (round % 9) - 4.0f);
                            if (round % 10 != 0)
                                return;
                            using varneq::ListenMode;
                            switch (round / 10 % 8)
                            {
                                case 0: p.setBandListen (0, ListenMode::solo); break;
                                case 1: p.setBandListen (0, ListenMode::delta); break;
                                case 2: p.setBandListen (1, ListenMode::delta); break;
                                case 3: p.setBandListen (3, ListenMode::solo); break;
                                case 4: p.setBandListen (3, ListenMode::delta); break;
                                case 5: p.setBandListen (2, ListenMode::solo); break;
                                case 6:
                                    p.clearListen();
                                    p.switchSoundSlot();
                                    break;
                                default: p.copySoundAToB(); break;
                            }
                        } };
    const auto run = runScene (scene, 170);
    EXPECT_EQ (run.found.total(), 0) << describe (run.found);
    EXPECT_GT (run.checkedBlocks, 100);
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_TRUE (run.listenSeen[(size_t) mode]) << "listen mode " << mode << " never played";
}
