#pragma once

#include "BandView.h"
#include "Parameters.h"
#include "dsp/BandControl.h"
#include "dsp/FirEngine.h"
#include "dsp/AnalyserRing.h"
#include "dsp/BandSlot.h"
#include "dsp/DryDelayRing.h"
#include "dsp/OutputStage.h"
#include "modulation/LfoClock.h"
#include "modulation/ModulationModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

// The plug-in's audio processor: owns the parameters, the engine state and the control clock.
// The block flow lives in processBlock; the expensive decisions are made by controlTick, which runs
// on the message thread in real time and on the audio thread while rendering offline.
class VarnEQProcessor : public juce::AudioProcessor,
                        private juce::AudioProcessorValueTreeState::Listener,
                        private juce::AudioProcessorParameter::Listener,
                        private juce::ValueTree::Listener,
                        private juce::Timer
{
public:
    using WeirdSlot = varneq::BandSlot;
    using BandView = varneq::BandView;

    // Beats per cycle of the LFO sync divisions, and the cut slopes in dB per octave.
    static constexpr auto kSyncBeats = varneq::lfoclock::kSyncBeats;
    static constexpr auto kCutSlopes = varneq::kCutSlopes;

    static constexpr int kNumBands = varneq::params::kNumBands;
    static constexpr int kNumBandParams = varneq::params::kNumBandParams;
    static constexpr int kTimerIntervalMs = 33;
    static constexpr int kAnalyserSize = varneq::AnalyserRing::kSize;

    VarnEQProcessor();
    ~VarnEQProcessor() override;

    // Parameters ---------------------------------------------------------------------------------
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    static juce::String bandParamID (int band, const char* name);

    // Live plain value of a band parameter (lock-free). The name is resolved by its first letters,
    // without string comparison; an unknown name reads some band parameter rather than failing.
    float paramValue (int band, const char* name) const noexcept;
    float bandValue (int band, varneq::params::BandParam p) const noexcept
    {
        return bandCache[(size_t) juce::jlimit (0, kNumBands - 1, band)][(size_t) p]->load (std::memory_order_relaxed);
    }
    float macroValue (int index) const noexcept { return macroCache[(size_t) juce::jlimit (0, 3, index)]->load(); }

    // Sets a slot's parameters back to their defaults through the host, leaving `used` and `fb`.
    void resetBandParams (int band);

    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return apvts; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    // Host interface -----------------------------------------------------------------------------
    const juce::String getName() const override { return "Varn EQ"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return tailSamples.load() / 48000.0; }
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // The host's own bypass: the input delayed by the reported latency, so it stays aligned.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Serial band order as stored on the state tree ("serialOrder"), empty when absent.
    juce::String getSerialOrderStr() const;

    // Modulation model ---------------------------------------------------------------------------
    // The list is changed only on the message thread; read it there, or under the tick lock.
    const varneq::GrandAssignList& getGrandAssigns() const noexcept { return modulation.assignments(); }
    // Changes to existing rows (the matrix); follow them with writeGrandToState.
    varneq::GrandAssignList& editGrandAssigns() noexcept { return modulation.assignments(); }
    varneq::GrandLfo& getGrandLfo (int index) noexcept { return modulation.lfo (index); }
    const varneq::GrandLfo& getGrandLfo (int index) const noexcept { return modulation.lfo (index); }
    varneq::EnvFollower& getEnvFollower (int index) noexcept { return modulation.follower (index); }
    const varneq::EnvFollower& getEnvFollower (int index) const noexcept { return modulation.follower (index); }

    // A source's value: LFOs -1..1, macros (with their LFO modulation) and followers 0..1, others 0.
    float grandValue (int source) const noexcept { return modulation.grandValue (source); }
    // The depth of an assignment after its auxiliary source.
    float effDepth (const varneq::GrandAssign& assign) const noexcept { return modulation.effDepth (assign); }
    // A band parameter's plain value after its modulation, added in the parameter's normalised range.
    float modulatedBandValue (int band, const char* name, float plainValue) const;

    // Adds an assignment with depth 0.5 (undoable), or refreshes an existing pair's depth (not
    // undoable). The float is not used. A band whose frequency or fold time becomes modulated while
    // it folds in Time mode in the kernel is switched to the smooth engine.
    void addGrandAssign (int source, const juce::String& param, float);
    // Writes the model into the GRANDMOD child of the state tree; the assignment rows go through
    // undoManagerToUse (nullptr: not undoable).
    void writeGrandToState (juce::UndoManager* undoManagerToUse);
    // Rebuilds the model from the GRANDMOD child of the state tree.
    void readGrandFromState();
    // Clears the assignments and returns the LFOs to their initial state, then writes the model.
    void resetGrandLfos();

    // Band snapshots ------------------------------------------------------------------------------
    // Fills out[0..19] with each band's parameters, modulated values and derived fold settings.
    // Message thread, or under the tick lock (it reads the assignment list).
    void getBandViews (BandView* out) const;

    // Set by the display while the user drags a band: a moving FIR band stays in its slot meanwhile.
    void setDisplayDrag (bool dragging) noexcept { displayDrag.store (dragging); }
    // Whether some band folds in FFT mode (the master section shows it).
    bool isFftFoldInUse() const noexcept { return fftFoldInUse.load(); }
    const varneq::FirEngine& getFirEngine() const noexcept { return firEngine; }

    // Control clock ------------------------------------------------------------------------------
    // One control-rate step. dt >= 0: seconds since the previous tick; dt < 0: measure it from nowMs.
    void controlTick (double dt, unsigned int nowMs);

    double getLatencyMs() const noexcept { return latencyMs.load(); }
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    bool isKernelDirty() const noexcept { return kernelDirty.load(); }
    void markKernelDirty() noexcept { kernelDirty.store (true); }

    // How many control ticks ran, and on which clock (for diagnostics and tests).
    int64_t getControlTickCount() const noexcept { return tickCount.load(); }
    int64_t getOfflineTickCount() const noexcept { return offlineTickCount.load(); }

    int getAutomationCount (int band) const noexcept { return automationCounters[(size_t) band].load(); }
    int getGestureCount (int band) const noexcept { return gestureCounters[(size_t) band].load(); }

    // Editor state flag and the analyser feed it reads.
    void setEditorOpen (bool isOpen) noexcept { editorOpen.store (isOpen); }
    bool isEditorOpen() const noexcept { return editorOpen.load(); }
    const varneq::AnalyserRing& getAnalyserRing() const noexcept { return analyser; }

    // Host transport as copied at the start of the last block.
    bool isHostPlaying() const noexcept { return hostPlaying.load(); }
    double getHostTimeSeconds() const noexcept { return hostTimeSeconds.load(); }
    double getHostBpm() const noexcept { return hostBpm.load(); }

    // Band processing order in serial routing, and whether serial routing is on.
    int getSerialOrder (int position) const noexcept { return serialOrder[(size_t) position].load(); }
    bool isSerialRouting() const noexcept { return serialFlag.load(); }

    WeirdSlot& getSlot (int band) noexcept { return *slots[(size_t) band]; }

    // Until this millisecond counter value the band control does not switch smoothFold on by itself.
    juce::uint32 getAutoSmoothHoldOff() const noexcept { return autoSmoothHoldOff.load(); }
    void holdOffAutoSmoothing() noexcept { autoSmoothHoldOff.store (juce::Time::getMillisecondCounter() + 1000); }

    // Offsets published by the control tick for the output stage.
    std::atomic<float> outGainModDb { 0.0f }; // written by the control tick, read by the audio thread
    std::atomic<float> mixModSum { 0.0f };    // written by the control tick, read by the audio thread

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void timerCallback() override;

    void reloadModulationFromState();
    void attachTreeListener();
    void updateLatency();
    void advanceLfos (double dt, bool playing, double hostTime);
    void updateFollowerTimes();
    varneq::BandInputs bandInputs (int band) const;
    bool runBandControl (double dt, unsigned int nowMs, bool playing, double hostTime);
    void runKernelCheck (bool movement);
    void runEnvelopeFollowers (const juce::AudioBuffer<float>& buffer, int mainChannels, int numSamples);
    void refreshSerialOrder();
    void applyGlobalModulation();
    void switchToSmoothEngineIfMoving (const juce::String& param);
    // Clears outputs without an input and returns how many main-bus channels the engine processes.
    int prepareMainChannels (juce::AudioBuffer<float>& buffer) const noexcept;
    void runOfflineClock (int numSamples);
    void runFirStage (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void runBandEngines (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    varneq::OutputStage::Settings outputSettings (int latencySamples) const noexcept;
    std::atomic<float>* globalHandle (const char* id) const;

    // Hosts may build and destroy the processor on a thread of their own (LV2 hosts do) while the
    // message thread runs JUCE timers. The parameter state starts its flush timer before it has added
    // its parameters, and its flush walks them and writes into the state tree whose listeners are
    // still being attached. So off the message thread the message manager lock is held across the
    // whole construction, from before the first member (declared first) to the end of the
    // constructor, and again across the whole destruction, until the last member is gone.
    std::optional<juce::MessageManagerLock> messageThreadLock;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;

    // Live-value cache: read on any thread, written only by the parameter objects.
    std::array<std::array<std::atomic<float>*, kNumBandParams>, kNumBands> bandCache {};
    std::array<std::atomic<float>*, 4> macroCache {};
    std::atomic<float>* pOutGain = nullptr;
    std::atomic<float>* pInGain = nullptr;
    std::atomic<float>* pAgc = nullptr;
    std::atomic<float>* pPolarity = nullptr;
    std::atomic<float>* pBypass = nullptr;
    std::atomic<float>* pClipOn = nullptr;
    std::atomic<float>* pClipMode = nullptr;
    std::atomic<float>* pZeroLat = nullptr;
    std::atomic<float>* pLinPhase = nullptr;
    std::atomic<float>* pMix = nullptr;
    std::atomic<float>* pBandsSerial = nullptr;

    std::vector<int> bandOfParameter; // host parameter index -> band slot, or -1
    std::array<std::atomic<int>, kNumBands> automationCounters {}; // listeners write, band control reads
    std::array<std::atomic<int>, kNumBands> gestureCounters {};    // listeners write, band control reads
    std::array<std::atomic<int>, kNumBands> serialOrder {};        // control tick writes, audio thread reads
    std::array<std::atomic<float>, kNumBands> bandLfoTimeOffset {}; // control tick writes, snapshots read

    std::atomic<bool> kernelDirty { true };   // anyone raises it, only the control tick clears it
    std::atomic<double> latencyMs { 10.0 };   // control tick writes, audio thread and host read
    std::atomic<int> latencySamplesHeld { 480 }; // the reported latency in samples, for the audio thread
    std::atomic<int> tailSamples { 4096 };    // FIR engine writes, host reads
    double currentSampleRate = 48000.0;       // written by prepareToPlay only

    varneq::TickLock tickLock;                // serialises the control tick; also guards changes of the assignment list
    varneq::ModulationModel modulation { tickLock };
    std::atomic<bool> offlineFlag { false };  // audio thread writes, timer reads
    double offlineClockMs = 0.0;              // audio thread only
    int64_t offlineSampleCounter = 0;         // audio thread only
    unsigned int lastTickMs = 0;              // control tick only
    std::atomic<int64_t> tickCount { 0 };
    std::atomic<int64_t> offlineTickCount { 0 };

    std::atomic<bool> editorOpen { false };            // editor writes, audio thread and tick read
    std::atomic<juce::uint32> autoSmoothHoldOff { 0 }; // state loads write, band control reads
    std::atomic<double> hostTimeSeconds { 0.0 };       // audio thread writes, control tick reads
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<bool> serialFlag { false };            // control tick writes, audio thread reads
    bool suppressModulationReload = false;             // message thread only
    juce::ValueTree listenedTree;                      // the state tree object seen at the last tree hand-over

    // Control tick state (tick thread only unless marked).
    std::array<varneq::BandControl, kNumBands> bandControls;
    bool wasPlaying = false;
    double maxFoldRangeMs = 10.0;                 // largest fold range of the used bands, for the kernel length
    std::atomic<bool> fftFoldInUse { false };     // tick writes, editor reads
    std::atomic<bool> displayDrag { false };      // editor writes, tick reads

    // Engine state.
    varneq::FirEngine firEngine;
    std::array<std::unique_ptr<WeirdSlot>, kNumBands> slots;
    varneq::DryDelayRing dryRing;
    varneq::OutputStage outputStage;
    varneq::AnalyserRing analyser;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGain { 1.0f };
    juce::AudioBuffer<float> inputCopy;
    bool previousSerialRouting = false; // audio thread only
    bool engineSkipped = false;         // audio thread only: a bypassed block left the engine out

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnEQProcessor)
};
