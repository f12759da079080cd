// The control tick on its own: parameters, modulation model, block flow and tick wired as the
// processor wires them, but without the processor, so what the tick does can be watched directly.

#include "PluginProcessor.h"
#include "control/ControlTick.h"
#include "support/AllocationCounter.h"
#include "support/AssignRows.h"

#include <gtest/gtest.h>

using namespace varneq;
using varneq::test::row;

namespace
{
// The least a parameter state needs: a processor to hang the parameters on.
struct ParameterHost : juce::AudioProcessor
{
    // The overrides are stubs; the tests need only a concrete AudioProcessor to own the parameter
    // state.
    const juce::String getName() const override { return "host"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

struct TickRig
{
    ParameterHost host;
    // Members are built in declaration order, so the host, state, cache, lock, model, flag and
    // flow must all come before the tick that takes them.
    juce::AudioProcessorValueTreeState state { host, nullptr, "PARAMS", VarnEQProcessor::createLayout() };
    ParameterCache parameters { state };
    TickLock lock;
    ModulationModel modulation { lock };
    std::atomic<bool> editorOpen { false };
    BlockFlow flow;
    ControlTick tick { parameters, modulation, flow, lock, editorOpen };
    std::vector<int> reportedLatencies;
    // Each run tick adds 33 ms to this clock.
    unsigned int nowMs = 1000;

    TickRig()
    {
        // The model gets the macro handles before any tick reads them; every latency report is
        // kept so tests can count them.
        modulation.setMacroHandles (parameters.macroHandles());
        tick.onLatencyChanged = [this] (int samples) { reportedLatencies.push_back (samples); };
    }

    void set (const juce::String& id, float plain)
    {
        auto* p = state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    void prepare (double rate = 48000.0)
    {
        const TickLock::ScopedLockType scoped (lock);
        // Prepared under the tick lock; the latency that tick.prepare returns is handed on to the
        // block flow (512 samples, 2 channels).
        const int latency = tick.prepare (rate);
        flow.prepare (rate, 512, 2, 0.0f, {}, latency);
    }

    void run (int ticks = 1)
    {
        const TickLock::ScopedLockType scoped (lock);
        // The lock is held for the whole batch; each tick covers 1/30 s.
        for (int i = 0; i < ticks; ++i)
            tick.runOffline (1.0 / 30.0, nowMs += 33);
    }
};
} // namespace

TEST (ControlTickRig, LatencyFollowsTheWidestFoldAndIsReportedOnlyWhenItChanges)
{
    TickRig rig;
    rig.prepare();
    // 10 ms at 48 kHz is 480 samples, already known after prepare, so unchanged ticks report
    // nothing.
    EXPECT_EQ (rig.tick.getLatencySamples(), 480); // 10 ms of look-ahead with no band
    rig.run (3);
    EXPECT_TRUE (rig.reportedLatencies.empty());

    rig.set ("b2_used", 1.0f);
    rig.set ("b2_range", 4.0f);    // custom range
    rig.set ("b2_rangeMs", 40.0f); // +/- 40 ms
    rig.run (3);
    // A custom range of 40 ms needs 40 times 48 = 1920 samples, and the change is reported once
    // over three ticks.
    EXPECT_EQ (rig.reportedLatencies, std::vector<int> { 1920 });
    EXPECT_EQ (rig.tick.getLatencySamples(), 1920);

    rig.set ("zeroLat", 1.0f); // the fold range no longer needs look-ahead
    rig.run();
    EXPECT_EQ (rig.reportedLatencies.back(), 0);
}

TEST (ControlTickRig, SnapshotsAgreeWithTheModulatedParameters)
{
    TickRig rig;
    rig.set ("b4_used", 1.0f);
    rig.set ("b4_freq", 1000.0f);
    rig.set ("b4_gain", 3.0f);
    rig.set ("macro1", 0.5f);
    rig.modulation.assignments().replaceAll ({ row (5, "b4_gain", 0.4f), row (5, "b04_gain", 1.0f), row (5, "b4_fb", 0.2f) });
    rig.prepare();
    rig.run();

    std::array<BandView, ControlTick::kNumBands> views {};
    rig.tick.readBandViews (views.data());
    const auto& gain = rig.parameters.bandParameter (4, params::gain);
    // Macro 1 at 0.5 times depth 0.4 moves the gain by 0.2 of its range; "b04_gain" names no band.
    const float expected = gain.convertFrom0to1 (gain.convertTo0to1 (3.0f) + 0.2f);
    EXPECT_NEAR (views[4].gainMod, expected, 1e-4f);
    EXPECT_EQ (views[4].freqMod, views[4].freq); // unmodulated: the value as set
    EXPECT_NEAR (views[4].freq, 1000.0f, 0.01f);
    // Band 3 was never used, so its modulated gain is zero.
    EXPECT_EQ (views[3].gainMod, 0.0f);
}

TEST (ControlTickRig, OfflineTickWithFiftyAssignmentsAllocatesNothing)
{
    TickRig rig;
    std::vector<GrandAssign> rows;
    const char* targets[] = { "freq", "gain", "q", "aux1", "time", "fb", "lfoRate", "aux2" };
    for (int b = 0; b < ControlTick::kNumBands; ++b)
    {
        rig.set (VarnEQProcessor::bandParamID (b, "used"), 1.0f);
        rig.set (VarnEQProcessor::bandParamID (b, "gain"), 2.0f);
        rig.set (VarnEQProcessor::bandParamID (b, "smoothFold"), 1.0f);
        // The source index cycles through 0..11, and each band's target changes with its index so
        // that many parameter kinds are modulated.
        rows.push_back (row (b % 12, VarnEQProcessor::bandParamID (b, targets[b % 8]).toRawUTF8(), 0.3f, (b + 3) % 12, 0.2f));
        rows.push_back (row ((b + 1) % 5, VarnEQProcessor::bandParamID (b, targets[(b + 3) % 8]).toRawUTF8(), -0.2f));
    }
    // Global targets, plus a made-up name and a band index out of range, are mixed in so that rows
    // that match nothing also go through the tick.
    for (auto* target : { "outGain", "mix", "grate1", "grate3", "envatk0", "envrel2", "macro2", "macro4", "bogus", "b99_freq" })
        rows.push_back (row ((int) rows.size() % 5, target, 0.25f, 7, 0.5f));
    // Two rows for each of 20 bands plus ten global rows make 50.
    ASSERT_EQ (rows.size(), 50u);
    rig.modulation.assignments().replaceAll (rows);
    rig.prepare();
    // The warm-up ticks come before the counter, so the first kernel build and the first band
    // moves are not counted.
    rig.run (60); // past the first kernel and the bands' first moves

    varneq::test::ScopedAllocationCounter counter;
    rig.run (30);
    EXPECT_EQ (counter.allocations(), 0);
    // 60 warm-up ticks plus 30 counted ticks give 90.
    EXPECT_EQ (rig.tick.getTickCount(), 90);
}
